/*
 * Prepares and tends the staging folder where fetched files wait before they are placed.
 * Changed_Files pairs each manifest entry that needs updating with its size, digest, server date
 * and target, and Staged_Check judges a staged file against them. Staged_Date_Note records the
 * date so that Staging_Prune, before a pass, keeps only files the server still dates the same.
 * Folders_Make builds folders one part at a time without following links, and Staging_Keep, after
 * a failed run, keeps parts and good files for the next one.
 */
#include "selfupdate/staging.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

#include "common/file_changes.h"
#include "common/settings.h"
#include "common/signed_reply.h"
#include "discovery/package_path.h"
#include "platform/profile.h"
#include "platform/safe_files.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

// The server's date of each file in the staging folder, kept beside them: a file staged by a
// run that could not finish is taken up again only while the server still dates it the same.
constexpr const char* kStagedDatesName = "staged.ini";

std::string Normal(const fs::path& path) { return path.lexically_normal().string(); }

}  // namespace

std::vector<Changed_File> Changed_Files(const Program_Context& ctx, const std::string& own_folder,
                                        const Update_Folders& folders) {
  std::vector<Changed_File> files;
  for (const Manifest_Entry& entry : Manifest_Entries(own_folder)) {
    if (!Update_File_Check(ctx, own_folder, entry.key)) continue;
    // The target is filled in next; when none can be made, refused holds the reason and the entry
    // is still listed so the run can report it.
    Changed_File file{entry,
                      Manifest_Size(own_folder, entry.key),
                      Manifest_Digest(own_folder, entry.key),
                      Manifest_Date(ctx, own_folder, kDatesName, entry.key),
                      std::nullopt,
                      {}};
    file.target = File_Target_Of(folders, entry.key, entry.target, &file.refused);
    files.push_back(std::move(file));
  }
  return files;
}

std::optional<Staged_Fault> Staged_Check(const Program_Context& ctx, const std::string& staged, int64_t size,
                                         const std::string& digest) {
  // An absent file and a wrong length share one fault, and both are checked before any hashing.
  if (!File_Exists(staged) || platform::File_Length(staged) != size)
    return Staged_Fault{msg::desc303, "size does not match the manifest"};
  if (digest.empty()) {
    // An entry without a digest passes only when neither key set is installed.
    if (!Keys_Installed(ctx) && !Release_Keys_Installed(ctx)) return std::nullopt;
    return Staged_Fault{msg::desc304, "no SHA-256 in the signed manifest"};
  }
  if (Sha256_Matches(staged, digest)) return std::nullopt;
  return Staged_Fault{msg::desc304, "SHA-256 does not match the manifest"};
}

void Staged_Remove(const Program_Context& ctx, const std::string& staged) {
  (void)Remove_Logged(ctx, staged);
  (void)Remove_Logged(ctx, staged + ".resume");
}

void Staged_Date_Note(const Program_Context& ctx, const Update_Folders& folders, const Changed_File& file) {
  (void)Ini_Write(ctx, folders.staging + kStagedDatesName, kDateSection, file.entry.key, file.date);
}

bool Folders_Make(const std::string& base, const std::string& folder, int& error) {
  std::error_code ec;
  fs::create_directories(base, ec);
  // The folder must lie under base; anything else is refused with EINVAL before any part of it is
  // made.
  if (folder.compare(0, base.size(), base) != 0) {
    error = EINVAL;
    return false;
  }
  std::string path = base;
  // Each part is made in turn under the one before, so no link met on the way is followed; errno
  // tells which error stopped the first part that fails.
  for (const std::string& part : Split(folder.substr(base.size()), '/')) {
    if (part.empty()) continue;
    path += part + "/";
    bool removed = false;
    if (!platform::Folder_Make_No_Follow(path, removed)) {
      error = errno;
      return false;
    }
  }
  return true;
}

Msg_Key Write_Fault_Text(int error) {
  switch (platform::Write_Fault_Of(error)) {
    case platform::Write_Fault::Denied: return msg::desc306;
    case platform::Write_Fault::In_The_Way: return msg::desc307;
    case platform::Write_Fault::Full: return msg::desc308;
    case platform::Write_Fault::Other: break;
  }
  return msg::desc309;
}

void Staging_Prune(const Program_Context& ctx, const Update_Folders& folders,
                   const std::vector<Changed_File>& files) {
  // A link planted in the staging folder's place is not followed.
  const std::string staging = folders.staging.substr(0, folders.staging.size() - 1);
  std::error_code ec;
  if (fs::is_symlink(staging, ec)) (void)Remove_Logged(ctx, staging);
  const std::string record = folders.staging + kStagedDatesName;
  std::set<std::string> keep = {Normal(record)};
  for (const Changed_File& file : files) {
    // A staged file survives only with a target, a date, and the same date in staged.ini as the
    // manifest gives now; its resume part is kept with it.
    if (!file.target || file.date.empty() ||
        Ini_Read(record, kDateSection, file.entry.key, kManifestValueLimit + 1) != file.date)
      continue;
    keep.insert(Normal(file.Staged()));
    keep.insert(Normal(file.Staged() + ".resume"));
  }
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(folders.staging, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = Normal(it->path());
    // Folders are gathered for later; links, even to folders, and every file not kept are removed.
    if (!it->is_symlink(ec) && it->is_directory(ec)) {
      found.push_back(path);
    } else if (!keep.contains(path)) {
      (void)Remove_Logged(ctx, it->path().string());
    }
  }
  // Deepest first, so that a folder emptied above goes too; one with files stays.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  // Removing a folder that still holds files fails into ec and leaves it in place.
  for (const std::string& folder : found) fs::remove(folder, ec);
}

void Staging_Keep(const Program_Context& ctx, const Update_Folders& folders,
                  const std::vector<Changed_File>& files) {
  bool any = false;
  for (const Changed_File& file : files) {
    if (!file.target || !file.size) continue;
    const std::string staged = file.Staged();
    if (!File_Exists(staged)) continue;
    const int64_t length = platform::File_Length(staged);
    // For example, with size 1000, a length of 400 is a part and is kept, while 0, 1200, or 1000
    // with a bad digest is removed.
    if ((length > 0 && length < *file.size) || !Staged_Check(ctx, staged, *file.size, file.digest))
      any = true;  // a part to resume, or a whole file still good
    else
      Staged_Remove(ctx, staged);
  }
  // With nothing left worth keeping, the whole staging folder is removed.
  if (!any) (void)Folder_Remove_Logged(ctx, folders.staging);
}

}  // namespace quelta
