// The self-updater's three manifests in its own folder: update.dat (which files go where),
// filedate.ini (the server's dates, sizes and digests now) and filedate_old.ini (the dates
// of the last update that completed). They decide which files changed.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/program_context.h"
#include "common/release_signature.h"

namespace quelta {

inline constexpr const char* kManifestName = "update.dat";
inline constexpr const char* kDatesName = "filedate.ini";
inline constexpr const char* kOldDatesName = "filedate_old.ini";
inline constexpr const char* kDateSection = "dateinfo";
inline constexpr const char* kSizeSection = "sizeinfo";
inline constexpr const char* kDigestSection = "sha256info";
// The program release the manifests belong to: filedate.ini's section "release" names its
// version and carries the release key's signature over it and every file's place, size and
// SHA-256; update.dat names the version in a remark line ";release=<version>", which
// readers of the plain format pass over; filever.dat holds the version alone.
inline constexpr const char* kReleaseSection = "release";
inline constexpr const char* kReleaseVersionKey = "version";
inline constexpr const char* kReleaseSignatureKey = "signature";
inline constexpr const char* kReleaseRemark = ";release=";
// A manifest value is read up to this many bytes.
inline constexpr size_t kManifestValueLimit = 127;
// update.dat lines are read up to this many bytes, and no more than this many entries.
inline constexpr size_t kManifestLineLimit = 1024;
inline constexpr size_t kManifestEntryLimit = 10000;

// One line of update.dat that names a file: "<file path>=<target>".
struct Manifest_Entry {
  std::string key;     // the file path as written: its key in the date manifests
  std::string target;  // where the file goes, as written
};

// The entry of a line, or nullopt for a remark, a blank line, a heading or a line without
// exactly one "=".
std::optional<Manifest_Entry> Manifest_Entry_Of(const std::string& line);

// Every entry of update.dat in the folder, in file order; none when the file is missing.
std::vector<Manifest_Entry> Manifest_Entries(const std::string& own_folder);

// A date of the file's dateinfo section. Read from the old manifest, an empty or "0" date
// falls back to [userinfo] filedate of the settings file.
std::string Manifest_Date(const Program_Context& ctx, const std::string& own_folder,
                          const std::string& manifest_name, const std::string& key);
// The sizeinfo size of filedate.ini; nullopt when missing or not a whole number >= 0.
std::optional<int64_t> Manifest_Size(const std::string& own_folder, const std::string& key);
// The sha256info digest of filedate.ini (lower-case hex), "" when it has none.
std::string Manifest_Digest(const std::string& own_folder, const std::string& key);

// The program release the manifests name, each "" when missing: update.dat's remark
// ";release=<version>" ("<one> and <other>" when it names two), filedate.ini's [release]
// version and signature.
struct Release_Markers {
  std::string listed, dated, signature;
};
Release_Markers Manifest_Release_Markers(const std::string& own_folder);

// The release as its signature covers it: filedate.ini's [release] version and every entry of
// update.dat (key and target as written) with its sizeinfo size and sha256info digest.
// nullopt when an entry has no usable size or no digest; *lacking then names its key.
std::optional<Program_Release> Manifest_Release(const std::string& own_folder,
                                                std::string* lacking = nullptr);

// The entry changed: its old date sorts strictly before its new date, byte by byte.
bool Update_File_Check(const Program_Context& ctx, const std::string& own_folder, const std::string& key);

// The counting pass: changed entries and the sum of their sizes. complete is false when a
// changed entry has no usable size; the count then stops at that entry (it is counted, its
// size is not, nothing after it is).
struct Update_Count {
  int count = 0;
  int64_t total_size = 0;
  bool complete = true;
};
Update_Count Get_Update_Count(const Program_Context& ctx, const std::string& own_folder);

// Both new manifests go, so the old date manifest stays the reference: the next run with
// both sees every change again.
void Manifests_Drop(const Program_Context& ctx, const std::string& own_folder);

// The end step: update.dat goes, and filedate.ini becomes filedate_old.ini only when both
// manifests came; true when it did. With either one missing (its fetch failed or was
// refused) the old manifest stays the reference and the stale new one goes, so the next
// run with both sees every change again.
[[nodiscard]] bool Update_End_Check(const Program_Context& ctx, const std::string& own_folder);

}  // namespace quelta
