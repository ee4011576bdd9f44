// The event pump: every wait lets the user interface run and sleeps in the event loop,
// never spinning the CPU.
#pragma once
#include <QObject>
#include <functional>

namespace quelta::platform {

// Runs the events that are pending now.
void Events_Pump();

// Waits ms milliseconds while events run.
void Events_Wait(int ms);

// Sleeps ms milliseconds and lets nothing run: only for start-up, before the event loop
// runs, where there is nothing to let run.
void Sleep_Before_Loop(int ms);

// A flag that wakes a waiting event loop when it is set.
class Event_Flag : public QObject {
  Q_OBJECT
 public:
  explicit Event_Flag(bool initial = false) : value_(initial) {}
  bool Is_Set() const { return value_; }
  void Set();
  void Clear();

 signals:
  void raised();
  void lowered();

 private:
  bool value_;
};

// Waits until the flag is set, events running meanwhile; timeout_ms < 0 waits without
// bound. True when the flag is set.
bool Events_Wait_Flag(const Event_Flag& flag, int timeout_ms = -1);

// Waits until the sender emits the signal (or timeout_ms passes). True when it came.
template <typename Sender, typename Signal>
bool Events_Wait_Signal(const Sender* sender, Signal signal, int timeout_ms = -1);

}  // namespace quelta::platform

#include "platform/events_impl.h"
