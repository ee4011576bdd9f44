#include <QProcessEnvironment>
#include <filesystem>

#include "tools/flashrun/install.h"
#include "tools/flashrun/package_open.h"
#include "tools/flashrun/private_copy.h"

namespace flashrun {
namespace {

// All a package run as root gets: nothing the caller set can steer it.
QProcessEnvironment Root_Environment() {
  QProcessEnvironment env;
  env.insert("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
  env.insert("HOME", "/root");
  env.insert("LANG", "C.UTF-8");
  return env;
}

}  // namespace

Outcome Install_As_Root(const Package_Call& call, const std::string& work, const Options& options,
                        const Caller& caller) {
  Fd package;
  struct stat st {};
  if (auto opened = Package_Open(work, call.package, caller.uid, package, st); !opened.ok) return opened;
  // The copy is what runs: the package itself may still change after this point.
  Private_Copy copy;
  const Expected expected{static_cast<uint64_t>(st.st_size), options.size, options.sha256};
  const std::string name = std::filesystem::path(call.package).filename().string();
  if (auto made = copy.Make(package.Get(), name, expected); !made.ok) return made;
  package.Close();
  return Package_Run(copy.File(), call.args, copy.Folder(), Root_Environment());
}

}  // namespace flashrun
