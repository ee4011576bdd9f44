#include "tools/flashrun/private_copy.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/safe_files.h"
#include "tools/flashrun/fd.h"

namespace flashrun {
namespace {

// Under /var/lib, on the system's own file system: /var/tmp and /tmp are often mounted
// without the right to run programs, and a copy there could not be started.
constexpr const char* kBase = "/var/lib/quelta";
// flashrun.<process id>.<six random characters>
constexpr const char* kFolderStart = "flashrun.";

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

Outcome Differs(uint64_t holds, uint64_t expected) {
  return Fail(kCopyDiffers, "the package holds " + std::to_string(holds) + " bytes, the record says " +
                                std::to_string(expected));
}

// The process id a private folder's name carries; 0 when the name is none of ours.
pid_t Maker_Of(const std::string& name) {
  if (name.rfind(kFolderStart, 0) != 0) return 0;
  const char* first = name.data() + std::char_traits<char>::length(kFolderStart);
  const char* last = name.data() + name.size();
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(first, last, pid);
  if (ec != std::errc() || end == first || end == last || *end != '.' || pid <= 0) return 0;
  return pid;
}

}  // namespace

Private_Copy::~Private_Copy() {
  if (folder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

Outcome Private_Copy::Make(int fd, const std::string& name, const Expected& expected) {
  // Before a byte is copied: a package of another size, a sparse file of many gigabytes
  // above all, must not fill the system's disk first.
  struct stat package {};
  if (::fstat(fd, &package) != 0) return No_Copy("the package", errno);
  if (static_cast<uint64_t>(package.st_size) != expected.size)
    return Differs(static_cast<uint64_t>(package.st_size), expected.size);

  if (!Base_Ready()) return No_Copy(kBase, errno);
  std::string pattern = std::string(kBase) + "/" + kFolderStart + std::to_string(::getpid()) + ".XXXXXX";
  if (!::mkdtemp(pattern.data())) return No_Copy(pattern, errno);
  folder_ = pattern;
  file_ = folder_ + "/" + name;
  Fd out(::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!out) return No_Copy(file_, errno);

  QCryptographicHash hash(QCryptographicHash::Sha256);
  std::vector<char> buffer(1 << 16);
  uint64_t copied = 0;
  while (copied < expected.size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), expected.size - copied));
    ssize_t n = ::read(fd, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return No_Copy("reading the package", errno);
    if (n == 0) break;
    if (!quelta::platform::Write_All(out.Get(), buffer.data(), static_cast<size_t>(n)))
      return No_Copy(file_, errno);
    hash.addData(QByteArrayView(buffer.data(), n));
    copied += static_cast<uint64_t>(n);
  }
  // One byte more than the record's size: the package grew meanwhile, and is not the record's.
  ssize_t more = 0;
  do more = ::read(fd, buffer.data(), 1);
  while (more < 0 && errno == EINTR);
  if (more < 0) return No_Copy("reading the package", errno);
  if (more > 0) return Fail(kCopyDiffers, "the package grew beyond the record's size while it was copied");

  struct stat st {};
  if (::fchmod(out.Get(), 0700) != 0 || ::fstat(out.Get(), &st) != 0) return No_Copy(file_, errno);
  // Closed before the run: a program still open for writing cannot be started.
  if (!out.Close()) return No_Copy(file_, errno);

  const auto copy_size = static_cast<uint64_t>(st.st_size);
  if (copy_size != copied || copy_size != expected.size) return Differs(copy_size, expected.size);
  if (hash.result().toHex().toStdString() != expected.sha256)
    return Fail(kCopyDiffers, "the copy's SHA-256 is not the record's");
  return Go_On();
}

void Private_Copies_Left_Remove() {
  if (!Base_Ready()) return;
  std::vector<std::filesystem::path> left;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(kBase, ec)) {
    const pid_t maker = Maker_Of(entry.path().filename().string());
    if (maker == 0 || maker == ::getpid()) continue;
    // A process that lives, or a new one under the same number, keeps the folder for a later run.
    if (::kill(maker, 0) == 0 || errno != ESRCH) continue;
    std::error_code kind;
    if (entry.symlink_status(kind).type() == std::filesystem::file_type::directory)
      left.push_back(entry.path());
  }
  for (const auto& folder : left) {
    std::error_code removed;
    std::filesystem::remove_all(folder, removed);
    if (removed)
      std::fprintf(stderr, "flashrun: cannot remove %s: %s\n", folder.c_str(), removed.message().c_str());
  }
}

}  // namespace flashrun
