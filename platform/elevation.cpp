#include "platform/elevation.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quelta::platform {
namespace {

// Owned by the user, or writable by the user: a file of that kind must never run as root.
bool User_Can_Change(uid_t uid, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (st.st_uid == uid) return true;
  if (st.st_mode & S_IWOTH) return true;
  return uid == ::geteuid() && ::access(path.c_str(), W_OK) == 0;
}

}  // namespace

Installer_Rights Installer_Rights_For(uid_t uid, const std::string& installer) {
  if (uid == 0) return Installer_Rights::Root;
  const std::string folder = std::filesystem::path(installer).parent_path().string();
  if (User_Can_Change(uid, folder) || User_Can_Change(uid, installer)) return Installer_Rights::User_Only;
  return Installer_Rights::Elevated;
}

Installer_Rights Installer_Rights_Of(const std::string& installer) {
  return Installer_Rights_For(::geteuid(), installer);
}

std::vector<std::string> Elevate_Command() {
  const char* command = std::getenv("QUELTA_ELEVATE_COMMAND");
  if (command && *command) return {command};
  return {"pkexec", "--disable-internal-agent"};
}

}  // namespace quelta::platform
