// The next step of a job after a pause: one single-shot timer and the step it runs. The
// event loop runs meanwhile; a new step replaces one still waiting.
#pragma once
#include <QTimer>
#include <algorithm>
#include <functional>
#include <utility>

namespace quelta {

class Step_Timer {
 public:
  Step_Timer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      // The step may set the next one.
      std::function<void()> step = std::move(next_);
      next_ = nullptr;
      if (step) step();
    });
  }
  Step_Timer(const Step_Timer&) = delete;
  Step_Timer& operator=(const Step_Timer&) = delete;

  void After(int ms, std::function<void()> step) {
    next_ = std::move(step);
    timer_.start(std::max(ms, 0));
  }
  // A step still waiting runs as soon as the event loop comes to it.
  void Hurry() {
    if (timer_.isActive()) timer_.start(0);
  }
  // The step still waiting is dropped.
  void Stop() {
    timer_.stop();
    next_ = nullptr;
  }

 private:
  QTimer timer_;
  std::function<void()> next_;
};

}  // namespace quelta
