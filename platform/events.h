// Waiting, for the few places that must: every wait lets the user interface run and sleeps
// in the event loop, never spinning the CPU. Long work does not wait; it is a job driven by
// signals and timers.
#pragma once
#include <QObject>

namespace quelta::platform {

// Waits ms milliseconds while events run (the second-copy handshake).
void Events_Wait(int ms);

// Sleeps ms milliseconds and lets nothing run: only for start-up, before the event loop
// runs, where there is nothing to let run.
void Sleep_Before_Loop(int ms);

// A flag that tells its listeners when it is set and cleared.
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

}  // namespace quelta::platform
