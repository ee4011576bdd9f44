/*
 * Issues the fleet's GET requests with capped bodies and times them. Front_Client keeps one TLS
 * client per worker and rebinds its source address before each request, while Direct_Get makes a
 * plain client bound to kProbeAddress; both go through Fetch. Offers scans a catalogue reply's
 * records for a model and version.
 */
#include "bench/fleet/http.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>

namespace quelta::fleet {

namespace {

template <typename Client>
Answer Fetch(Client& client, const std::string& target) {
  Answer answer;
  bool too_long = false;
  const auto start = std::chrono::steady_clock::now();
  auto result = client.Get(target, [&](const char* data, size_t size) {
    // Returning false from the receiver aborts the transfer, so the result then fails; too_long is
    // checked first so that the cap, not the aborted transfer, is reported.
    if (answer.body.size() + size > kMaxReplyBytes) {
      too_long = true;
      return false;
    }
    answer.body.append(data, size);
    return true;
  });
  // Timed around the whole Get, connection setup included.
  answer.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (too_long) {
    answer.error = "reply longer than " + std::to_string(kMaxReplyBytes) + " bytes";
  } else if (!result) {
    answer.error = httplib::to_string(result.error());
  } else {
    answer.status = result->status;
    answer.cache = result->get_header_value("X-Cache-Status").substr(0, 16);
  }
  return answer;
}

}  // namespace

Front_Client::Front_Client(const std::string& host, int port, const std::string& ca_file)
    : client_(std::make_unique<httplib::SSLClient>(host, port)) {
  client_->set_ca_cert_path(ca_file.c_str());
  client_->enable_server_certificate_verification(true);
  client_->set_connection_timeout(5);
  client_->set_read_timeout(10);
  client_->set_write_timeout(5);
  // Without keep-alive each Get opens a new connection, which lets set_interface give every
  // request its own source address.
  client_->set_keep_alive(false);
}

Front_Client::~Front_Client() = default;

Answer Front_Client::Get(const std::string& from_address, const std::string& target) {
  client_->set_interface(from_address);
  return Fetch(*client_, target);
}

Answer Direct_Get(int port, const std::string& target) {
  httplib::Client client("127.0.0.1", port);
  client.set_interface(kProbeAddress);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  client.set_write_timeout(5);
  return Fetch(client, target);
}

bool Offers(const std::string& body, const std::string& model, const std::string& version) {
  const std::string want_model = "model=" + model;
  const std::string want_ver = "ver=" + version;
  // The records are the text of the page's body, lines joined by "<br>".
  size_t start = body.find("<body>");
  // 6 skips "<body>"; without the tag the whole reply is scanned.
  start = start == std::string::npos ? 0 : start + 6;
  const size_t stop = std::min(body.find("</body>", start), body.size());
  // The <= keeps the last line, which ends at stop rather than at a "<br>".
  while (start <= stop) {
    size_t end = body.find("<br>", start);
    if (end == std::string::npos || end > stop) end = stop;
    const std::string line = body.substr(start, end - start);
    bool model_ok = false, ver_ok = false;
    size_t field_start = 0;
    for (bool first = true; field_start <= line.size(); first = false) {
      size_t field_end = line.find('\x0f', field_start);
      if (field_end == std::string::npos) field_end = line.size();
      const std::string field = line.substr(field_start, field_end - field_start);
      // Only the first field may match the model, while the version may be any field.
      if (first) model_ok = field == want_model;
      if (field == want_ver) ver_ok = true;
      field_start = field_end + 1;
    }
    if (model_ok && ver_ok) return true;
    // 4 skips "<br>"; after the last line, start passes stop and the loop ends.
    start = end + 4;
  }
  return false;
}

}  // namespace quelta::fleet
