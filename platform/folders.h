// Where the system's folders live on this platform.
#pragma once
#include <string>

namespace quelta::platform {

// Folder of the settings file (no trailing separator).
std::string Windows_Folder();
// The system folder (no trailing separator).
std::string System_Folder();
// Root of the system drive: staging folder and other roots; ends with "/".
std::string Drive_Root();
// Folder of the running program, ending with "/".
std::string Program_Folder();
// Per-user folder for lock files and local sockets of running programs; "" when no folder
// that belongs to this user alone can be had.
std::string Runtime_Folder();
// Autostart folder that holds the Run key's values.
std::string Autostart_Folder();
// The user's own data folder of the program, ${XDG_DATA_HOME:-~/.local/share}/quelta/.
std::string User_Data_Folder();
// True when the folder exists, belongs to the running user and the user may write there,
// and lies outside /usr, which the package manager keeps (for root as for anyone).
bool Folder_Is_Own(const std::string& folder);

}  // namespace quelta::platform
