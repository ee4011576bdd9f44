#include "platform/auth_agent.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>

#include "platform/elevation.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quelta::platform {
namespace {

// How long the agent may take to go once asked, before it is killed, and again after that.
constexpr int kEndMs = 1000;

std::string Agent_Program() {
  const std::string custom = Env("QUELTA_TTY_AGENT_COMMAND");
  return custom.empty() ? "pkttyagent" : custom;
}

}  // namespace

Tty_Auth_Agent::Tty_Auth_Agent(QObject* parent) : QObject(parent) {}

Tty_Auth_Agent::~Tty_Auth_Agent() { End(); }

void Tty_Auth_Agent::Start(int ready_ms) {
  if (process_ || told_) return;
  const std::string program = Agent_Program();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return Ready(false, "no pipe for " + program + ": " + std::strerror(errno));
  notify_read_ = fds[0];
  const int notify_write = fds[1];
  notifier_ = new QSocketNotifier(notify_read_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &Tty_Auth_Agent::Notified);

  process_ = new QProcess(this);
  process_->setProgram(QString::fromStdString(program));
  process_->setArguments({"--process", QString::fromStdString(Polkit_Process(::getpid())), "--notify-fd",
                          QString::number(notify_write), "--fallback"});
  // It asks on this terminal, in this process group, so that it may read from it.
  process_->setProcessChannelMode(QProcess::ForwardedChannels);
  process_->setInputChannelMode(QProcess::ForwardedInputChannel);
  const pid_t owner = ::getpid();
  process_->setChildProcessModifier([notify_write, owner] {
    // Only the pipe's writing end goes along, for the agent to close once registered.
    ::fcntl(notify_write, F_SETFD, 0);
    // Should this process die without ending it, the agent goes too; one that died before
    // this line was reached is seen by the new parent.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != owner) ::_exit(1);
  });
  connect(process_, &QProcess::errorOccurred, this, [this, program](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart)
      Ready(false, program + " could not be started: " + process_->errorString().toStdString());
  });
  connect(process_, &QProcess::finished, this, [this, program](int code, QProcess::ExitStatus status) {
    Ready(false, program + " ended before it registered" +
                     (status == QProcess::NormalExit ? " (exit code " + std::to_string(code) + ")" : ""));
  });
  bound_ = new QTimer(this);
  bound_->setSingleShot(true);
  connect(bound_, &QTimer::timeout, this, [this, program, ready_ms] {
    const std::string bound =
        ready_ms % 1000 == 0 ? std::to_string(ready_ms / 1000) + " s" : std::to_string(ready_ms) + " ms";
    Ready(false, program + " did not register within " + bound);
  });
  bound_->start(ready_ms);
  process_->start();
  ::close(notify_write);
}

void Tty_Auth_Agent::Notified() {
  char buffer[64];
  ssize_t n = 0;
  // What an agent might write is of no interest; the pipe's end is. Bounded, should it write on.
  for (int reads = 0; reads < 64 && (n = ::read(notify_read_, buffer, sizeof buffer)) > 0; ++reads) {
  }
  if (n != 0) return;
  Pipe_Close();
  // The pipe ends when the agent registered, or when it ended: finished tells that end.
  const pid_t pid = process_ ? static_cast<pid_t>(process_->processId()) : 0;
  if (pid <= 0 || Process_Exiting(pid)) return;
  Ready(true, {});
}

void Tty_Auth_Agent::Ready(bool registered, const std::string& why) {
  if (told_) return;
  told_ = true;
  if (bound_) bound_->stop();
  Pipe_Close();
  // Never from inside Start or a signal of the process: the agent may be ended here.
  QTimer::singleShot(0, this, [this, registered, why] {
    if (ended_) return;
    if (!registered) End();
    emit ready(registered, why);
  });
}

void Tty_Auth_Agent::Pipe_Close() {
  if (notifier_) {
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  if (notify_read_ >= 0) ::close(notify_read_);
  notify_read_ = -1;
}

void Tty_Auth_Agent::End() {
  ended_ = true;
  told_ = true;
  if (bound_) bound_->stop();
  Pipe_Close();
  QProcess* process = std::exchange(process_, nullptr);
  if (!process) return;
  process->disconnect(this);
  if (process->state() != QProcess::NotRunning) {
    process->terminate();
    if (!process->waitForFinished(kEndMs)) {
      process->kill();
      process->waitForFinished(kEndMs);
    }
  }
  process->deleteLater();
}

bool Tty_Auth_Agent::Running() const { return process_ && process_->state() == QProcess::Running; }

}  // namespace quelta::platform
