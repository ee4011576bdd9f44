// A loopback server that answers with a list of prepared replies (the last one repeats)
// and keeps the request targets exactly as they came: the stand-in for a server that
// misbehaves in one exact way.
#pragma once
#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quelta::test {

class Reply_Server {
 public:
  struct Reply {
    int status;
    std::string content_type;  // none when empty
    std::string body;
    std::map<std::string, std::string> headers = {};
  };
  explicit Reply_Server(std::vector<Reply> replies);
  ~Reply_Server();
  Reply_Server(const Reply_Server&) = delete;
  Reply_Server& operator=(const Reply_Server&) = delete;

  std::string Base_Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> Targets();

 private:
  std::vector<Reply> replies_;
  httplib::Server server_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> targets_;
  int port_ = 0;
};

}  // namespace quelta::test
