// A loopback proxy between a program and the update server that can replay and swap replies:
// it passes every request on to the server and keeps each reply by its request target; a
// swapped path is answered with a kept reply instead, as a cache, a mirror or an attacker on
// the way could answer.
#pragma once
#include <httplib.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quelta::test {

class Replay_Proxy {
 public:
  struct Reply {
    int status = 0;
    std::string body;
    std::multimap<std::string, std::string> headers;  // as the server sent them
  };

  // upstream: "http://127.0.0.1:<port>".
  explicit Replay_Proxy(const std::string& upstream);
  ~Replay_Proxy();
  Replay_Proxy(const Replay_Proxy&) = delete;
  Replay_Proxy& operator=(const Replay_Proxy&) = delete;

  std::string Base_Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The last reply the server gave to a request for path (the query left out).
  std::optional<Reply> Kept(const std::string& path);
  // From now on requests for path get this reply, without asking the server; nullopt stops it.
  void Swap(const std::string& path, std::optional<Reply> reply);

 private:
  std::string upstream_;
  httplib::Server server_;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Reply> kept_, swapped_;
  int port_ = 0;
};

}  // namespace quelta::test
