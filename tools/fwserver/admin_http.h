// The dashboard's own HTTP daemon on its own listen address, apart from the public port: it
// takes GET and HEAD and small form POSTs (application/x-www-form-urlencoded), and puts the
// same guarding headers on every reply.
#pragma once
#include <functional>
#include <string>

#include "tools/fwserver/http_server.h"
#include "tools/fwserver/text.h"

namespace fwserver {

// A form body larger than this is refused with 413.
inline constexpr size_t kAdminMaxForm = 16 * 1024;

struct Admin_Request {
  std::string method;
  std::string path;  // percent-decoded, without the query
  Query_Items query, form;
  std::string cookie;  // the Cookie header
  // The client: the peer's address, or what the loopback nginx in front says it is.
  std::string client;
  bool https = false;  // our own TLS, or X-Forwarded-Proto: https from a loopback peer
};

using Admin_Handler = std::function<Http_Reply(const Admin_Request&)>;

// Whether host (numeric) is a loopback address: 127.0.0.0/8 or ::1.
bool Is_Loopback(const std::string& host);

class Admin_Server {
 public:
  explicit Admin_Server(Admin_Handler handler);
  ~Admin_Server();
  Admin_Server(const Admin_Server&) = delete;
  Admin_Server& operator=(const Admin_Server&) = delete;

  bool Start(const std::string& host, int port, const Tls_Pem& tls, std::string& why);
  int Port() const { return port_; }
  void Stop();

 private:
  struct Callbacks;
  Admin_Handler handler_;
  bool tls_ = false;
  int port_ = 0;
  MHD_Daemon* daemon_ = nullptr;
};

}  // namespace fwserver
