#include "tools/flashrun/private_copy.h"

#include <QCryptographicHash>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

#include "platform/safe_files.h"
#include "tools/flashrun/fd.h"

namespace flashrun {
namespace {

// Under /var/lib, on the system's own file system: /var/tmp and /tmp are often mounted
// without the right to run programs, and a copy there could not be started.
constexpr const char* kBase = "/var/lib/quelta";
constexpr const char* kFolderPattern = "/var/lib/quelta/flashrun.XXXXXX";

// The base folder, made when missing: a real folder of root's that nobody else may write.
bool Base_Ready() {
  if (::mkdir(kBase, 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(kBase, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH))) {
    errno = EPERM;
    return false;
  }
  return true;
}

Outcome No_Copy(const std::string& what, int error) {
  return Fail(kNoCopy, "no private copy: " + what + ": " + quelta::platform::Error_Text(error));
}

}  // namespace

Private_Copy::~Private_Copy() {
  if (folder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

Outcome Private_Copy::Make(int fd, const std::string& name, const Expected& expected) {
  if (!Base_Ready()) return No_Copy(kBase, errno);
  std::string pattern = kFolderPattern;
  if (!::mkdtemp(pattern.data())) return No_Copy(kFolderPattern, errno);
  folder_ = pattern;
  file_ = folder_ + "/" + name;
  Fd out(::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!out) return No_Copy(file_, errno);

  QCryptographicHash hash(QCryptographicHash::Sha256);
  std::vector<char> buffer(1 << 16);
  uint64_t copied = 0;
  // A package still growing would never end: the reading stops once it passes the size.
  while (copied <= expected.size) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return No_Copy("reading the package", errno);
    if (n == 0) break;
    if (!quelta::platform::Write_All(out.Get(), buffer.data(), static_cast<size_t>(n)))
      return No_Copy(file_, errno);
    hash.addData(QByteArrayView(buffer.data(), n));
    copied += static_cast<uint64_t>(n);
  }
  struct stat st {};
  if (::fchmod(out.Get(), 0700) != 0 || ::fstat(out.Get(), &st) != 0) return No_Copy(file_, errno);
  // Closed before the run: a program still open for writing cannot be started.
  if (!out.Close()) return No_Copy(file_, errno);

  const auto copy_size = static_cast<uint64_t>(st.st_size);
  if (copy_size != copied || copy_size != expected.size)
    return Fail(kCopyDiffers, "the copy holds " + std::to_string(copy_size) + " bytes, the package " +
                                  std::to_string(expected.size));
  if (expected.catalogue && copy_size != *expected.catalogue)
    return Fail(kCopyDiffers, "the copy holds " + std::to_string(copy_size) + " bytes, the catalogue says " +
                                  std::to_string(*expected.catalogue));
  if (!expected.sha256.empty() && hash.result().toHex().toStdString() != expected.sha256)
    return Fail(kCopyDiffers, "the copy's SHA-256 is not the catalogue's");
  return Go_On();
}

}  // namespace flashrun
