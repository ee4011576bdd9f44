#include "platform/events.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

namespace quelta::platform {

void Events_Pump() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Events_Wait(int ms) {
  if (ms <= 0) {
    Events_Pump();
    return;
  }
  if (!QCoreApplication::instance()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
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

bool Events_Wait_Flag(const Event_Flag& flag, int timeout_ms) {
  if (flag.Is_Set()) return true;
  Events_Wait_Signal(&flag, &Event_Flag::raised, timeout_ms);
  return flag.Is_Set();
}

}  // namespace quelta::platform
