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

}  // namespace quelta::platform
