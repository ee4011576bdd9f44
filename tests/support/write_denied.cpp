/*
 * Keeps a path unwritable while the guard lives and undoes this in the destructor. As root it sets
 * chattr's immutable mark, and otherwise it narrows the permission bits. After that, a real write
 * probe decides held_.
 */
#include "tests/support/write_denied.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace quelta::test {
namespace {

bool Mark(const std::string& path, bool on) {
  // Runs chattr with the path in single quotes and drops its error output; only exit status 0
  // counts as done.
  return std::system(("chattr " + std::string(on ? "+i" : "-i") + " '" + path + "' 2>/dev/null").c_str()) ==
         0;
}

// True when a write goes through: a new file in the folder, or the file opened for writing.
bool Writable(const std::string& path, bool folder) {
  const std::string target = folder ? path + "/.write-probe" : path;
  // A folder is probed by creating a file in it, which is unlinked afterwards; a file is only
  // opened for writing, without creating or truncating it.
  const int fd = ::open(target.c_str(), O_WRONLY | (folder ? O_CREAT : 0), 0644);
  if (fd < 0) return false;
  ::close(fd);
  if (folder) ::unlink(target.c_str());
  return true;
}

}  // namespace

Write_Denied::Write_Denied(std::string path) : path_(std::move(path)) {
  root_ = ::geteuid() == 0;
  folder_ = fs::is_directory(path_);
  if (root_) {
    // When the mark cannot be set, held_ stays false and the destructor still tries to clear it.
    if (!Mark(path_, true)) return;
  } else {
    fs::permissions(path_, folder_ ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_read);
  }
  held_ = !Writable(path_, folder_);
}

Write_Denied::~Write_Denied() {
  // Restores owner rights (rwx for a folder, rw for a file), not whatever mode the path had
  // before.
  if (root_)
    Mark(path_, false);
  else
    fs::permissions(path_, folder_ ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace quelta::test
