/*
 * Serves the prepared replies in order from a background cpp-httplib thread, and records every
 * request target under the mutex that Targets also takes.
 */
#include "tests/support/reply_server.h"

#include <algorithm>
#include <chrono>

namespace quelta::test {

Reply_Server::Reply_Server(std::vector<Reply> replies) : replies_(std::move(replies)) {
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // The index is the count of requests so far, held at the last reply. With two replies,
    // requests 1, 2 and 3 get replies 0, 1 and 1.
    const Reply& r = replies_[std::min(targets_.size(), replies_.size() - 1)];
    targets_.push_back(req.target);
    res.status = r.status;
    res.body = r.body;
    if (!r.content_type.empty()) res.set_header("Content-Type", r.content_type);
    for (const auto& [name, value] : r.headers) res.set_header(name, value);
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only ends a server that is already listening.
  for (int i = 0; i < 5000 && !server_.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Reply_Server::~Reply_Server() {
  server_.stop();
  thread_.join();
}

std::vector<std::string> Reply_Server::Targets() {
  std::lock_guard lock(mutex_);
  return targets_;
}

}  // namespace quelta::test
