/*
 * Starts dbus-daemon in the foreground with its socket under the temporary folder, reads the bus
 * address from the first line it prints on stdout, and points DBUS_SESSION_BUS_ADDRESS at it. The
 * destructor first gives back the variable's old value, or unsets it, and then stops the daemon.
 */
#include "tests/support/dbus_session.h"

#include <QProcess>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>

namespace quelta::test {
namespace {
constexpr int kStartMs = 10000;
constexpr int kEndMs = 10000;
constexpr const char* kVariable = "DBUS_SESSION_BUS_ADDRESS";
}  // namespace

Dbus_Session::Dbus_Session() : daemon_(std::make_unique<QProcess>()) {
  if (const char* old = std::getenv(kVariable)) saved_address_ = old;
  daemon_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // A test that dies takes its bus with it.
  daemon_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  daemon_->start("dbus-daemon", {"--config-file=" QUELTA_TEST_SUPPORT_DIR "/dbus_session.conf", "--nofork",
                                 "--print-address=1", "--address=unix:dir=" + dir_.path()});
  // Each early return leaves address_ empty, which Started() reports as failure; the environment
  // variable is then left untouched.
  if (!daemon_->waitForStarted(kStartMs)) return;
  while (!daemon_->canReadLine()) {
    if (!daemon_->waitForReadyRead(kStartMs)) return;
  }
  const std::string line = daemon_->readLine().trimmed().toStdString();
  if (line.rfind("unix:", 0) != 0) return;
  address_ = line;
  ::setenv(kVariable, address_.c_str(), 1);
}

Dbus_Session::~Dbus_Session() {
  if (saved_address_)
    ::setenv(kVariable, saved_address_->c_str(), 1);
  else
    ::unsetenv(kVariable);
  // The variable was already restored above, so it comes back even when the daemon never started.
  if (daemon_->state() == QProcess::NotRunning) return;
  daemon_->terminate();
  // A polite SIGTERM first, and a kill only after the bounded wait, so a hung daemon cannot hold
  // the test.
  if (!daemon_->waitForFinished(kEndMs)) {
    daemon_->kill();
    daemon_->waitForFinished(kEndMs);
  }
}

}  // namespace quelta::test
