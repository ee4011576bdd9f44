// swaptool: finishes a self-update that brought a new self-updater. Started as
// "swaptool auto" from the install folder by pellix, which then ends: waits for pellix
// to end, puts pellix.new in place of pellix and starts "corvell auto".
// See README.md for the exit codes.
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <chrono>
#include <thread>

#include "common/process_utils.h"
#include "common/settings.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace {

constexpr int kWaitStepMs = 100;
constexpr int kWaitLimitMs = 60000;

enum Exit_Code {
  kDone = 0,
  kNoNewFile = 1,     // no pellix.new: nothing swapped, corvell started
  kBadArguments = 2,  // not started as "swaptool auto": nothing done
  kSwapFailed = 3,    // pellix.new could not be put in place, corvell started
  kNoAgent = 4,       // corvell could not be started
};

void Say(const std::string& text) { std::fprintf(stderr, "swaptool: %s\n", text.c_str()); }

// Waits until no pellix runs; false when the bound ran out.
bool Pellix_Wait() {
  if (!quelta::Process_Find("pellix")) return true;
  Say("waiting for pellix to end");
  for (int waited = 0; waited < kWaitLimitMs; waited += kWaitStepMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
    if (!quelta::Process_Find("pellix")) return true;
  }
  return false;
}

// pellix.new becomes pellix in one rename; it gets the old file's mode (a download
// carries no execute bit).
Exit_Code Pellix_Swap(const std::string& folder) {
  const std::string old_file = folder + "pellix";
  const std::string new_file = folder + "pellix.new";
  struct stat st {};
  if (::stat(new_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Say("no " + new_file);
    return kNoNewFile;
  }
  mode_t mode = 0755;
  struct stat old_st {};
  if (::stat(old_file.c_str(), &old_st) == 0 && S_ISREG(old_st.st_mode))
    mode = (old_st.st_mode & 07777) | S_IXUSR;
  if (::chmod(new_file.c_str(), mode) != 0 || ::rename(new_file.c_str(), old_file.c_str()) != 0) {
    Say("cannot put " + new_file + " in place");
    return kSwapFailed;
  }
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  std::string arg;
  for (int i = 1; i < argc; ++i) arg += (i > 1 ? " " : "") + std::string(argv[i]);
  if (!quelta::Same_Text(quelta::Trim(arg), "auto")) {
    Say("usage: swaptool auto");
    return kBadArguments;
  }
  int qt_argc = 1;
  QCoreApplication app(qt_argc, argv);

  const std::string folder = quelta::platform::Program_Folder();
  // A pellix that does not end is no reason to lose the update: renaming over a running
  // program is safe here, it keeps its old file until it ends.
  if (!Pellix_Wait()) Say("pellix still runs; replacing its file anyway");
  Exit_Code swap = Pellix_Swap(folder);

  if (!quelta::platform::Process_Start_Detached(folder + "corvell", {"auto"}, folder)) {
    Say("cannot start " + folder + "corvell");
    return kNoAgent;
  }
  return swap;
}
