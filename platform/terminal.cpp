#include "platform/terminal.h"

#include <fcntl.h>
#include <unistd.h>

namespace quelta::platform {

bool Stdout_Is_Terminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool Stdin_Is_Terminal() {
  // A background job's terminal is not its to ask on: a password prompt there would stop it.
  return ::isatty(STDIN_FILENO) == 1 && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

std::FILE* Stdout_Set_Aside() {
  std::fflush(stdout);
  const int kept = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (kept < 0) return stdout;
  std::FILE* out = ::fdopen(kept, "w");
  if (!out) {
    ::close(kept);
    return stdout;
  }
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::fclose(out);
    return stdout;
  }
  return out;
}

}  // namespace quelta::platform
