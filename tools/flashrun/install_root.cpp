#include <QProcessEnvironment>
#include <filesystem>

#include "tools/flashrun/install.h"
#include "tools/flashrun/package_open.h"
#include "tools/flashrun/private_copy.h"

namespace flashrun {
namespace {

// All a package run as root gets: nothing the caller set can steer it, and the drive as
// flashrun read it.
QProcessEnvironment Root_Environment(const Optical_Drive& drive) {
  QProcessEnvironment env;
  env.insert("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
  env.insert("HOME", "/root");
  env.insert("LANG", "C.UTF-8");
  Drive_Environment_Set(env, drive);
  return env;
}

}  // namespace

Outcome Install_As_Root(const Record_Run& run, const std::string& drive_path, int work_folder,
                        const std::string& work, const Caller& caller) {
  Fd package;
  struct stat st {};
  if (auto opened = Package_Open(work_folder, work, run.call.package, caller, package, st); !opened.ok)
    return opened;
  // The copy is what runs: the package itself may still change after this point.
  Private_Copy copy;
  const std::string name = std::filesystem::path(run.call.package).filename().string();
  if (auto made = copy.Make(package.Get(), name, Expected{run.size, run.sha256}); !made.ok) return made;
  package.Close();
  std::optional<Optical_Drive> drive;
  if (auto read = Drive_Read_As_Root(drive_path, run.model, caller.uid == 0, drive); !read.ok) return read;
  return Package_Run(copy.File(), run.call.args, copy.Folder(), Root_Environment(*drive), true);
}

}  // namespace flashrun
