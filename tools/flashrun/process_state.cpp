#include "tools/flashrun/process_state.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <unistd.h>

namespace flashrun {

void Inherited_Descriptors_Close() {
  if (::close_range(3, UINT_MAX, 0) == 0) return;
  // A kernel older than close_range: one by one, up to the highest number a descriptor can have.
  const long highest = ::sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (highest > 0 ? highest : 1024); ++fd) ::close(static_cast<int>(fd));
}

void Endings_Hold() {
  sigset_t endings;
  sigemptyset(&endings);
  for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) sigaddset(&endings, signal);
  // Before any thread starts, so every thread holds them back too.
  if (::sigprocmask(SIG_BLOCK, &endings, nullptr) != 0) std::perror("flashrun: sigprocmask");
}

void Package_Process_Prepare() {
  ::setsid();
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace flashrun
