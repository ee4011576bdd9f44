// Where a file of the self-update goes: the target of an update.dat entry
// ("WIN_DIR", "SYS_DIR", "APP_DIR" in any case, or a folder in the root of the system drive,
// each optionally followed by "\" and sub-folders) turned into folders of this machine, and
// the file's place in the staging folder. Names from the server never leave these folders.
#pragma once
#include <optional>
#include <string>

namespace quelta {

// The folders a target can name; each ends with "/".
struct Update_Folders {
  std::string windows;     // the settings folder (WIN_DIR)
  std::string system;      // the system folder (SYS_DIR)
  std::string own;         // the self-updater's own folder (APP_DIR)
  std::string drive_root;  // root of the system drive: any other root lies below it
  std::string staging;     // <drive root>Temp/queltafwauto/
};

// The folders of this machine (platform layer); staging under the drive root.
Update_Folders Update_Folders_Get(const std::string& own_folder);

// The name of the self-updater's own new program file in update.dat.
inline constexpr const char* kSelfReplacementName = "pellix.new";

struct File_Target {
  std::string request_path;       // the file path with "/" between folders, for /fwnewau/data/
  std::string file_name;          // the last component: the file's name on this machine
  std::string folder;             // target folder, ends with "/"
  std::string base;               // the folder that is there already, below which folder is made
  std::string staging;            // staging sub-folder (staging, root as written, sub-path), ends with "/"
  bool self_replacement = false;  // the file path is exactly "pellix.new"
};

// The target of an entry (both parts trimmed), or nullopt with the reason in why when the
// file path or the target is empty, absolute, or holds an empty, "." or ".." component.
// Absolute means a leading "/" or "\" or a drive letter ("C:"); a control character or a
// name longer than 255 bytes is refused too. "/" separates folders as "\" does; a target
// whose sub-path is "0" has none.
std::optional<File_Target> File_Target_Of(const Update_Folders& folders, const std::string& file_path,
                                          const std::string& target_text, std::string* why = nullptr);

// The folder a root's target folders are made below: the folder WIN_DIR, SYS_DIR or APP_DIR
// names, else the drive root (the root's own folder is then made too).
const std::string& Root_Below(const Update_Folders& folders, const std::string& root);

// The folder a staging sub-folder's contents go to: WIN_DIR, SYS_DIR, APP_DIR (any case) or
// a folder of that name below the drive root; nullopt for a name that is no plain folder name.
std::optional<std::string> Root_Folder(const Update_Folders& folders, const std::string& root);

}  // namespace quelta
