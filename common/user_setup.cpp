/*
 * Writes one user's setup from a User_Setup: five settings-file values, then two machine-wide
 * registry strings, the uninstall entry's DisplayVersion and the Run command. The results of the
 * settings writes are discarded, and the results of the registry writes are only passed to Logged.
 */
#include "common/user_setup.h"

#include "common/setting_keys.h"
#include "common/settings.h"
#include "platform/registry.h"

namespace quelta {

std::string User_Setup_Write(const Program_Context& ctx, const User_Setup& s) {
  std::string folder = s.install_folder;
  // The folder always gets a trailing "/" so that "corvell" can be appended to it; an empty folder
  // becomes "/" and gives the command "/corvell".
  if (folder.empty() || folder.back() != '/') folder += '/';
  (void)Setting_Write(ctx, setting::autoplay_inst_path, folder);
  (void)Setting_Write(ctx, setting::userinfo_guid, s.guid);
  (void)Setting_Write(ctx, setting::userinfo_filedate, s.filedate);
  (void)Setting_Write(ctx, setting::userinfo_filever, s.filever);
  (void)Setting_Write(ctx, setting::userinfo_opt, s.opt);
  using platform::Hive;
  (void)Logged(
      ctx, platform::Reg_Write_String(Hive::Local_Machine,
                                      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + s.guid,
                                      "DisplayVersion", s.filever));
  std::string command = folder + "corvell";
  // A path holding a blank, tab or quote is wrapped in quotes so the Run value reads as one
  // program path: "/a b/corvell" becomes "\"/a b/corvell\"".
  if (command.find_first_of(" \t\"") != std::string::npos) command = "\"" + command + "\"";
  (void)Logged(
      ctx, platform::Reg_Write_String(Hive::Local_Machine, platform::kRunKeyPath, kRunValueName, command));
  return folder;
}

}  // namespace quelta
