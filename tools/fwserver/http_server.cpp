#include "tools/fwserver/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "tools/fwserver/routes.h"
#include "tools/fwserver/text.h"

namespace fwserver {
namespace {

// Bytes handed to the library per read of a file body.
constexpr size_t kBlock = 32 * 1024;
// Room per connection beyond the header bound: the reply's headers and the body block.
constexpr size_t kReplyRoom = kBlock + 8 * 1024;
// What a log line keeps of a request's text.
constexpr size_t kLogTarget = 400, kLogRange = 60;
// How often the requests still being read are looked at; a slow one ends this much after
// its bound at the latest.
constexpr auto kWatchTick = std::chrono::milliseconds(250);
// Refused connections are logged together, once in this many seconds at most.
constexpr int64_t kRefusalLogSeconds = 10;

// One request from the first line read to the reply's end.
struct Request_State {
  std::string target;
  bool headers_seen = false;  // the handler's first call, with the headers only, has been
  bool answered = false;
};

void Log_Request(const std::string& method, const std::string& target, int status, const std::string& range) {
  std::string line = "fwserver: " + Printable(method).substr(0, 16) + " " +
                     Printable(target).substr(0, kLogTarget) + " " + std::to_string(status);
  if (!range.empty()) line += " range " + Printable(range).substr(0, kLogRange);
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

ssize_t File_Read(void* cls, uint64_t pos, char* buf, size_t max) {
  auto* body = static_cast<File_Body*>(cls);
  if (pos >= body->length) return MHD_CONTENT_READER_END_OF_STREAM;
  // Cutting the connection short is how --drop-after fails a download.
  if (pos >= body->drop_after) return MHD_CONTENT_READER_END_WITH_ERROR;
  if (pos >= body->stall_after) {
    if (body->stop) body->stop->Wait_For(600000);
    return MHD_CONTENT_READER_END_WITH_ERROR;
  }
  size_t want = static_cast<size_t>(
      std::min<uint64_t>({max, body->length - pos, body->drop_after - pos, body->stall_after - pos}));
  ssize_t got = ::pread(body->file->fd, buf, want, static_cast<off_t>(body->start + pos));
  if (got <= 0) return MHD_CONTENT_READER_END_WITH_ERROR;  // the file shrank under us
  return got;
}

void File_Free(void* cls) { delete static_cast<File_Body*>(cls); }

MHD_Response* Response_Make(Http_Reply& reply) {
  MHD_Response* response = nullptr;
  if (reply.file && reply.file->length > 0) {
    const bool until_close = reply.file->until_close;
    auto* body = new File_Body(*reply.file);
    response = MHD_create_response_from_callback(until_close ? MHD_SIZE_UNKNOWN : body->length, kBlock,
                                                 &File_Read, body, &File_Free);
    if (!response) {
      delete body;
      return nullptr;
    }
    // Without a length and without chunks only the close of the connection ends the body.
    if (until_close) MHD_set_response_options(response, MHD_RF_HTTP_1_0_COMPATIBLE_STRICT, MHD_RO_END);
  } else {
    response = MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
    if (!response) return nullptr;
  }
  for (const auto& [name, value] : reply.headers)
    MHD_add_response_header(response, name.c_str(), value.c_str());
  return response;
}

// The client's address as text, for the log.
std::string Peer_Text(const sockaddr* addr) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (addr && addr->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
  else if (addr && addr->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text, sizeof text);
  return text;
}

// Bytes the kernel has received on a TCP socket so far; 0 when it does not say.
uint64_t Bytes_Received(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
      length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
    return 0;
  return info.tcpi_bytes_received;
}

MHD_Result Header_Add(void* cls, MHD_ValueKind, const char* key, size_t key_size, const char*,
                      size_t value_size) {
  *static_cast<size_t*>(cls) += key_size + value_size + 4;  // ": " and CR LF
  (void)key;
  return MHD_YES;
}

}  // namespace

// Connections whose request is still being read, each with the time its reading began. The
// library's own timeout counts only silence, so a client sending a byte now and then would
// hold its connection for ever; a timer here ends every request not read whole within the
// bound. A kept-alive connection waiting for its next request is left to the idle timeout
// until bytes of that request arrive.
class Header_Watch {
 public:
  explicit Header_Watch(unsigned timeout_s) : timeout_(std::chrono::seconds(timeout_s)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Header_Watch() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Header_Watch(const Header_Watch&) = delete;
  Header_Watch& operator=(const Header_Watch&) = delete;

  // A new connection: its first request is being read from now.
  void Opened(MHD_Connection* connection) {
    const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!fd) return;
    Entry entry;
    entry.fd = fd->connect_fd;
    entry.peer = Peer_Text(peer ? peer->client_addr : nullptr);
    entry.since = Clock::now();
    std::lock_guard lock(mutex_);
    open_[connection] = std::move(entry);
  }
  // The request line of a further request came: its reading began at the latest now.
  void Began(MHD_Connection* connection) {
    std::lock_guard lock(mutex_);
    auto it = open_.find(connection);
    if (it != open_.end() && it->second.phase == Phase::Waiting) Reading_From(it->second, Clock::now());
  }
  // The request is read; the handler and the reply take their own time.
  void Read(MHD_Connection* connection) {
    std::lock_guard lock(mutex_);
    auto it = open_.find(connection);
    if (it != open_.end() && it->second.phase == Phase::Reading) it->second.phase = Phase::Answering;
  }
  // The reply is done: the connection waits for another request.
  void Answered(MHD_Connection* connection) {
    std::lock_guard lock(mutex_);
    auto it = open_.find(connection);
    if (it == open_.end() || it->second.phase == Phase::Cut) return;
    it->second.phase = Phase::Waiting;
    it->second.received = Bytes_Received(it->second.fd);
  }
  // The library calls this before it closes the socket, so the descriptor of an entry the
  // timer sees under the lock is always still this connection's.
  void Closed(MHD_Connection* connection) {
    std::lock_guard lock(mutex_);
    open_.erase(connection);
  }

