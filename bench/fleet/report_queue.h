// Installs under way: each PC's report waits until its moment comes, so reports trickle in
// as installs end, and the fleet can wait until every one was sent.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <queue>
#include <utility>
#include <vector>

namespace quelta::fleet {

// Installs waiting to be reported, by when each report is due.
class Report_Queue {
 public:
  using Clock = std::chrono::steady_clock;

  void Add(Clock::time_point due, size_t pc) {
    std::lock_guard lock(mutex_);
    due_.emplace(due, pc);
    ++pending_;
    wake_.notify_all();
  }
  // The next PC whose report is due; false once closed.
  bool Take(size_t* pc) {
    std::unique_lock lock(mutex_);
    while (true) {
      if (closed_) return false;
      if (!due_.empty() && due_.top().first <= Clock::now()) {
        *pc = due_.top().second;
        due_.pop();
        return true;
      }
      if (due_.empty())
        wake_.wait(lock);
      else
        wake_.wait_until(lock, due_.top().first);
    }
  }
  void Done() {
    std::lock_guard lock(mutex_);
    --pending_;
    wake_.notify_all();
  }
  // Until every report added so far was sent; false after limit.
  bool Drain(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, limit, [&] { return pending_ == 0; });
  }
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake_.notify_all();
  }

 private:
  using Item = std::pair<Clock::time_point, size_t>;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> due_;
  size_t pending_ = 0;
  bool closed_ = false;
};

}  // namespace quelta::fleet
