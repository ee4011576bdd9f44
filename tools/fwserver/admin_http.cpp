/*
 * Runs the dashboard's HTTP daemon on libmicrohttpd with a pool of internal polling threads.
 * Request_Begin creates a Request_State when a URI arrives. Access then collects the body over
 * repeated calls, and on its final call builds an Admin_Request. It checks size, method and
 * content type, calls the handler, and answers with fixed guarding headers and a log line.
 * Request_End frees the state when the library finishes the request.
 */
#include "tools/fwserver/admin_http.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "tools/fwserver/http_server.h"

namespace fwserver {
namespace {

// kLogTarget caps how much of the target is logged; kMaxTarget is the longest target served, and a
// longer one gets 414.
constexpr size_t kLogTarget = 400;
constexpr unsigned kThreads = 2;
constexpr unsigned kMaxConnections = 64;
constexpr unsigned kTimeoutS = 30;
constexpr size_t kMaxTarget = 4096;

// Nothing from another site: the pages' own style sheet and forms, SVG drawn inline.
const char* kPolicy =
    "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
    "base-uri 'none'";

struct Request_State {
  std::string target;
  std::string body;
  bool too_large = false;
  bool headers_seen = false;
};

std::string Peer_Address(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return {};
  char text[INET6_ADDRSTRLEN] = {};
  const sockaddr* addr = info->client_addr;
  if (addr->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
  else if (addr->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text, sizeof text);
  return text;
}

std::string Header(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return value ? std::string(value).substr(0, 1024) : std::string();
}

// The last address of X-Forwarded-For: the one the nginx in front added itself.
std::string Last_Forwarded(const std::string& list) {
  const size_t comma = list.rfind(',');
  return Trim(comma == std::string::npos ? list : list.substr(comma + 1)).substr(0, 64);
}

}  // namespace

bool Is_Loopback(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  // Only the first byte of the host-order IPv4 address decides, so any 127.x.y.z is loopback.
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
  }
  return false;
}

struct Admin_Server::Callbacks {
  static void* Request_Begin(void*, const char* uri, MHD_Connection*) {
    auto* state = new Request_State;
    // Keeping one character past kMaxTarget lets Access tell an over-long target from one exactly
    // at the limit, while bounding what is stored.
    state->target = uri ? std::string(uri).substr(0, kMaxTarget + 1) : "";
    return state;
  }

  static void Request_End(void*, MHD_Connection*, void** req_cls, MHD_RequestTerminationCode) {
    delete static_cast<Request_State*>(*req_cls);
    *req_cls = nullptr;
  }

