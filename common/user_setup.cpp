#include "common/user_setup.h"

#include "common/setting_keys.h"
#include "common/settings.h"
#include "platform/registry.h"

namespace quelta {

std::string User_Setup_Write(const User_Setup& s) {
  std::string folder = s.install_folder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  Setting_Write(setting::autoplay_inst_path, folder);
  Setting_Write(setting::userinfo_guid, s.guid);
  Setting_Write(setting::userinfo_filedate, s.filedate);
  Setting_Write(setting::userinfo_filever, s.filever);
  Setting_Write(setting::userinfo_opt, s.opt);
  using platform::Hive;
  platform::Reg_Write_String(Hive::Local_Machine,
                             "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + s.guid,
                             "DisplayVersion", s.filever);
  std::string command = folder + "corvell";
  if (command.find_first_of(" \t\"") != std::string::npos) command = "\"" + command + "\"";
  platform::Reg_Write_String(Hive::Local_Machine, platform::kRunKeyPath, kRunValueName, command);
  return folder;
}

}  // namespace quelta
