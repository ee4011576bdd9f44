// The fleet's requests: through the front (nginx, https) from a PC's own address, and
// straight to one fwserver process to see what it serves. Every request has bounded
// timeouts and a bounded body.
#pragma once
#include <memory>
#include <string>

namespace httplib {
class SSLClient;
}

namespace quelta::fleet {

// Replies longer than this are cut off and count as errors.
inline constexpr size_t kMaxReplyBytes = 64 * 1024;

struct Answer {
  int status = 0;     // 0: no HTTP answer (error says why)
  std::string body;   // at most kMaxReplyBytes
  double ms = 0;      // from the start of the connection to the whole body
  std::string cache;  // nginx's X-Cache-Status (HIT, MISS, EXPIRED, STALE, UPDATING...), at most 16 bytes
  std::string error;  // empty on any HTTP answer
};

// One worker's client of the front: a new connection for every request, as each PC makes
// its own, the certificate checked against ca_file.
class Front_Client {
 public:
  Front_Client(const std::string& host, int port, const std::string& ca_file);
  ~Front_Client();
  Answer Get(const std::string& from_address, const std::string& target);

 private:
  std::unique_ptr<httplib::SSLClient> client_;
};

// The address the fleet asks fwserver from straight, not nginx's, so it never takes one of
// the connections fwserver allows nginx's address.
inline constexpr const char* kProbeAddress = "127.0.0.2";

// GET target from the plain-http fwserver at 127.0.0.1:port, from kProbeAddress.
Answer Direct_Get(int port, const std::string& target);

// Whether a catalogue reply holds the record of model at version: in the page's body,
// fields joined by 0x0F, lines by "<br>", model first.
bool Offers(const std::string& body, const std::string& model, const std::string& version);

}  // namespace quelta::fleet
