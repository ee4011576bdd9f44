/*
 * Reads the self-updater's manifests in its folder: update.dat line by line within fixed bounds,
 * and the INI manifests key by key. The entries of update.dat drive the counting pass, which
 * compares each key's old date with its new one, and the signed release, which gathers each key's
 * size and digest. The end step renames filedate.ini to filedate_old.ini, so the next run compares
 * against the dates of this one.
 */
#include "selfupdate/manifests.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>

#include "common/settings.h"
#include "platform/profile.h"
#include "platform/text.h"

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
  // from_chars takes only digits here; a sign, a blank or a trailing character fails. E.g. "1024"
  // gives 1024, "12a" stops at 'a', "-1" is refused, and anything above INT64_MAX is refused, so
  // the cast below cannot turn negative.
  auto [stop, ec] = std::from_chars(text.data(), end, n);
  if (text.empty() || ec != std::errc() || stop != end || n > uint64_t(std::numeric_limits<int64_t>::max()))
    return std::nullopt;
  return static_cast<int64_t>(n);
}

// Each line of update.dat in the folder, within the line bound, until each returns false.
template <typename Each>
void Manifest_Lines(const std::string& own_folder, Each each) {
  // A missing file gives no bytes, so the first read returns false and no line is seen.
  std::ifstream in(In_Folder(own_folder, kManifestName), std::ios::binary);
  std::string line;
  while (platform::Line_Read_Bounded(in, line, kManifestLineLimit))
    if (!each(line)) return;
}

}  // namespace

std::optional<Manifest_Entry> Manifest_Entry_Of(const std::string& line) {
  std::string text = line;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.empty() || text.front() == ';') return std::nullopt;
  // Exactly two parts are needed, so a line with a second '=' is no entry; e.g. "a.exe=bin" gives
  // key a.exe and target bin.
  std::vector<std::string> parts = Split(text, '=');
  if (parts.size() != 2) return std::nullopt;
  return Manifest_Entry{parts[0], parts[1]};
}

std::vector<Manifest_Entry> Manifest_Entries(const std::string& own_folder) {
  std::vector<Manifest_Entry> entries;
  Manifest_Lines(own_folder, [&](const std::string& line) {
    if (auto entry = Manifest_Entry_Of(line)) entries.push_back(*entry);
    // Reading stops once kManifestEntryLimit entries are kept; remarks and blank lines do not
    // count toward it.
    return entries.size() < kManifestEntryLimit;
  });
  return entries;
}

Release_Markers Manifest_Release_Markers(const std::string& own_folder) {
  Release_Markers markers;
  const std::string remark = kReleaseRemark;
  Manifest_Lines(own_folder, [&](const std::string& line) {
    if (line.compare(0, remark.size(), remark) != 0) return true;
    // Trim also drops the CR of a CRLF line before the value is cut to the value limit.
    const std::string named = platform::Cut_Utf8(Trim(line.substr(remark.size())), kManifestValueLimit);
    if (markers.listed.empty()) {
      markers.listed = named;
      return true;
    }
    // A list that names a second release is of neither.
    if (named == markers.listed) return true;
    markers.listed += " and " + named;
    return false;
  });
  const std::string dates = In_Folder(own_folder, kDatesName);
  markers.dated = Manifest_Value(dates, kReleaseSection, kReleaseVersionKey);
  markers.signature = Manifest_Value(dates, kReleaseSection, kReleaseSignatureKey);
  return markers;
}

std::optional<Program_Release> Manifest_Release(const std::string& own_folder, std::string* lacking) {
  Program_Release release;
  release.version = Manifest_Release_Markers(own_folder).dated;
  for (Manifest_Entry& entry : Manifest_Entries(own_folder)) {
    const std::optional<int64_t> size = Manifest_Size(own_folder, entry.key);
    std::string digest = Manifest_Digest(own_folder, entry.key);
    // The first entry without a usable size or digest ends the whole release: no partial file list
    // is returned.
    if (!size || digest.empty()) {
      if (lacking) *lacking = entry.key;
      return std::nullopt;
    }
    release.files.push_back(
        {std::move(entry.key), std::move(entry.target), static_cast<uint64_t>(*size), std::move(digest)});
  }
  return release;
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
    // Checked before adding, so a size that would carry total_size past INT64_MAX ends the pass as
    // a missing size does.
    if (!size || *size > std::numeric_limits<int64_t>::max() - result.total_size) {
      result.complete = false;
      break;
    }
    result.total_size += *size;
  }
  return result;
}

void Manifests_Drop(const Program_Context& ctx, const std::string& own_folder) {
  for (const char* name : {kManifestName, kDatesName}) (void)Remove_Logged(ctx, In_Folder(own_folder, name));
}

bool Update_End_Check(const Program_Context& ctx, const std::string& own_folder) {
  const std::string list = In_Folder(own_folder, kManifestName), dates = In_Folder(own_folder, kDatesName);
  if (!File_Exists(list) || !File_Exists(dates)) {
    Manifests_Drop(ctx, own_folder);
    return false;
  }
  (void)Remove_Logged(ctx, list);
  return Rename_Logged(ctx, dates, In_Folder(own_folder, kOldDatesName)).ok;
}

}  // namespace quelta
