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
// removed_link says so. True when a real folder (no link) is there afterwards; otherwise
// errno tells why (ENOTDIR: something else stands there).
bool Folder_Make_No_Follow(const std::string& path, bool& removed_link);

// Puts a copy of from at to in one step: written beside it under a temporary name, flushed
// to disk, then renamed over it, so to is either the old file or the whole new one. A link
// at to is replaced, not followed. The copy keeps the mode of the file it replaces; a new
// file is executable when it starts like a program ("\x7fELF" or "#!"). False with the
// system's reason in why and its errno value in error.
bool File_Place(const std::string& from, const std::string& to, std::string& why, int& error);

// What stopped a write, as the user is told it.
enum class Write_Fault {
  Denied,      // no right to write there, or a read-only file system
  In_The_Way,  // a folder stands where a file must go, or a file where a folder must
  Full,        // no space left (or the quota is used up)
  Other,
};
Write_Fault Write_Fault_Of(int error);

// The system's text for an errno value.
std::string Error_Text(int error);
// Writes all of it, going on after an interruption; false on a write error.
bool Write_All(int fd, const char* data, size_t count);

}  // namespace quelta::platform
