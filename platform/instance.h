// Instance control: "another copy is running" and closing a program's window by title.
#pragma once
#include <QObject>
#include <memory>
#include <string>

class QLockFile;
class QLocalServer;

namespace quelta::platform {

// Holds the per-user, per-settings-folder lock of one program while it runs.
class Instance_Lock {
 public:
  explicit Instance_Lock(const std::string& program);
  ~Instance_Lock();
  // True when this process now holds the lock; false when another copy holds it.
  bool Try_Acquire(int wait_ms = 0);
  bool Held() const;
  // After a failed Try_Acquire: true when another copy holds the lock, false when the
  // lock file could not be made at all.
  bool Held_By_Other() const;

 private:
  std::unique_ptr<QLockFile> lock_;
};

// True when another copy of the program holds its lock.
bool Another_Copy_Running(const std::string& program);

// Answers close requests sent to a window title by Window_Close_Request, and requests to
// show the program (Window_Show_Request). The handler runs before the requester is
// released, as a window close message would.
class Close_Listener : public QObject {
  Q_OBJECT
 public:
  explicit Close_Listener(const std::string& title, QObject* parent = nullptr);
  ~Close_Listener() override;
  bool Listening() const;

 signals:
  void close_requested();
  void show_requested();

 private:
  std::unique_ptr<QLocalServer> server_;
};

// Sends a close request to the window with this title, in another process, and waits
// (nothing of this process runs meanwhile) until it has been handled; false when no such
// window answers.
bool Window_Close_Request(const std::string& title, int timeout_ms = 5000);
// Asks the program that owns this window title to show itself, and waits as above.
bool Window_Show_Request(const std::string& title, int timeout_ms = 5000);

}  // namespace quelta::platform
