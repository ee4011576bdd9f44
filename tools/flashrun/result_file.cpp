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

// owner: the caller, or nobody (the file stays root's).
bool Write_Owned(int fd, const std::string& text, const Caller* owner) {
  ssize_t n = ::write(fd, text.data(), text.size());
  return n == static_cast<ssize_t>(text.size()) && ::fchmod(fd, 0644) == 0 &&
         (!owner || ::fchown(fd, owner->uid, owner->gid) == 0) && ::fsync(fd) == 0;
}

}  // namespace

std::string Result_Text(const Outcome& outcome) {
  return std::string("STATUS=") + (outcome.ok ? "OK" : "NG") + "\r\n" +
         "ERRORCODE=" + std::to_string(outcome.code) + "\r\n";
}

bool Result_Write_As_Root(const std::string& work, const std::string& text, const Caller& caller) {
  Fd folder(::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return Failed(work, errno);
  // The file goes to the caller only in the caller's own folder: elsewhere a file of the
  // caller's would be planted where the caller may not write.
  struct stat st {};
  if (::fstat(folder.Get(), &st) != 0) return Failed(work, errno);
  const Caller* owner = st.st_uid == caller.uid ? &caller : nullptr;
  std::string name;
  Fd file = Temporary_Make(folder.Get(), name);
  if (!file) return Failed(work + "/" + kResultFile, errno);
  const bool written = Write_Owned(file.Get(), text, owner) && file.Close();
  if (written && ::renameat(folder.Get(), name.c_str(), folder.Get(), kResultFile) == 0) return true;
  const int error = errno;
  ::unlinkat(folder.Get(), name.c_str(), 0);
  return Failed(work + "/" + kResultFile, error);
}

}  // namespace flashrun
