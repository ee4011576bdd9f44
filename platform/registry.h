// The registry: values of the Run key are autostart entries, every other key lives in
// the registry store file.
#pragma once
#include <string>

#include "platform/file_result.h"

namespace quelta::platform {

enum class Hive { Local_Machine, Current_User };

// The Run key path every autostart value lives under.
inline constexpr const char* kRunKeyPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string Reg_Read_String(Hive hive, const std::string& key_path, const std::string& value_name);
File_Result Reg_Write_String(Hive hive, const std::string& key_path, const std::string& value_name,
                             const std::string& text);

struct Subkey_Result {
  std::string name;
  int code = 0;  // 0 success, 259 (no more items) past the end
};
Subkey_Result Reg_Subkey_Name(Hive hive, const std::string& key_path, int index);

}  // namespace quelta::platform
