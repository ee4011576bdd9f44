#include "selfupdate/manifests.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>

#include "common/settings.h"
#include "platform/profile.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

std::string In_Folder(const std::string& own_folder, const char* name) {
  return (fs::path(own_folder) / name).string();
}

std::string Manifest_Value(const std::string& file, const char* section, const std::string& key) {
  return Ini_Read(file, section, key, kManifestValueLimit + 1);
}

// A decimal whole number without sign that fits 64 bits.
std::optional<int64_t> Whole_Size(const std::string& text) {
  uint64_t n = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, n);
  if (text.empty() || ec != std::errc() || stop != end || n > uint64_t(std::numeric_limits<int64_t>::max()))
    return std::nullopt;
  return static_cast<int64_t>(n);
}

}  // namespace

std::optional<Manifest_Entry> Manifest_Entry_Of(const std::string& line) {
  std::string text = line;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.empty() || text.front() == ';') return std::nullopt;
  std::vector<std::string> parts = Split(text, '=');
  if (parts.size() != 2) return std::nullopt;
  return Manifest_Entry{parts[0], parts[1]};
}

std::vector<Manifest_Entry> Manifest_Entries(const std::string& own_folder) {
  std::vector<Manifest_Entry> entries;
  std::ifstream in(In_Folder(own_folder, kManifestName), std::ios::binary);
  std::string line;
  while (entries.size() < kManifestEntryLimit && platform::Line_Read_Bounded(in, line, kManifestLineLimit))
    if (auto entry = Manifest_Entry_Of(line)) entries.push_back(*entry);
  return entries;
}

std::string Manifest_Date(const Program_Context& ctx, const std::string& own_folder,
                          const std::string& manifest_name, const std::string& key) {
  std::string date = Manifest_Value(In_Folder(own_folder, manifest_name.c_str()), kDateSection, key);
  // Before the first completed update the dates the setup recorded are the reference.
  if (manifest_name == kOldDatesName && (date.empty() || date == "0"))
    date = Setting_Read(ctx, setting::userinfo_filedate);
  return date;
}

std::optional<int64_t> Manifest_Size(const std::string& own_folder, const std::string& key) {
  return Whole_Size(Manifest_Value(In_Folder(own_folder, kDatesName), kSizeSection, key));
}

std::string Manifest_Digest(const std::string& own_folder, const std::string& key) {
  return Lower(Manifest_Value(In_Folder(own_folder, kDatesName), kDigestSection, key));
}

bool Update_File_Check(const Program_Context& ctx, const std::string& own_folder, const std::string& key) {
  // std::string orders by unsigned byte value: plain text order, no case folding.
  return Manifest_Date(ctx, own_folder, kOldDatesName, key) < Manifest_Date(ctx, own_folder, kDatesName, key);
}

Update_Count Get_Update_Count(const Program_Context& ctx, const std::string& own_folder) {
  Update_Count result;
  for (const auto& entry : Manifest_Entries(own_folder)) {
    if (!Update_File_Check(ctx, own_folder, entry.key)) continue;
    ++result.count;
    auto size = Manifest_Size(own_folder, entry.key);
    if (!size || *size > std::numeric_limits<int64_t>::max() - result.total_size) {
      result.complete = false;
      break;
    }
    result.total_size += *size;
  }
  return result;
}

bool Update_End_Check(const Program_Context& ctx, const std::string& own_folder) {
  const std::string list = In_Folder(own_folder, kManifestName), dates = In_Folder(own_folder, kDatesName);
  const bool both = File_Exists(list) && File_Exists(dates);
  (void)Remove_Logged(ctx, list);
  if (!both) {
    (void)Remove_Logged(ctx, dates);
    return false;
  }
  return Rename_Logged(ctx, dates, In_Folder(own_folder, kOldDatesName)).ok;
}

}  // namespace quelta
