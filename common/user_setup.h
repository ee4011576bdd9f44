// The per-user part of an installation: what the product's setup writes for the user who
// installs it. quelta-setup does it for an install folder of its own; the agent does it on a
// user's first start from the packaged folder.
#pragma once
#include <string>

#include "common/program_context.h"

namespace quelta {

// The Run entry's value name.
inline constexpr const char* kRunValueName = "QUELTAODDFU";

struct User_Setup {
  std::string install_folder;
  std::string opt = "2";
  std::string filever = "1.0.0";
  // The form of the server's dateinfo values (UTC yyyymmddhhmmss): the self-updater compares
  // the two as text.
  std::string filedate = "20260101000000";
  std::string guid = "{QUELTA-ODD-FW-UPDATE}";
};

// Writes [autoplay] inst_path, [userinfo] guid, filedate, filever and opt, the uninstall
// entry's DisplayVersion and the Run entry QUELTAODDFU that starts the agent at logon.
// Returns the install folder as written (ending with "/"). The context's Windows folder names the settings
// file.
std::string User_Setup_Write(const Program_Context& ctx, const User_Setup& setup);

}  // namespace quelta
