// The HTTP layer of fwserver, on libmicrohttpd: a pool of worker threads, each serving many
// connections from one epoll set, so idle keep-alive connections hold no thread. Requests go
// to one handler that answers with an Http_Reply; the layer logs one line per request. No
// client holds a connection by sending slowly (a request must be read whole within a bound)
// or takes every place (connections per client address are bounded).
#pragma once
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/fwserver/options.h"

struct MHD_Connection;
struct MHD_Daemon;

namespace fwserver {

class Stop_Flag;
class Header_Watch;

struct Http_Request {
  std::string method;
  std::string target;  // path and query exactly as received
  MHD_Connection* connection = nullptr;
  // A request header's value (name without regard to case); empty when missing.
  std::string Header(const char* name) const;
  // Bytes of every header line together (names, values and separators).
  size_t Header_Bytes() const;
};

// An open file, closed when the last reply using it is done.
struct Open_File {
  int fd = -1;
  ~Open_File();
};

// A body streamed from a file, with the fault switches tests use on downloads.
struct File_Body {
  std::shared_ptr<Open_File> file;
  uint64_t start = 0;                 // first byte of the file sent
  uint64_t length = 0;                // bytes promised
  uint64_t drop_after = UINT64_MAX;   // close the connection after this many body bytes
  uint64_t stall_after = UINT64_MAX;  // send nothing after this many until the server ends
  bool until_close = false;           // no Content-Length: the close ends the body
  Stop_Flag* stop = nullptr;
};

struct Http_Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<File_Body> file;  // set: the body comes from here instead

  void Set_Header(const std::string& name, const std::string& value);
  std::string Header(const std::string& name) const;  // empty when not set
};

using Http_Handler = std::function<Http_Reply(const Http_Request&)>;

// The short HTML page that goes with an error status.
std::string Status_Page(int status);

// The socket address of a numeric IPv4 or IPv6 host and a port; false, with why, for any other
// host text.
bool Socket_Address_Of(const std::string& host, int port, sockaddr_storage& addr, socklen_t& length,
                       std::string& why);

struct Tls_Pem {
  std::string cert, key;  // PEM texts; empty: plain http
};

class Http_Server {
 public:
  explicit Http_Server(Http_Handler handler);
  ~Http_Server();
  Http_Server(const Http_Server&) = delete;
  Http_Server& operator=(const Http_Server&) = delete;

  // Binds host:port (port 0: any free one). False, with why, when that fails.
  bool Bind(const std::string& host, int port, std::string& why);
  int Port() const { return port_; }
  // Starts serving on the bound socket. False, with why, when the library refuses (a
  // certificate or key it cannot use).
  bool Start(const Limits& limits, const Tls_Pem& tls, std::string& why);
  // Ends every connection and waits for the worker threads.
  void Stop();

 private:
  struct Callbacks;
  Http_Handler handler_;
  Limits limits_;
  std::atomic<unsigned> connections_{0};
  std::unique_ptr<Header_Watch> watch_;
  int listen_fd_ = -1;
  int port_ = 0;
  MHD_Daemon* daemon_ = nullptr;
};

}  // namespace fwserver
