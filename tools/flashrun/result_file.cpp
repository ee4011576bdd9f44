/*
 * Writes the result lines into the work folder. Result_Text formats the outcome.
 * Result_Write_As_Root, holding the caller's rights, makes a fresh temporary file beside the
 * result name, writes and syncs it, then renames it over queltafwup.txt. If a step fails, the
 * temporary file is removed and the reason goes to standard error.
 */
#include "tools/flashrun/result_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/safe_files.h"
#include "tools/flashrun/fd.h"

namespace flashrun {
namespace {

// Returns false so callers can return its result directly.
bool Failed(const std::string& what, int error) {
  std::fprintf(stderr, "flashrun: cannot write %s: %s\n", what.c_str(),
               quelta::platform::Error_Text(error).c_str());
  return false;
}

// A new file beside the result file, under a name nothing stands at yet.
Fd Temporary_Make(int folder, std::string& name) {
  // Tries names like queltafwup.txt.<pid>.0 up to .99. Only EEXIST moves on to the next name; any
  // other error returns the invalid fd with errno set.
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = std::string(kResultFile) + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
    Fd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd || errno != EEXIST) return fd;
  }
  return Fd();
}

bool Write_Flushed(int fd, const std::string& text) {
  // fchmod sets 0644 exactly, since the mode given to open is reduced by the umask.
  return quelta::platform::Write_All(fd, text.data(), text.size()) && ::fchmod(fd, 0644) == 0 &&
         ::fsync(fd) == 0;
}

}  // namespace

// {false, 1002} gives "STATUS=NG\r\nERRORCODE=1002\r\n".
std::string Result_Text(const Outcome& outcome) {
  return std::string("STATUS=") + (outcome.ok ? "OK" : "NG") + "\r\n" +
         "ERRORCODE=" + std::to_string(outcome.code) + "\r\n";
}

bool Result_Write_As_Root(int work_folder, const std::string& work, const std::string& text,
                          const Caller& caller) {
  As_Caller rights(caller);
  if (!rights.Held()) return Failed(work + "/" + kResultFile, EPERM);
  std::string name;
  Fd file = Temporary_Make(work_folder, name);
  if (!file) return Failed(work + "/" + kResultFile, errno);
  // Close is checked because a write error can first show when the file is closed.
  const bool written = Write_Flushed(file.Get(), text) && file.Close();
  // Both names are in the same folder, so renameat replaces whatever stands at kResultFile in one
  // step.
  if (written && ::renameat(work_folder, name.c_str(), work_folder, kResultFile) == 0) return true;
  // errno is saved before unlinkat can change it.
  const int error = errno;
  ::unlinkat(work_folder, name.c_str(), 0);
  return Failed(work + "/" + kResultFile, error);
}

}  // namespace flashrun
