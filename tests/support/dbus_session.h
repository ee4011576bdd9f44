// A private session bus for a test: dbus-daemon with its socket in a temporary folder and
// the configuration dbus_session.conf (nothing started on demand). While the object lives,
// DBUS_SESSION_BUS_ADDRESS names that bus for the test and every program it starts; then the
// old value comes back and the daemon ends.
#pragma once
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>

class QProcess;

namespace quelta::test {

class Dbus_Session {
 public:
  Dbus_Session();  // starts it; Started() tells whether that worked
  ~Dbus_Session();
  Dbus_Session(const Dbus_Session&) = delete;
  Dbus_Session& operator=(const Dbus_Session&) = delete;

  bool Started() const { return !address_.empty(); }
  const std::string& Address() const { return address_; }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<QProcess> daemon_;
  std::string address_;
  std::optional<std::string> saved_address_;
};

}  // namespace quelta::test
