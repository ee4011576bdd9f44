// The copy of the package that runs as root: in a folder of its own under /var/lib/quelta that
// only root can reach, so nothing the caller or anyone else does after the check reaches it.
#pragma once
#include <cstdint>
#include <string>

#include "tools/flashrun/outcome.h"

namespace flashrun {

// What the copy must hold: the signed record's size and SHA-256 (lower case).
struct Expected {
  uint64_t size = 0;
  std::string sha256;
};

class Private_Copy {
 public:
  Private_Copy() = default;
  // The copy and its folder go, with whatever the package left there.
  ~Private_Copy();
  Private_Copy(const Private_Copy&) = delete;
  Private_Copy& operator=(const Private_Copy&) = delete;

  // Copies what fd reads into a new private folder as name, executable by root alone.
  // kCopyDiffers, with nothing made, when the package as opened is not of the expected size,
  // and when the copy's size or digest is not the expected one: never more than the expected
  // size is copied. kNoCopy when the folder or the copy cannot be made.
  Outcome Make(int fd, const std::string& name, const Expected& expected);

  const std::string& Folder() const { return folder_; }
  const std::string& File() const { return file_; }

 private:
  std::string folder_;
  std::string file_;
};

// Removes the private folders that runs of flashrun left behind when they were killed: the
// folder's name carries the process id of the run that made it, and a folder whose process is
// gone is nobody's any more.
void Private_Copies_Left_Remove();

}  // namespace flashrun
