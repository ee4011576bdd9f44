#include "tools/flashrun/result_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/safe_files.h"
#include "tools/flashrun/fd.h"

namespace flashrun {
namespace {

bool Failed(const std::string& what, int error) {
  std::fprintf(stderr, "flashrun: cannot write %s: %s\n", what.c_str(),
               quelta::platform::Error_Text(error).c_str());
  return false;
}

// A new file beside the result file, under a name nothing stands at yet.
Fd Temporary_Make(int folder, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = std::string(kResultFile) + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
    Fd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd || errno != EEXIST) return fd;
  }
  return Fd();
}

bool Write_Owned(int fd, const std::string& text, const Caller& caller) {
  ssize_t n = ::write(fd, text.data(), text.size());
  return n == static_cast<ssize_t>(text.size()) && ::fchmod(fd, 0644) == 0 &&
         ::fchown(fd, caller.uid, caller.gid) == 0 && ::fsync(fd) == 0;
}

}  // namespace

std::string Result_Text(const Outcome& outcome) {
  return std::string("STATUS=") + (outcome.ok ? "OK" : "NG") + "\r\n" +
         "ERRORCODE=" + std::to_string(outcome.code) + "\r\n";
}

bool Result_Write_As_Root(const std::string& work, const std::string& text, const Caller& caller) {
  Fd folder(::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return Failed(work, errno);
  std::string name;
  Fd file = Temporary_Make(folder.Get(), name);
  if (!file) return Failed(work + "/" + kResultFile, errno);
  const bool written = Write_Owned(file.Get(), text, caller) && file.Close();
  if (written && ::renameat(folder.Get(), name.c_str(), folder.Get(), kResultFile) == 0) return true;
  const int error = errno;
  ::unlinkat(folder.Get(), name.c_str(), 0);
  return Failed(work + "/" + kResultFile, error);
}

}  // namespace flashrun
