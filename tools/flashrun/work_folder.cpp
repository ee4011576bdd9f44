/*
 * Opens the caller's work folder for root. The open runs with the caller's rights, so root's own
 * access grants nothing. The folder is kept only when fstat on the opened descriptor shows the
 * caller as its owner.
 */
#include "tools/flashrun/work_folder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/safe_files.h"

namespace flashrun {
namespace {

bool Refused(const std::string& work, const std::string& why) {
  std::fprintf(stderr, "flashrun: work folder %s refused: %s\n", work.c_str(), why.c_str());
  return false;
}

}  // namespace

bool Work_Open(const std::string& work, const Caller& caller, Fd& folder) {
  Fd opened;
  struct stat st {};
  {
    As_Caller rights(caller);
    if (!rights.Held()) return Refused(work, "the caller's rights cannot be taken");
    opened = Fd(::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Not reached and not there read the same to the caller.
    if (!opened)
      return Refused(
          work, errno == EACCES ? quelta::platform::Error_Text(ENOENT) : quelta::platform::Error_Text(errno));
  }
  // The owner is read from the descriptor already opened, not from the path, so it is the opened
  // folder itself that is checked.
  if (::fstat(opened.Get(), &st) != 0) return Refused(work, quelta::platform::Error_Text(errno));
  if (st.st_uid != caller.uid) return Refused(work, "it is not the caller's own");
  folder = std::move(opened);
  return true;
}

}  // namespace flashrun
