#include "platform/folders.h"
#include "platform/text.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quelta::platform {
namespace {

std::string Without_Trailing_Slash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string With_Trailing_Slash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

std::string Home() {
  std::string h = Env("HOME");
  return h.empty() ? std::string("/tmp") : h;
}

std::string Config_Home() {
  std::string c = Env("XDG_CONFIG_HOME");
  return c.empty() ? Home() + "/.config" : Without_Trailing_Slash(c);
}

std::string Data_Home() {
  std::string d = Env("XDG_DATA_HOME");
  return d.empty() ? Home() + "/.local/share" : Without_Trailing_Slash(d);
}

}  // namespace

std::string Windows_Folder() {
  std::string w = Env("QUELTA_WINDIR");
  return w.empty() ? Config_Home() + "/quelta" : Without_Trailing_Slash(w);
}

std::string System_Folder() {
  std::string s = Env("QUELTA_SYSDIR");
  return s.empty() ? Windows_Folder() + "/system" : Without_Trailing_Slash(s);
}

std::string Drive_Root() {
  std::string r = Env("QUELTA_DRIVE_ROOT");
  return r.empty() ? Data_Home() + "/quelta/drive/" : With_Trailing_Slash(r);
}

std::string Program_Folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return With_Trailing_Slash(std::filesystem::current_path(ec).string());
  return With_Trailing_Slash(exe.parent_path().string());
}

std::string Runtime_Folder() {
  std::string r = Env("XDG_RUNTIME_DIR");
  std::string dir =
      r.empty() ? "/tmp/quelta-" + std::to_string(getuid()) : Without_Trailing_Slash(r) + "/quelta";
  ::mkdir(dir.c_str(), 0700);
  // Locks and sockets decide which copy runs and who may close it: the folder must be
  // ours alone, never one another user prepared in a shared place.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {};
  return dir;
}

std::string Autostart_Folder() { return Config_Home() + "/autostart"; }

std::string User_Data_Folder() { return Data_Home() + "/quelta/"; }

bool Folder_Is_Own(const std::string& folder) {
  // /usr belongs to the package manager, even to root, who owns it: nothing of a user's
  // state goes there, and nothing placed there is replaced behind the packages' back.
  if (folder == "/usr" || folder.rfind("/usr/", 0) == 0) return false;
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace quelta::platform
