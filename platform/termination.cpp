/*
 * Turns SIGTERM, SIGINT and SIGHUP into the requested signal: the handler writes one byte to a
 * pipe shared by the whole process, and a socket notifier on its read end wakes the event loop.
 */
#include "platform/termination.h"

#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace quelta::platform {
namespace {
int g_pipe[2] = {-1, -1};

void On_Signal(int) {
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &c, 1);
}
}  // namespace

Termination_Watch::Termination_Watch(QObject* parent) : QObject(parent) {
  // The pipe is made only once; if it cannot be made, neither a notifier nor a handler is set up.
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char buf[16];
    // The read end does not block, so this drains every queued byte and stops; several signals
    // give one emission.
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
    emit requested();
  });
  struct sigaction sa {};
  sa.sa_handler = On_Signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

Termination_Watch::~Termination_Watch() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, SIG_DFL);
}

}  // namespace quelta::platform
