// Writing a drive's firmware needs root: how the firmware installer gets it.
#pragma once
#include <string>
#include <vector>
#include <sys/types.h>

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

}  // namespace quelta::platform
