/*
 * Opens the package as root, but with the caller's rights. It walks down from the already opened
 * work folder through update/ and the package folder with openat and O_NOFOLLOW, so no step can be
 * sent elsewhere by a link. Package_Steps first checks the path's shape and yields the three
 * names. Package_Open then opens each one in turn, applies Owner_Check to each, and hands back the
 * open file with its stat. Open_Failed reports any error that only shows absence or lack of access
 * as kNotFound.
 */
#include "tools/flashrun/package_open.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <optional>

#include "platform/safe_files.h"

namespace flashrun {
namespace {

using Steps = std::array<std::string, 3>;

// "update", the package folder and the file, when package is exactly <work>/update/<folder>/<file>.
std::optional<Steps> Package_Steps(const std::string& work, const std::string& package) {
  // An empty work folder matches no package.
  if (work.empty()) return std::nullopt;
  const std::string prefix = work.back() == '/' ? work : work + "/";
  // The package must start with work plus "/".
  if (package.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  Steps steps;
  size_t count = 0;
  size_t start = prefix.size();
  // For work "/w" and "/w/update/f/p", the names are "update", "f" and "p". After the last name,
  // start is size + 1 and the loop ends.
  while (start <= package.size()) {
    size_t end = package.find('/', start);
    if (end == std::string::npos) end = package.size();
    std::string name = package.substr(start, end - start);
    // Refuses an empty name, so "/w/update//p" and a trailing "/" fail. A fourth name also fails
    // before it could overflow the array.
    if (name.empty() || name == "." || name == ".." || count == steps.size()) return std::nullopt;
    steps[count++] = name;
    start = end + 1;
  }
  if (count != steps.size() || steps[0] != "update") return std::nullopt;
  return steps;
}

// What the caller may not reach answers as what is not there, in its code and its words.
Outcome Open_Failed(const std::string& what, int error) {
  // ENOENT and EACCES give the same code and text, so the message does not show whether something
  // the caller cannot reach exists.
  if (error == ENOENT || error == EACCES)
    return Fail(kNotFound, what + ": " + quelta::platform::Error_Text(ENOENT));
  return Fail(kRefused, what + ": " + quelta::platform::Error_Text(error));
}

// Nobody but root and the caller may change what lies here.
Outcome Owner_Check(const std::string& what, const struct stat& st, uid_t caller) {
  // The owner must be root or the caller.
  if (st.st_uid != 0 && st.st_uid != caller)
    return Fail(kRefused, what + " belongs to user " + std::to_string(st.st_uid));
  // Any group or other write bit is refused.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return Fail(kRefused, what + " is writable by others");
  return Go_On();
}

}  // namespace

Outcome Package_Open(int work_folder, const std::string& work, const std::string& package,
                     const Caller& caller, Fd& fd, struct stat& st) {
  const auto steps = Package_Steps(work, package);
  if (!steps)
    return Fail(kOutsideUpdate, "package not directly in a folder of " + work + "/update: " + package);

  As_Caller rights(caller);
  // When the caller's rights cannot be taken, nothing is opened and the result reads as not found.
  if (!rights.Held()) return Fail(kNotFound, "the caller's rights cannot be taken");
  Fd folder;
  int at = work_folder;
  std::string path = work;
  // Runs only for the two folders (i = 0, 1); the file is opened after the loop.
  for (size_t i = 0; i + 1 < steps->size(); ++i) {
    path += "/" + (*steps)[i];
    // O_NOFOLLOW makes a link here fail with ELOOP, which Open_Failed reports as kRefused.
    Fd next(::openat(at, (*steps)[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return Open_Failed(path, errno);
    if (::fstat(next.Get(), &st) != 0) return Open_Failed(path, errno);
    if (auto check = Owner_Check(path, st, caller.uid); !check.ok) return check;
    // Moved into folder so the descriptor used as at stays open for the next openat.
    folder = std::move(next);
    at = folder.Get();
  }
  // Non-blocking, so a pipe put in its place cannot hold the open up.
  Fd file(::openat(at, steps->back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return Open_Failed(package, errno);
  if (::fstat(file.Get(), &st) != 0) return Open_Failed(package, errno);
  // The type is checked on what was actually opened, after the open.
  if (!S_ISREG(st.st_mode)) return Fail(kRefused, "package is not a regular file: " + package);
  if (auto check = Owner_Check(package, st, caller.uid); !check.ok) return check;
  // fd is set only on success. After a failure, st may hold a folder's status.
  fd = std::move(file);
  return Go_On();
}

}  // namespace flashrun
