// The settings file, the firmware catalogue and the install record, and where they live.
#pragma once
#include <string>
#include <vector>

#include "common/file_changes.h"
#include "common/setting_keys.h"
#include "platform/text.h"

namespace quelta {

// Read limits of the files, in bytes including the terminator of the original buffers.
inline constexpr size_t kSettingsBuffer = 128;
inline constexpr size_t kDataBuffer = 256;

inline constexpr const char* kSettingsFileName = "queltafwup.ini";
inline constexpr const char* kCatalogFileName = "norrid.ini";
inline constexpr const char* kRecordFileName = "fwins.ini";

// Finds the Windows and system folders of this platform.
void Sys_Folders_Get();
const std::string& Windows_Folder();
const std::string& System_Folder();

// The install folder always ends with "/"; the programs and their data are found there.
const std::string& Install_Folder();
// Where the installation's state is written (activity log, downloaded packages, catalogue,
// install record and results, the drive list, the version file): the install folder when the
// user owns it, as every folder quelta-setup fills; else the user's own data folder, since a
// packaged install folder belongs to the system. Ends with "/"; set with the install folder.
const std::string& Work_Folder();
void Install_Folder_Set(const std::string& folder);
// [autoplay] inst_path, else the running program's own folder.
void Install_Folder_Load();

std::string Settings_File();

// Value of [section] key of an INI file, at most buffer - 1 bytes, trimmed; "" when missing.
// A write that fails is logged (file_changes.h).
std::string Ini_Read(const std::string& file, const std::string& section, const std::string& key,
                     size_t buffer);
File_Result Ini_Write(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& value);

std::string Setting_Read(const std::string& section, const std::string& key);
File_Result Setting_Write(const std::string& section, const std::string& key, const std::string& value);
std::string Setting_Read(Setting_Key key);
File_Result Setting_Write(Setting_Key key, const std::string& value);

// [userinfo] info_ok is "1": the user agreed that failure reports carry the system profile.
bool Consent_Given();

// [userinfo] opt; copies it once into opt_tmp.
std::string Option_Get();

std::string Catalog_Read(const std::string& section, const std::string& key);
File_Result Catalog_Write(const std::string& section, const std::string& key, const std::string& value);
// A model's yes/no flag in the catalogue (downselect, download, setupselect, runsetup, setup,
// reboot), kept as "1" or "0"; any other text, none included, is neither.
enum class Flag { Unset, Off, On };
Flag Catalog_Flag(const std::string& section, const std::string& key);
File_Result Catalog_Flag_Write(const std::string& section, const std::string& key, bool on);

std::string Record_Read(const std::string& section, const std::string& key);
File_Result Record_Write(const std::string& section, const std::string& key, const std::string& value);

// True when the path names an existing file (read-only and hidden ones too).
bool File_Exists(const std::string& path);

// Text routines shared with the platform layer.
using platform::Lower;
using platform::Same_Text;
using platform::Trim;
using platform::Upper;
// The parts of a text between separators (an empty text gives one empty part).
std::vector<std::string> Split(const std::string& text, char separator);

}  // namespace quelta
