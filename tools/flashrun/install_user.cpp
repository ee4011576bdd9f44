#include <filesystem>
#include <unistd.h>

#include "tools/flashrun/install.h"

namespace fs = std::filesystem;

namespace flashrun {
namespace {

bool Inside(const fs::path& path, const fs::path& folder) {
  fs::path rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

}  // namespace

Outcome Install_As_User(const Package_Call& call, const std::string& work,
                        const std::optional<Optical_Drive>& drive) {
  // Only packages the agent placed under update/ are run: a catalogue entry cannot
  // point the installer at any other program on the machine.
  std::error_code ec;
  fs::path package = fs::canonical(call.package, ec);
  fs::path updates = fs::weakly_canonical(fs::path(work) / "update", ec);
  if (package.empty() || !Inside(package, updates))
    return Fail(kOutsideUpdate, "package outside " + updates.string() + ": " + call.package);
  // A downloaded package carries no execute bit; the agent has checked its size and digest.
  if (::access(package.c_str(), X_OK) != 0) {
    fs::permissions(package, fs::perms::owner_exec, fs::perm_options::add, ec);
    if (ec || ::access(package.c_str(), X_OK) != 0)
      return Fail(kNotExecutable, "package cannot be made executable: " + package.string());
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  Drive_Environment_Set(env, drive);
  return Package_Run(package.string(), call.args, package.parent_path().string(), env);
}

}  // namespace flashrun
