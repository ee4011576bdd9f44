/*
 * Implements the context's skin and folder setters: the install folder always gets a trailing "/",
 * and the work folder is chosen from it and created when it is elsewhere.
 */
#include "common/program_context.h"

#include <filesystem>

#include "platform/folders.h"
#include "platform/text.h"

namespace quelta {

bool Program_Context::Skin_Is_Def() const { return platform::Same_Text(skin, "def"); }

void Program_Context::Skin_Set(const std::string& choice) { skin = choice.empty() ? "plus" : choice; }

void Program_Context::Install_Folder_Set(const std::string& folder) {
  install_folder = folder;
  // "/opt/q" becomes "/opt/q/"; an empty folder becomes "/".
  if (install_folder.empty() || install_folder.back() != '/') install_folder += '/';
  work_folder = platform::Folder_Is_Own(install_folder) ? install_folder : platform::User_Data_Folder();
  if (work_folder != install_folder) {
    std::error_code ec;
    // Errors go into ec, so a folder that cannot be made throws nothing here.
    std::filesystem::create_directories(work_folder, ec);
  }
}

void Program_Context::System_Folders_Get() {
  windows_folder = platform::Windows_Folder();
  system_folder = platform::System_Folder();
}

}  // namespace quelta
