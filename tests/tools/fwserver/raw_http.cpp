/*
 * Drives HTTP by hand over a TCP socket to the loopback address, so tests see exactly the bytes
 * the server sends. Raw_Connection binds to a chosen source address, connects, and sets 20-second
 * send and receive timeouts that bound every wait below. Head_Parse reads the status line and
 * header block. Read_To_Close takes everything until the server closes, while Read_One takes one
 * Content-Length reply and keeps any later bytes in pending_ for the next read. Raw_Exchange and
 * Raw_Get wrap one request on a fresh connection.
 */
#include "tests/tools/fwserver/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace quelta::test {
namespace {

// The header block of data, up to its blank line, parsed into reply; returns where the
// body starts, or npos when the block is not complete or not a reply.
size_t Head_Parse(const std::string& data, Raw_Reply& reply) {
  size_t end = data.find("\r\n\r\n");
  // A reply must start with "HTTP/1." and hold the blank line, so a partial block gives npos and
  // Read_One reads on.
  if (data.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return std::string::npos;
  reply.received = true;
  // The status is the three characters after "HTTP/1.x ", so "HTTP/1.1 503 Service Unavailable"
  // gives 503.
  reply.status = std::atoi(data.substr(9, 3).c_str());
  size_t line = data.find("\r\n") + 2;
  while (line < end) {
    size_t next = data.find("\r\n", line);
    std::string text = data.substr(line, next - line);
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
      std::string name = text.substr(0, colon);
      // Names are lower-cased so Has and Header find "Content-Length" or "content-length" alike.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Leading blanks are skipped, so "Range:bytes=0-" and "Range: bytes=0-" give the same value;
      // a later header of the same name replaces an earlier one.
      size_t value = text.find_first_not_of(' ', colon + 1);
      reply.headers[name] = value == std::string::npos ? "" : text.substr(value);
    }
    line = next + 2;
  }
  // The body starts after the four bytes of the blank line.
  return end + 4;
}

}  // namespace

Raw_Connection::Raw_Connection(int port, const char* from) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // On failure fd_ stays negative and connected_ stays false, so Send returns false and the
  // destructor closes nothing.
  if (fd_ < 0) return;
  timeval timeout{20, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  if (inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
    return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

Raw_Connection::~Raw_Connection() {
  if (fd_ >= 0) ::close(fd_);
}

bool Raw_Connection::Send(const std::string& data) {
  size_t sent = 0;
  while (connected_ && sent < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the test process.
    ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return connected_;
}

Raw_Reply Raw_Connection::Read_To_Close() {
  // Bytes left over by an earlier Read_One belong to this reply.
  std::string data = std::move(pending_);
  pending_.clear();
  char buf[65536];
  ssize_t n;
  while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) data.append(buf, static_cast<size_t>(n));
  Raw_Reply reply;
  size_t body = Head_Parse(data, reply);
  if (body != std::string::npos) reply.body = data.substr(body);
  return reply;
}

Raw_Reply Raw_Connection::Read_One() {
  Raw_Reply reply;
  char buf[65536];
  size_t body = std::string::npos;
  while ((body = Head_Parse(pending_, reply)) == std::string::npos) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // A close or timeout before the whole reply gives an empty reply with received false.
    if (n <= 0) return {};
    pending_.append(buf, static_cast<size_t>(n));
  }
  // The "0" prefix makes a missing header parse as 0: "" becomes "0", "12" becomes "012", which is
  // 12.
  const size_t length = std::stoul("0" + reply.Header("content-length"));
  while (pending_.size() < body + length) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return {};
    pending_.append(buf, static_cast<size_t>(n));
  }
  reply.body = pending_.substr(body, length);
  // Bytes after this body stay in pending_ for the next Read_One or Read_To_Close.
  pending_.erase(0, body + length);
  return reply;
}

bool Raw_Connection::Closed_By_Server() {
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) {
  }
  // 0 is an orderly close and ECONNRESET a reset; a timeout fails with another errno and gives
  // false.
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

Raw_Reply Raw_Exchange(int port, const std::string& request) {
  Raw_Connection connection(port);
  if (!connection.Send(request)) return {};
  return connection.Read_To_Close();
}

Raw_Reply Raw_Get(int port, const std::string& target, const std::string& extra_headers) {
  return Raw_Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers +
                                "Connection: close\r\n\r\n");
}

}  // namespace quelta::test
