/*
 * Implements the proxy on cpp-httplib, with one handler on a background thread for every GET. The
 * handler first answers from the swapped replies; otherwise it fetches the same target upstream,
 * keeps the reply under the request path and passes it back. Kept and Swap reach the same maps
 * from the test's thread under one mutex. The constructor waits until the server runs, so the
 * destructor's stop can end it.
 */
#include "tests/support/replay_proxy.h"

#include <cctype>
#include <chrono>

namespace quelta::test {
namespace {

// Each byte goes through unsigned char, as tolower needs a value in that range; the comparisons
// that use it then ignore case.
std::string Lower(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Headers a proxy does not pass on as they came: the connection's own, and the length and
// type it sets with the body.
bool Hop_Header(const std::string& name) {
  const std::string lower = Lower(name);
  return lower == "connection" || lower == "keep-alive" || lower == "transfer-encoding" ||
         lower == "content-length" || lower == "content-type";
}

void Answer(const Replay_Proxy::Reply& reply, httplib::Response& res) {
  res.status = reply.status;
  std::string type;
  for (const auto& [name, value] : reply.headers) {
    // The type is taken from the reply whatever its case and handed to set_content, which sets
    // length and type itself; with no type the body goes as application/octet-stream.
    if (Lower(name) == "content-type") type = value;
    if (!Hop_Header(name)) res.set_header(name, value);
  }
  res.set_content(reply.body, type.empty() ? "application/octet-stream" : type);
}

}  // namespace

Replay_Proxy::Replay_Proxy(const std::string& upstream) : upstream_(upstream) {
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex_);
      auto swapped = swapped_.find(req.path);
      // A swapped path is answered without asking upstream, and nothing new is kept for it.
      if (swapped != swapped_.end()) return Answer(swapped->second, res);
    }
    httplib::Client client(upstream_);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    httplib::Headers headers;
    // Only range and validator headers go upstream, so a ranged or conditional request gets the
    // kind of reply it would get directly.
    for (const char* name : {"Range", "If-Range", "If-None-Match"})
      if (req.has_header(name)) headers.emplace(name, req.get_header_value(name));
    auto got = client.Get(req.target, headers);
    // No reply from upstream, such as a refused connection or a timeout, gives 502.
    if (!got) {
      res.status = 502;
      return;
    }
    Reply reply{got->status, got->body, {}};
    for (const auto& [name, value] : got->headers) reply.headers.emplace(name, value);
    {
      std::lock_guard lock(mutex_);
      // The latest reply for a path replaces the one kept before; the query is not part of the
      // key.
      kept_[req.path] = reply;
    }
    Answer(reply, res);
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only ends a server that is already listening.
  for (int i = 0; i < 5000 && !server_.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Replay_Proxy::~Replay_Proxy() {
  server_.stop();
  thread_.join();
}

std::optional<Replay_Proxy::Reply> Replay_Proxy::Kept(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto found = kept_.find(path);
  if (found == kept_.end()) return std::nullopt;
  return found->second;
}

void Replay_Proxy::Swap(const std::string& path, std::optional<Reply> reply) {
  std::lock_guard lock(mutex_);
  if (reply)
    swapped_[path] = *reply;
  else
    swapped_.erase(path);
}

}  // namespace quelta::test