  static MHD_Result Access(void* cls, MHD_Connection* connection, const char*, const char* method_text,
                           const char*, const char* upload_data, size_t* upload_size, void** req_cls) {
    auto* server = static_cast<Admin_Server*>(cls);
    auto* state = static_cast<Request_State*>(*req_cls);
    if (!state) return MHD_NO;
    const std::string method = method_text ? method_text : "";
    // The first call for a request carries only the headers; answering MHD_YES without a reply
    // lets the library go on to the body.
    if (!state->headers_seen) {
      state->headers_seen = true;
      return MHD_YES;
    }
    // A non-zero upload size is body data, and setting it to zero marks it consumed. Past
    // kAdminMaxForm the rest is read and dropped, so the 413 goes out only after the whole upload
    // has come in.
    if (*upload_size != 0) {
      if (state->body.size() + *upload_size > kAdminMaxForm)
        state->too_large = true;
      else
        state->body.append(upload_data, *upload_size);
      *upload_size = 0;
      return MHD_YES;
    }
    // Reached on the call with no data left: the request is complete, and a reply is queued now.
    Http_Reply reply;
    Admin_Request request;
    request.method = method;
    const size_t mark = state->target.find('?');
    request.path = Percent_Decode(state->target.substr(0, mark), false);
    if (mark != std::string::npos) request.query = Query_Parse(state->target.substr(mark + 1));
    request.cookie = Header(connection, "Cookie");
    const std::string peer = Peer_Address(connection);
    // X-Forwarded-For is used only from a loopback peer; from any other peer the header is ignored
    // and the peer's own address is the client.
    const bool local_proxy = Is_Loopback(peer) && !Header(connection, "X-Forwarded-For").empty();
    request.client = local_proxy ? Last_Forwarded(Header(connection, "X-Forwarded-For")) : peer;
    request.https =
        server->tls_ || (Is_Loopback(peer) && Lower(Header(connection, "X-Forwarded-Proto")) == "https");
    const std::string type = Lower(Header(connection, "Content-Type"));
    // The checks run in this order, so a too-long target gets 414 even when the method is also
    // wrong; the handler runs only when no check applies.
    if (state->target.size() > kMaxTarget) {
      reply.status = 414;
    } else if (method != "GET" && method != "HEAD" && method != "POST") {
      reply.status = 405;
      reply.Set_Header("Allow", "GET, HEAD, POST");
    } else if (state->too_large) {
      reply.status = 413;
    } else if (method == "POST" && type.rfind("application/x-www-form-urlencoded", 0) != 0) {
      reply.status = 415;
    } else {
      if (method == "POST") request.form = Query_Parse(state->body);
      reply = server->handler_(request);
    }
    // An error reply the handler left without a body gets a standard status page.
    if (reply.status >= 400 && reply.body.empty()) {
      reply.body = Status_Page(reply.status);
      reply.Set_Header("Content-Type", "text/html; charset=utf-8");
    }
    reply.Set_Header("Content-Security-Policy", kPolicy);
    reply.Set_Header("X-Content-Type-Options", "nosniff");
    reply.Set_Header("X-Frame-Options", "DENY");
    reply.Set_Header("Referrer-Policy", "no-referrer");
    reply.Set_Header("Cache-Control", "no-store");
    std::string line = "fwserver: admin " + Printable(method).substr(0, 16) + " " +
                       Printable(state->target).substr(0, kLogTarget) + " " + std::to_string(reply.status) +
                       "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    MHD_Response* response =
        MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    for (const auto& [name, value] : reply.headers)
      MHD_add_response_header(response, name.c_str(), value.c_str());
    // MHD_RESPMEM_MUST_COPY copied the body, so reply may go out of scope. Destroying the response
    // right after queueing drops only this reference.
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
  }

  static void Library_Log(void*, const char* format, va_list args) {
    char text[512];
    // vsnprintf cuts a longer library message to fit the 512-byte buffer.
    std::vsnprintf(text, sizeof text, format, args);
    std::fprintf(stderr, "fwserver: admin http: %s\n", Printable(Trim(text)).c_str());
  }
};

Admin_Server::Admin_Server(Admin_Handler handler) : handler_(std::move(handler)) {}

Admin_Server::~Admin_Server() { Stop(); }

bool Admin_Server::Start(const std::string& host, int port, const Tls_Pem& tls, std::string& why) {
  sockaddr_storage addr{};
  socklen_t length = 0;
  if (!Socket_Address_Of(host, port, addr, length, why)) return false;
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG;
  if (addr.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
  tls_ = !tls.cert.empty();
  if (tls_) flags |= MHD_USE_TLS;
  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&Callbacks::Library_Log), this},
      {MHD_OPTION_SOCK_ADDR, 0, &addr},
      {MHD_OPTION_CONNECTION_LIMIT, kMaxConnections, nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, kTimeoutS, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(64 * 1024), nullptr},
      {MHD_OPTION_THREAD_POOL_SIZE, kThreads, nullptr},
      {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Callbacks::Request_Begin), this},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Callbacks::Request_End), this},
  };
  if (tls_) {
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(tls.cert.c_str())});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(tls.key.c_str())});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  (void)length;
  daemon_ = MHD_start_daemon(flags, static_cast<uint16_t>(port), nullptr, nullptr, &Callbacks::Access, this,
                             MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
  if (!daemon_) {
    why = "cannot listen on " + host + " port " + std::to_string(port);
    return false;
  }
  // Asking the daemon for its bound port gives the real port when port 0 let the system choose
  // one; otherwise the requested port is kept.
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : port;
  return true;
}

void Admin_Server::Stop() {
  // Clearing daemon_ makes a second Stop, such as the one in the destructor, do nothing.
  if (daemon_) MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

}  // namespace fwserver