 private:
  using Clock = std::chrono::steady_clock;
  enum class Phase { Reading, Answering, Waiting, Cut };
  struct Entry {
    int fd = -1;
    std::string peer;
    Phase phase = Phase::Reading;
    Clock::time_point since;
    uint64_t received = 0;  // bytes received when the last reply was done
  };

  static void Reading_From(Entry& entry, Clock::time_point when) {
    entry.phase = Phase::Reading;
    entry.since = when;
  }

  void Run() {
    std::unique_lock lock(mutex_);
    std::vector<std::string> ended;
    while (!wake_.wait_for(lock, kWatchTick, [this] { return stop_; })) {
      const Clock::time_point now = Clock::now();
      for (auto& [connection, entry] : open_) {
        if (entry.phase == Phase::Waiting && Bytes_Received(entry.fd) > entry.received)
          Reading_From(entry, now);
        if (entry.phase != Phase::Reading || now - entry.since < timeout_) continue;
        // The connection's own thread sees the end of its stream and closes it.
        ::shutdown(entry.fd, SHUT_RDWR);
        entry.phase = Phase::Cut;
        ended.push_back(entry.peer);
      }
      // A slow log must not hold up the workers, which take the lock on every request.
      lock.unlock();
      for (const std::string& peer : ended)
        std::fprintf(stderr,
                     "fwserver: connection from %s ended: its request was not read whole within %lld s\n",
                     peer.c_str(), static_cast<long long>(timeout_.count()));
      ended.clear();
      lock.lock();
    }
  }

