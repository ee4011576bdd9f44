/*
 * Loads the release public keys from the file named quelta::kReleaseKeysName in the folder that
 * /proc/self/exe names. The folder and then the file are opened without following a final link.
 * Each is accepted only when root owns it and neither group nor others may write it, and the file
 * must also be regular. At most kKeysTextLimit bytes go to Public_Keys_Parse, and every failure
 * prints a reason and gives an empty list.
 */
#include "tools/flashrun/release_keys.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/release_signature.h"
#include "platform/safe_files.h"
#include "tools/flashrun/fd.h"

namespace flashrun {
namespace {

// Two keys of 44 characters a line; a longer file holds nothing more we read.
constexpr size_t kKeysTextLimit = 4096;

// Prints why and returns an empty list, which every failing path returns.
std::vector<quelta::Public_Key> None(const std::string& why) {
  std::fprintf(stderr, "flashrun: no release key installed: %s\n", why.c_str());
  return {};
}

// Owner root and no group or other write bit.
bool Root_Only(const struct stat& st) { return st.st_uid == 0 && !(st.st_mode & (S_IWGRP | S_IWOTH)); }

}  // namespace

std::vector<quelta::Public_Key> Release_Keys_Read() {
  std::array<char, PATH_MAX> exe{};
  // readlink does not end the text with a NUL; its length comes from the return value, and one
  // byte of room is left unused.
  const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (length <= 0) return None("/proc/self/exe: " + quelta::platform::Error_Text(errno));
  std::string folder(exe.data(), static_cast<size_t>(length));
  // A program replaced while it runs: its folder no longer says anything of it.
  if (folder.find(" (deleted)") != std::string::npos || folder.front() != '/')
    return None("flashrun's own file is gone");
  // "/x/flashrun" becomes "/x". A program at the root leaves "", which becomes "/".
  folder.erase(folder.rfind('/'));
  if (folder.empty()) folder = "/";

  // O_NOFOLLOW covers only the last name of the path.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!dir || ::fstat(dir.Get(), &st) != 0) return None(folder + ": " + quelta::platform::Error_Text(errno));
  if (!Root_Only(st)) return None(folder + " is not root's alone");
  const std::string path = folder + "/" + quelta::kReleaseKeysName;
  // Opened relative to the checked folder descriptor, so the file lies in the folder whose status
  // was checked.
  Fd file(::openat(dir.Get(), quelta::kReleaseKeysName,
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file || ::fstat(file.Get(), &st) != 0) return None(path + ": " + quelta::platform::Error_Text(errno));
  if (!S_ISREG(st.st_mode) || !Root_Only(st)) return None(path + " is not root's alone");

  // Anything beyond kKeysTextLimit bytes is left unread.
  std::string text(kKeysTextLimit, '\0');
  size_t filled = 0;
  // Reads until the buffer is full or the file ends, and retries after EINTR.
  while (filled < text.size()) {
    const ssize_t n = ::read(file.Get(), text.data() + filled, text.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return None(path + ": " + quelta::platform::Error_Text(errno));
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  text.resize(filled);
  auto keys = quelta::Public_Keys_Parse(text, quelta::kReleaseKeysHeld);
  // A file that parses to no key counts as none installed.
  if (keys.empty()) return None(path + " holds no key");
  return keys;
}

}  // namespace flashrun
