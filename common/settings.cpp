/*
 * Reads and writes three INI files through the platform's profile calls: the settings file in the
 * Windows folder, and the catalogue and install record in the work folder. Every write passes
 * through Ini_Write, which hands the result to Logged, and reads give "" for a missing key. The
 * settings path is built from ctx.windows_folder, so that folder must be set before
 * Install_Folder_Load or any setting is read.
 */
#include "common/settings.h"

#include <sys/stat.h>

#include "common/file_changes.h"
#include "platform/folders.h"
#include "platform/profile.h"

namespace quelta {
void Install_Folder_Load(Program_Context& ctx) {
  std::string inst = Setting_Read(ctx, setting::autoplay_inst_path);
  // An empty inst_path falls back to the running program's own folder.
  ctx.Install_Folder_Set(inst.empty() ? platform::Program_Folder() : inst);
}

std::string Settings_File(const Program_Context& ctx) { return ctx.windows_folder + "/" + kSettingsFileName; }

std::string Ini_Read(const std::string& file, const std::string& section, const std::string& key,
                     size_t buffer) {
  // One byte of the buffer is kept for the terminator, so kSettingsBuffer of 128 reads at most 127
  // bytes.
  return platform::Profile_Get(file, section, key, buffer - 1).value_or("");
}

File_Result Ini_Write(const Program_Context& ctx, const std::string& file, const std::string& section,
                      const std::string& key, const std::string& value) {
  return Logged(ctx, platform::Profile_Set(file, section, key, value));
}

std::string Setting_Read(const Program_Context& ctx, const std::string& section, const std::string& key) {
  return Ini_Read(Settings_File(ctx), section, key, kSettingsBuffer);
}
File_Result Setting_Write(const Program_Context& ctx, const std::string& section, const std::string& key,
                          const std::string& value) {
  return Ini_Write(ctx, Settings_File(ctx), section, key, value);
}

std::string Setting_Read(const Program_Context& ctx, Setting_Key key) {
  return Setting_Read(ctx, key.section, key.key);
}
File_Result Setting_Write(const Program_Context& ctx, Setting_Key key, const std::string& value) {
  return Setting_Write(ctx, key.section, key.key, value);
}

// Only the exact text "1" counts as consent.
bool Consent_Given(const Program_Context& ctx) { return Setting_Read(ctx, setting::userinfo_info_ok) == "1"; }

std::string Option_Get(const Program_Context& ctx) {
  std::string opt = Setting_Read(ctx, setting::userinfo_opt);
  // opt_tmp is written only while it is empty, so the first value of opt is kept across later
  // calls; while opt is empty, each call writes it again. The write's result is dropped here;
  // Ini_Write has already passed it to Logged.
  if (Setting_Read(ctx, setting::userinfo_opt_tmp).empty())
    (void)Setting_Write(ctx, setting::userinfo_opt_tmp, opt);
  return opt;
}

std::string Catalog_Read(const Program_Context& ctx, const std::string& section, const std::string& key) {
  return Ini_Read(ctx.work_folder + kCatalogFileName, section, key, kDataBuffer);
}
File_Result Catalog_Write(const Program_Context& ctx, const std::string& section, const std::string& key,
                          const std::string& value) {
  return Ini_Write(ctx, ctx.work_folder + kCatalogFileName, section, key, value);
}

std::string Record_Read(const Program_Context& ctx, const std::string& section, const std::string& key) {
  return Ini_Read(ctx.work_folder + kRecordFileName, section, key, kDataBuffer);
}
Flag Catalog_Flag(const Program_Context& ctx, const std::string& section, const std::string& key) {
  const std::string value = Catalog_Read(ctx, section, key);
  // "1" gives On, "0" gives Off, and "", "yes" or any other text gives Unset.
  return value == "1" ? Flag::On : value == "0" ? Flag::Off : Flag::Unset;
}

File_Result Catalog_Flag_Write(const Program_Context& ctx, const std::string& section, const std::string& key,
                               bool on) {
  return Catalog_Write(ctx, section, key, on ? "1" : "0");
}

File_Result Record_Write(const Program_Context& ctx, const std::string& section, const std::string& key,
                         const std::string& value) {
  return Ini_Write(ctx, ctx.work_folder + kRecordFileName, section, key, value);
}

bool File_Exists(const std::string& path) {
  struct stat st {};
  // An empty path is refused before stat is called; S_ISREG makes folders and other non-regular
  // entries false.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    // With no separator left, substr takes the rest of the text: "a,,b" gives "a", "", "b"; "a,"
    // gives "a", ""; "" gives one empty part.
    parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace quelta
