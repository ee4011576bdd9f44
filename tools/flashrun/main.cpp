// flashrun: the firmware installer. Runs the package named by the parameter text and
// writes the outcome to queltafwup.txt in the work folder (--work, else its working
// directory). Run as root, it trusts nothing the calling user can change.
// See README.md for the call, the result file and the error codes.
#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/profile.h"
#include "tools/flashrun/caller.h"
#include "tools/flashrun/install.h"
#include "tools/flashrun/options.h"
#include "tools/flashrun/result_file.h"

using namespace flashrun;

namespace {

// caller: set when run as root.
Outcome Install(const Options& options, const std::string& work, const std::optional<Caller>& caller) {
  if (!options.malformed.empty()) return Fail(kBadOption, options.malformed);
  if (options.text.empty()) return Fail(kNoPackage, "no package named");
  auto call = Package_Find(options.text);
  if (!call) return Fail(kNotFound, "package not found: " + options.text);
  return caller ? Install_As_Root(*call, work, options, *caller) : Install_As_User(*call, work);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Options_Parse(std::vector<std::string>(argv + 1, argv + argc));

  int qt_argc = 1;
  QCoreApplication app(qt_argc, argv);

  std::string work = options.work;
  if (work.empty()) {
    std::error_code ec;
    work = std::filesystem::current_path(ec).string();
  }
  const std::optional<Caller> caller = ::geteuid() == 0 ? std::optional<Caller>(Caller_Get()) : std::nullopt;
  const Outcome outcome = Install(options, work, caller);

  const std::string result = Result_Text(outcome);
  const bool written = caller ? Result_Write_As_Root(work, result, *caller)
                              : bool(quelta::platform::File_Write_Atomic(work + "/" + kResultFile, result));
  if (!written) {
    std::fprintf(stderr, "flashrun: cannot write %s\n", kResultFile);
    return 2;
  }
  return outcome.ok ? 0 : 1;
}
