// INI profile files: the read and write services the settings routines stand on.
//
// Section and key names match without regard to case; a value is the text after the
// first "=", with surrounding blanks removed. Writes replace a value in place (or add
// section and key as needed), keep every other line, and are atomic under an advisory
// lock, so several programs writing one file never lose a write or leave a torn file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_result.h"

namespace quelta::platform {

// Value of [section] key, cut to at most max_bytes bytes at a UTF-8 character
// boundary and trimmed of blanks; nullopt when the file, section or key is missing.
std::optional<std::string> Profile_Get(const std::string& file, const std::string& section,
                                       const std::string& key, size_t max_bytes);

// Writes [section] key=value; creates folder, file, section and key as needed.
File_Result Profile_Set(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value);

// The same two on the text of a file: the value, and the new text after a write (nullopt
// when the names cannot be held by the file).
std::optional<std::string> Profile_Text_Get(const std::string& content, const std::string& section,
                                            const std::string& key, size_t max_bytes);
std::optional<std::string> Profile_Text_Set(const std::string& content, const std::string& section,
                                            const std::string& key, const std::string& value);

// Section names of the file in file order.
std::vector<std::string> Profile_Sections(const std::string& file);

// Reads a whole file (empty when missing).
std::string File_Read_All(const std::string& path);

// Replaces a file's contents atomically (temporary file, then rename) under the
// same lock as Profile_Set.
File_Result File_Write_Atomic(const std::string& path, const std::string& contents);

// Clears read-only bits so the file can be written or deleted.
void File_Make_Writable(const std::string& path);

// Bytes in a file; 0 when it is missing.
int64_t File_Length(const std::string& path);

// Deletes a file, read-only or not; done when no file is left at the path.
File_Result File_Remove(const std::string& path);

// Renames a file, replacing what is at to.
File_Result File_Rename(const std::string& from, const std::string& to);

// The first line of a file without its line end; "" when the file is missing.
std::string File_First_Line(const std::string& path);

}  // namespace quelta::platform
