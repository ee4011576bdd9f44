// flashrun: the firmware installer. Runs the package named by the parameter text and
// writes the outcome to queltafwup.txt in the work folder (--work, else its working
// directory). Run as root, it runs only what a record signed by the maker's release key
// names, and trusts nothing the calling user can change.
// See README.md for the call, the result file and the error codes.
#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/profile.h"
#include "tools/flashrun/caller.h"
#include "tools/flashrun/install.h"
#include "tools/flashrun/options.h"
#include "tools/flashrun/private_copy.h"
#include "tools/flashrun/process_state.h"
#include "tools/flashrun/release_keys.h"
#include "tools/flashrun/result_file.h"
#include "tools/flashrun/signed_record.h"
#include "tools/flashrun/work_folder.h"

using namespace flashrun;

namespace {

Outcome Install_User(const Options& options, const std::string& work) {
  if (!options.malformed.empty()) return Fail(kBadOption, options.malformed);
  if (options.text.empty()) return Fail(kNoPackage, "no package named");
  // Without --drive, as callers before it: the package is told of no drive.
  std::optional<Optical_Drive> drive;
  if (!options.drive.empty())
    if (auto read = Drive_Read_As_User(options.drive, drive); !read.ok) return read;
  auto call = Package_Find(options.text);
  if (!call) return Fail(kNotFound, "package not found: " + options.text);
  return Install_As_User(*call, work, drive);
}

// The release keys first: without one, nothing the caller says is looked at.
Outcome Install_Root(const Options& options, const std::vector<quelta::Public_Key>& keys, int work_folder,
                     const std::string& work, const Caller& caller) {
  if (keys.empty()) return {false, kNoReleaseKey};
  if (!options.malformed.empty()) return Fail(kBadOption, options.malformed);
  if (options.text.empty()) return Fail(kNoPackage, "no package named");
  Record_Run run;
  if (auto check = Record_Check(options, keys, work, run); !check.ok) return check;
  return Install_As_Root(run, options.drive, work_folder, work, caller);
}

int Result_Unwritten() {
  std::fprintf(stderr, "flashrun: cannot write %s\n", kResultFile);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: nothing inherited reaches the package, and no signal cuts a run
  // as root short of its clean-up.
  Inherited_Descriptors_Close();
  const bool root = ::geteuid() == 0;
  if (root) Endings_Hold();

  const Options options = Options_Parse(std::vector<std::string>(argv + 1, argv + argc));

  int qt_argc = 1;
  QCoreApplication app(qt_argc, argv);

  std::string work = options.work;
  if (work.empty()) {
    std::error_code ec;
    work = std::filesystem::current_path(ec).string();
  }
  if (!root) {
    const Outcome outcome = Install_User(options, work);
    if (!quelta::platform::File_Write_Atomic(work + "/" + kResultFile, Result_Text(outcome)))
      return Result_Unwritten();
    return outcome.ok ? 0 : 1;
  }

  Private_Copies_Left_Remove();
  const std::vector<quelta::Public_Key> keys = Release_Keys_Read();
  const Caller caller = Caller_Get();
  // Another user's folder gets nothing from root, and then nothing runs either.
  Fd work_folder;
  if (work.empty() || !Work_Open(work, caller, work_folder)) return Result_Unwritten();
  const Outcome outcome = Install_Root(options, keys, work_folder.Get(), work, caller);
  if (!Result_Write_As_Root(work_folder.Get(), work, Result_Text(outcome), caller)) return Result_Unwritten();
  return outcome.ok ? 0 : 1;
}
