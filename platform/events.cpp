/*
 * Waits by running a local event loop, or by sleeping when no QCoreApplication exists; Event_Flag
 * emits raised or lowered on each Set or Clear, even when its value stays the same.
 */
#include "platform/events.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

namespace quelta::platform {

void Events_Wait(int ms) {
  if (!QCoreApplication::instance()) {
    Sleep_Before_Loop(ms);
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(std::max(ms, 0), &loop, &QEventLoop::quit);
  loop.exec();
}

void Sleep_Before_Loop(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Event_Flag::Set() {
  value_ = true;
  emit raised();
}

void Event_Flag::Clear() {
  value_ = false;
  emit lowered();
}

}  // namespace quelta::platform