  const std::chrono::seconds timeout_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::unordered_map<MHD_Connection*, Entry> open_;
  std::thread thread_;
};

std::string Status_Page(int status) {
  const char* reason = "";
  switch (status) {
    case 400: reason = " Bad Request"; break;
    case 401: reason = " Unauthorized"; break;
    case 403: reason = " Forbidden"; break;
    case 404: reason = " Not Found"; break;
    case 405: reason = " Method Not Allowed"; break;
    case 414: reason = " URI Too Long"; break;
    case 416: reason = " Range Not Satisfiable"; break;
    case 431: reason = " Request Header Fields Too Large"; break;
    case 500: reason = " Internal Server Error"; break;
    case 503: reason = " Service Unavailable"; break;
  }
  return "<html><body>" + std::to_string(status) + reason + "</body></html>\r\n";
}

std::string Http_Request::Header(const char* name) const {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return value ? value : "";
}

size_t Http_Request::Header_Bytes() const {
  size_t bytes = 0;
  MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &Header_Add, &bytes);
  return bytes;
}

Open_File::~Open_File() {
  if (fd >= 0) ::close(fd);
}

void Http_Reply::Set_Header(const std::string& name, const std::string& value) {
  for (auto& [n, v] : headers)
    if (Lower(n) == Lower(name)) {
      v = value;
      return;
    }
  headers.emplace_back(name, value);
}

std::string Http_Reply::Header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (Lower(n) == Lower(name)) return v;
  return {};
}

struct Http_Server::Callbacks {
  static void* Request_Begin(void* cls, const char* uri, MHD_Connection* connection) {
    static_cast<Http_Server*>(cls)->watch_->Began(connection);
    auto* state = new Request_State;
    state->target = uri ? uri : "";
    return state;
  }

  static void Request_End(void* cls, MHD_Connection* connection, void** req_cls,
                          MHD_RequestTerminationCode code) {
    static_cast<Http_Server*>(cls)->watch_->Answered(connection);
    auto* state = static_cast<Request_State*>(*req_cls);
    if (!state) return;
    // Requests the library refused itself (a header block over the bound, a broken
    // request line) never reached the handler.
    if (!state->answered && code != MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN)
      std::fprintf(stderr, "fwserver: request %s not served (%s)\n",
                   Printable(state->target).substr(0, kLogTarget).c_str(),
                   code == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED ? "timed out" : "refused or cut off");
    delete state;
    *req_cls = nullptr;
  }

  static MHD_Result Access(void* cls, MHD_Connection* connection, const char*, const char* method,
                           const char*, const char*, size_t* upload_size, void** req_cls) {
    auto* server = static_cast<Http_Server*>(cls);
    auto* state = static_cast<Request_State*>(*req_cls);
    if (!state) return MHD_NO;
    Http_Request request{method ? method : "", state->target, connection};
    const bool get = request.method == "GET" || request.method == "HEAD";
    // A reply queued before the request was read whole ends the connection; so a GET is
    // answered on the call after the headers, and anything else at once without its body.
    if (get && !state->headers_seen) {
      state->headers_seen = true;
      return MHD_YES;
    }
    if (state->answered || *upload_size != 0) {  // a request body nobody asked for: let it go by
      *upload_size = 0;
      return MHD_YES;
    }
    server->watch_->Read(connection);
    Http_Reply reply;
    if (request.target.size() > server->limits_.max_target) {
      reply.status = 414;
    } else if (request.Header_Bytes() > server->limits_.max_header_bytes) {
      reply.status = 431;
    } else if (!get) {
      reply.status = 405;
      reply.Set_Header("Allow", "GET, HEAD");
    } else {
      reply = server->handler_(request);
    }
    if (reply.status >= 400 && reply.body.empty() && !reply.file && reply.Header("Content-Type").empty()) {
      reply.body = Status_Page(reply.status);
      reply.Set_Header("Content-Type", "text/html; charset=utf-8");
    }
    Log_Request(request.method, request.target, reply.status, request.Header("Range"));
    state->answered = true;
    MHD_Response* response = Response_Make(reply);
    if (!response) return MHD_NO;
    MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
  }

