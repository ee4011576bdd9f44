// The copy of the package that runs as root: in a folder of its own under /var/lib/quelta that
// only root can reach, so nothing the caller or anyone else does after the check reaches it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "tools/flashrun/outcome.h"

namespace flashrun {

// What the copy must hold.
struct Expected {
  uint64_t size = 0;                  // the size of the opened package
  std::optional<uint64_t> catalogue;  // the catalogue's size, when given
  std::string sha256;                 // the catalogue's digest in lower case; empty: not checked
};

class Private_Copy {
 public:
  Private_Copy() = default;
  // The copy and its folder go, with whatever the package left there.
  ~Private_Copy();
  Private_Copy(const Private_Copy&) = delete;
  Private_Copy& operator=(const Private_Copy&) = delete;

  // Copies what fd reads into a new private folder as name, executable by root alone.
  // kNoCopy when the folder or the copy cannot be made; kCopyDiffers when the copy's size
  // or digest is not the expected one.
  Outcome Make(int fd, const std::string& name, const Expected& expected);

  const std::string& Folder() const { return folder_; }
  const std::string& File() const { return file_; }

 private:
  std::string folder_;
  std::string file_;
};

}  // namespace flashrun
