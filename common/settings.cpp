#include "common/settings.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "common/file_changes.h"
#include "platform/folders.h"
#include "platform/profile.h"

namespace quelta {
namespace {
std::string& Windows_Text() {
  static std::string s;
  return s;
}
std::string& System_Text() {
  static std::string s;
  return s;
}
std::string& Install_Text() {
  static std::string s;
  return s;
}
std::string& Work_Text() {
  static std::string s;
  return s;
}
}  // namespace

void Sys_Folders_Get() {
  Windows_Text() = platform::Windows_Folder();
  System_Text() = platform::System_Folder();
}

const std::string& Windows_Folder() { return Windows_Text(); }
const std::string& System_Folder() { return System_Text(); }
const std::string& Install_Folder() { return Install_Text(); }
const std::string& Work_Folder() { return Work_Text(); }

void Install_Folder_Set(const std::string& folder) {
  Install_Text() = folder;
  if (Install_Text().empty() || Install_Text().back() != '/') Install_Text() += '/';
  Work_Text() = platform::Folder_Is_Own(Install_Text()) ? Install_Text() : platform::User_Data_Folder();
  if (Work_Text() != Install_Text()) {
    std::error_code ec;
    std::filesystem::create_directories(Work_Text(), ec);
  }
}

void Install_Folder_Load() {
  std::string inst = Setting_Read(setting::autoplay_inst_path);
  Install_Folder_Set(inst.empty() ? platform::Program_Folder() : inst);
}

std::string Settings_File() { return Windows_Folder() + "/" + kSettingsFileName; }

std::string Ini_Read(const std::string& file, const std::string& section, const std::string& key,
                     size_t buffer) {
  return platform::Profile_Get(file, section, key, buffer - 1).value_or("");
}

File_Result Ini_Write(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& value) {
  return Logged(platform::Profile_Set(file, section, key, value));
}

std::string Setting_Read(const std::string& section, const std::string& key) {
  return Ini_Read(Settings_File(), section, key, kSettingsBuffer);
}
File_Result Setting_Write(const std::string& section, const std::string& key, const std::string& value) {
  return Ini_Write(Settings_File(), section, key, value);
}

std::string Setting_Read(Setting_Key key) { return Setting_Read(key.section, key.key); }
File_Result Setting_Write(Setting_Key key, const std::string& value) {
  return Setting_Write(key.section, key.key, value);
}

bool Consent_Given() { return Setting_Read(setting::userinfo_info_ok) == "1"; }

std::string Option_Get() {
  std::string opt = Setting_Read(setting::userinfo_opt);
  if (Setting_Read(setting::userinfo_opt_tmp).empty()) (void)Setting_Write(setting::userinfo_opt_tmp, opt);
  return opt;
}

std::string Catalog_Read(const std::string& section, const std::string& key) {
  return Ini_Read(Work_Folder() + kCatalogFileName, section, key, kDataBuffer);
}
File_Result Catalog_Write(const std::string& section, const std::string& key, const std::string& value) {
  return Ini_Write(Work_Folder() + kCatalogFileName, section, key, value);
}

std::string Record_Read(const std::string& section, const std::string& key) {
  return Ini_Read(Work_Folder() + kRecordFileName, section, key, kDataBuffer);
}
Flag Catalog_Flag(const std::string& section, const std::string& key) {
  const std::string value = Catalog_Read(section, key);
  return value == "1" ? Flag::On : value == "0" ? Flag::Off : Flag::Unset;
}

File_Result Catalog_Flag_Write(const std::string& section, const std::string& key, bool on) {
  return Catalog_Write(section, key, on ? "1" : "0");
}

File_Result Record_Write(const std::string& section, const std::string& key, const std::string& value) {
  return Ini_Write(Work_Folder() + kRecordFileName, section, key, value);
}

bool File_Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace quelta
