// Files and folders whose names come from outside: created and opened without following a
// symbolic link planted where they should be.
#pragma once
#include <string>

namespace quelta::platform {

// True when the path itself is a symbolic link (the link is not followed).
bool Is_Symlink(const std::string& path);

// Opens path for reading and writing, creating it (owner read and write) when missing;
// a symbolic link at path is not followed and the open fails. The descriptor, or -1 with
// errno set.
int File_Open_No_Follow(const std::string& path);

// Makes the folder when missing. A symbolic link where it should be is removed first and
// removed_link says so. True when a real folder (no link) is there afterwards.
bool Folder_Make_No_Follow(const std::string& path, bool& removed_link);

// The system's text for an errno value.
std::string Error_Text(int error);

}  // namespace quelta::platform
