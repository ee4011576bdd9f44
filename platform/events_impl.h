/*
 * Runs a local event loop until sender emits signal or, when timeout_ms is not negative, the timer
 * fires; true only when the signal came, and the connection is dropped before returning.
 */
#pragma once
#include <QEventLoop>
#include <QTimer>

namespace quelta::platform {

template <typename Sender, typename Signal>
bool Events_Wait_Signal(const Sender* sender, Signal signal, int timeout_ms) {
  QEventLoop loop;
  bool came = false;
  auto conn = QObject::connect(sender, signal, &loop, [&] {
    came = true;
    loop.quit();
  });
  QTimer timer;
  if (timeout_ms >= 0) {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeout_ms);
  }
  loop.exec();
  QObject::disconnect(conn);
  return came;
}

}  // namespace quelta::platform
