// Writing a drive's firmware needs root: how the firmware installer gets it.
#pragma once
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

#include "platform/process.h"

namespace quelta::platform {

enum class Installer_Rights {
  Root,       // the program runs as root: the installer is started directly
  Elevated,   // an ordinary user of an install folder the system owns: started through the
              // elevation command, which asks for an administrator's password
  User_Only,  // the user can change the install folder or the installer: never elevated, since
              // root would then run a file the user can change; it runs as the user
};

// The rights for a user (effective uid) and the installer at this path.
Installer_Rights Installer_Rights_For(uid_t uid, const std::string& installer);
// The same for this process.
Installer_Rights Installer_Rights_Of(const std::string& installer);

// Whether root may run the program at path: it and every folder on the way to it (as named and
// once links are resolved) belong to root, and none may be changed by anyone else (a folder
// others may write is allowed only with the sticky bit, as /tmp). False with the cause in why.
// A program run as root with a user's environment still set (sudo -E) may find its files
// through that user's settings: this keeps it from running anything the user can change.
bool Root_May_Run(const std::string& path, std::string& why);

// The command that runs a program (its path follows) as root once an administrator allows
// it: $QUELTA_ELEVATE_COMMAND, else pkexec without its own text prompt, which would wait on a
// terminal nobody watches: with no authentication agent the request fails instead.
std::vector<std::string> Elevate_Command();

// The elevation command's own exit codes: the user dismissed the request, or no
// authorization could be had (refused, no authentication agent, an error).
inline constexpr int kElevateDismissed = 126;
inline constexpr int kElevateUnavailable = 127;

// The polkit action the elevation command asks for (packaging/polkit/).
inline constexpr const char* kInstallerAction = "org.quelta.flashrun";

// A process as polkit names it: "pid,start-time[,uid]", the start time (clock ticks since
// boot) keeping a pid used again later from being taken for it; the pid alone when its start
// cannot be read.
std::string Polkit_Process(pid_t pid, std::optional<uid_t> uid = std::nullopt);

// What polkit says of an action for a process, asked without any interaction.
enum class Polkit_Answer {
  Yes,        // allowed as it is
  Challenge,  // allowed once an administrator's password is given (an active local session)
  No,         // refused: a remote or inactive session, or a rule
  Unknown,    // no answer: no pkcheck, an error, or none within the bound
};
// pkcheck's end as an answer: 0 yes; 2 a challenge, since no interaction was allowed; 1 and 3
// no; anything else, or no end, unknown.
Polkit_Answer Polkit_Answer_Of(const Run_Result& run);
// Asks $QUELTA_PKCHECK_COMMAND, else pkcheck, whether this process may run the action; what it
// prints is dropped, and it is ended after timeout_ms.
Polkit_Answer Polkit_Check(const std::string& action, int timeout_ms);
inline constexpr int kPolkitCheckMs = 10000;

}  // namespace quelta::platform