  // The bound on connections holds for the whole server; the library's own limit is
  // shared out among its threads.
  static MHD_Result Accept(void* cls, const sockaddr*, socklen_t) {
    auto* server = static_cast<Http_Server*>(cls);
    return server->connections_.load() < server->limits_.max_connections ? MHD_YES : MHD_NO;
  }

  static void Connection_Change(void* cls, MHD_Connection* connection, void**,
                                MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<Http_Server*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      ++server->connections_;
      server->watch_->Opened(connection);
    }
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      --server->connections_;
      server->watch_->Closed(connection);
    }
  }

  static void Library_Log(void*, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = Printable(Trim(text));
    // One client opening connections as fast as it can must not fill the log: refusals are
    // told at most once in a while, with their count.
    if (line.rfind("Server reached connection limit", 0) == 0) {
      static std::atomic<int64_t> last_told{0};
      static std::atomic<uint64_t> refused{0};
      const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
      const uint64_t count = ++refused;
      int64_t last = last_told.load();
      if (now - last < kRefusalLogSeconds || !last_told.compare_exchange_strong(last, now)) return;
      refused -= count;
      line = std::to_string(count) +
             " connection(s) refused: the server or the client's address had its most connections";
    }
    std::fprintf(stderr, "fwserver: http: %s\n", line.c_str());
  }
};

Http_Server::Http_Server(Http_Handler handler) : handler_(std::move(handler)) {}

bool Socket_Address_Of(const std::string& host, int port, sockaddr_storage& addr, socklen_t& length,
                       std::string& why) {
  addr = sockaddr_storage{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
    return true;
  }
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
    return true;
  }
  why = "not a numeric address: " + host;
  return false;
}

Http_Server::~Http_Server() {
  Stop();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool Http_Server::Bind(const std::string& host, int port, std::string& why) {
  sockaddr_storage addr{};
  socklen_t length = 0;
  if (!Socket_Address_Of(host, port, addr, length, why)) return false;
  int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int on = 1;
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  listen_fd_ = fd;
  port_ = ntohs(addr.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(&addr)->sin_port
                                          : reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
  return true;
}

bool Http_Server::Start(const Limits& limits, const Tls_Pem& tls, std::string& why) {
  limits_ = limits;
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG;
  if (!tls.cert.empty()) {
    if (!MHD_is_feature_supported(MHD_FEATURE_TLS)) {
      why = "this libmicrohttpd has no TLS";
      return false;
    }
    flags |= MHD_USE_TLS;
  }
  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&Callbacks::Library_Log), this},
      {MHD_OPTION_LISTEN_SOCKET, listen_fd_, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(limits.max_header_bytes + kReplyRoom),
       nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(limits.max_connections + 4 * limits.threads),
       nullptr},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Callbacks::Connection_Change), this},
      {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(limits.client_timeout_s), nullptr},
      // Counted over all worker threads together.
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(limits.max_connections_per_client), nullptr},
      {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Callbacks::Request_Begin), this},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Callbacks::Request_End), this},
  };
  if (limits.threads > 1)
    options.push_back({MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(limits.threads), nullptr});
  if (!tls.cert.empty()) {
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(tls.cert.c_str())});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(tls.key.c_str())});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  watch_ = std::make_unique<Header_Watch>(limits.header_timeout_s);
  daemon_ = MHD_start_daemon(flags, 0, &Callbacks::Accept, this, &Callbacks::Access, this, MHD_OPTION_ARRAY,
                             options.data(), MHD_OPTION_END);
  if (!daemon_) {
    watch_.reset();
    why = tls.cert.empty() ? "the HTTP library did not start"
                           : "the HTTP library did not take the certificate and key";
    return false;
  }
  listen_fd_ = -1;  // the library closes it
  return true;
}

void Http_Server::Stop() {
  if (daemon_) MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  watch_.reset();
}

}  // namespace fwserver
