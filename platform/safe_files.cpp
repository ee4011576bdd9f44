/*
 * Wraps POSIX calls so that paths are opened, created and replaced without following a symbolic
 * link at their last component, using lstat and O_NOFOLLOW. File_Place copies through a temporary
 * file beside the target and renames it into place, reporting failures with Error_Text.
 * Write_Fault_Of sorts errno values into the kinds a user is told about.
 */
#include "platform/safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quelta::platform {

bool Is_Symlink(const std::string& path) {
  struct stat st {};
  // lstat reports on the link itself; a missing path gives false.
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int File_Open_No_Follow(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the last component is a link. The 0644 mode, less the
  // umask, applies only to a newly created file.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool Folder_Make_No_Follow(const std::string& path, bool& removed_link) {
  removed_link = false;
  if (Is_Symlink(path)) {
    // Only the link is unlinked, never its target.
    if (::unlink(path.c_str()) != 0) return false;
    removed_link = true;
  }
  // An existing entry (EEXIST) is accepted here and checked by the lstat below.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  // Something other than a folder stands there, and ENOTDIR is left in errno for the caller.
  errno = ENOTDIR;
  return false;
}

Write_Fault Write_Fault_Of(int error) {
  // Unlisted values, 0 included, fall to Other.
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return Write_Fault::Denied;
    case EISDIR:
    case ENOTDIR:
    case EEXIST:
    case ENOTEMPTY: return Write_Fault::In_The_Way;
    case ENOSPC:
    case EDQUOT: return Write_Fault::Full;
    default: return Write_Fault::Other;
  }
}

std::string Error_Text(int error) { return std::strerror(error); }

namespace {

// Writes all count bytes or fails.

}  // namespace

bool Write_All(int fd, const char* data, size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes also counts as a failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool File_Place(const std::string& from, const std::string& to, std::string& why, int& error_out) {
  const size_t slash = to.rfind('/');
  // A target of "/d/app" gives "/d/.app.placing". With no slash, rfind returns npos, npos + 1
  // wraps to 0, and the result is ".app.placing" in the current folder.
  const std::string temp = to.substr(0, slash + 1) + "." + to.substr(slash + 1) + ".placing";
  auto fail = [&](const std::string& what, int error) {
    error_out = error;
    why = what + ": " + Error_Text(error);
    return false;
  };
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return fail("cannot read " + from, errno);
  ::unlink(temp.c_str());
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return fail("cannot write " + temp, error);
  }
  char buffer[64 * 1024];
  bool ok = true, first = true, program = false;
  int error = 0;
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      error = errno;
      break;
    }
    if (n == 0) break;
    // Only the first read decides: a program starts with "\x7fELF" or "#!". A first read shorter
    // than the prefix counts as not a program.
    if (first) {
      program = (n >= 4 && std::memcmp(buffer,
                                       "\x7f"
                                       "ELF",
                                       4) == 0) ||
                (n >= 2 && std::memcmp(buffer, "#!", 2) == 0);
      first = false;
    }
    if (!Write_All(out, buffer, static_cast<size_t>(n))) {
      ok = false;
      // A zero-byte write leaves errno unset, so EIO is reported instead.
      error = errno ? errno : EIO;
      break;
    }
  }
  ::close(in);
  struct stat old {};
  // Only a regular file already at to lends its mode; a link or other entry there does not count.
  // A new file gets 0755 for a program and 0644 otherwise.
  const mode_t mode = ::lstat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777)
                      : program                                              ? 0755
                                                                             : 0644;
  // Skipped after a copy error so that the first error is kept. The mode is set and the data
  // synced before the rename.
  if (ok && (::fchmod(out, mode) != 0 || ::fsync(out) != 0)) {
    ok = false;
    error = errno;
  }
  if (::close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temp.c_str(), to.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  // Any failure removes the temporary, leaving to as it was.
  if (!ok) {
    ::unlink(temp.c_str());
    return fail("cannot place " + to, error);
  }
  return true;
}

}  // namespace quelta::platform
