// The settings file, the firmware catalogue and the install record, and where they live.
#pragma once
#include <string>
#include <vector>

#include "common/file_changes.h"
#include "common/program_context.h"
#include "common/setting_keys.h"
#include "platform/text.h"

namespace quelta {

// Read limits of the files, in bytes including the terminator of the original buffers.
inline constexpr size_t kSettingsBuffer = 128;
inline constexpr size_t kDataBuffer = 256;

inline constexpr const char* kSettingsFileName = "queltafwup.ini";
inline constexpr const char* kCatalogFileName = "norrid.ini";
inline constexpr const char* kRecordFileName = "fwins.ini";

// [autoplay] inst_path of the context's settings file, else the running program's own folder,
// as the context's install folder.
void Install_Folder_Load(Program_Context& ctx);

std::string Settings_File(const Program_Context& ctx);

// Value of [section] key of an INI file, at most buffer - 1 bytes, trimmed; "" when missing.
// A write that fails is logged (file_changes.h).
std::string Ini_Read(const std::string& file, const std::string& section, const std::string& key,
                     size_t buffer);
File_Result Ini_Write(const Program_Context& ctx, const std::string& file, const std::string& section,
                      const std::string& key, const std::string& value);

std::string Setting_Read(const Program_Context& ctx, const std::string& section, const std::string& key);
File_Result Setting_Write(const Program_Context& ctx, const std::string& section, const std::string& key,
                          const std::string& value);
std::string Setting_Read(const Program_Context& ctx, Setting_Key key);
File_Result Setting_Write(const Program_Context& ctx, Setting_Key key, const std::string& value);

// [userinfo] info_ok is "1": the user agreed that failure reports carry the system profile.
bool Consent_Given(const Program_Context& ctx);

// [userinfo] opt; copies it once into opt_tmp.
std::string Option_Get(const Program_Context& ctx);

std::string Catalog_Read(const Program_Context& ctx, const std::string& section, const std::string& key);
File_Result Catalog_Write(const Program_Context& ctx, const std::string& section, const std::string& key,
                          const std::string& value);
// A model's yes/no flag in the catalogue (downselect, download, setupselect, runsetup, setup,
// reboot), kept as "1" or "0"; any other text, none included, is neither.
enum class Flag { Unset, Off, On };
Flag Catalog_Flag(const Program_Context& ctx, const std::string& section, const std::string& key);
File_Result Catalog_Flag_Write(const Program_Context& ctx, const std::string& section, const std::string& key,
                               bool on);

std::string Record_Read(const Program_Context& ctx, const std::string& section, const std::string& key);
File_Result Record_Write(const Program_Context& ctx, const std::string& section, const std::string& key,
                         const std::string& value);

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
