#include "platform/folders.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace quelta::platform {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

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
  std::string dir = r.empty() ? "/tmp/quelta-" + std::to_string(getuid())
                              : Without_Trailing_Slash(r) + "/quelta";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  return dir;
}

std::string Autostart_Folder() { return Config_Home() + "/autostart"; }

}  // namespace quelta::platform
