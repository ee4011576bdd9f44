/*
 * Turns an update.dat entry's file path and target text into folders of this machine. Each server
 * text is first checked whole (not empty, no control character, not absolute), then split on "\"
 * or "/" into parts that must each be a plain name. The target's first part picks a root through
 * Root_Below and the rest becomes the sub-folder; the staging place repeats the root as written
 * and the sub-folder below the staging folder. Every result is built from the folders
 * Update_Folders_Get fills, so that call comes first.
 */
#include "selfupdate/targets.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "common/settings.h"
#include "platform/folders.h"

namespace quelta {
namespace {

// The longest name one folder level may have.
constexpr size_t kNameLimit = 255;

// The slash is added only when missing, so an empty folder becomes "/" and "C:/" stays as it is.
std::string With_Slash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Returns false so each check can refuse in one statement; why may be null when only the verdict
// is wanted.
bool Refuse(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return false;
}

// A text from the server that may become part of a path here.
bool Text_Safe(const std::string& text, std::string* why) {
  if (text.empty()) return Refuse(why, "empty");
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return Refuse(why, "control character");
  if (text.front() == '/' || text.front() == '\\') return Refuse(why, "absolute path");
  const unsigned char first = static_cast<unsigned char>(text[0]);
  // A letter followed by ":" as in "c:x" is refused; isalpha gets the byte as an unsigned char,
  // since a negative char value is undefined for it.
  if (text.size() >= 2 && text[1] == ':' && std::isalpha(first)) return Refuse(why, "drive letter");
  return true;
}

bool Name_Safe(const std::string& name, std::string* why) {
  if (name.empty() || name == "." || name == "..") return Refuse(why, "empty, . or .. part");
  if (name.size() > kNameLimit) return Refuse(why, "name longer than 255 bytes");
  return true;
}

// The parts of a path with "\" (the server's separator) or "/" between them, each a plain
// name; empty when any part is not.
std::vector<std::string> Path_Parts(const std::string& path, std::string* why) {
  if (!Text_Safe(path, why)) return {};
  std::string slashed = path;
  // Both separators count the same: every "\" becomes "/" before the split, so "a\b/c" gives a, b
  // and c.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::vector<std::string> parts = Split(slashed, '/');
  // One failing part refuses the whole path, so no "." or ".." part can climb out of the folders.
  for (const auto& part : parts)
    if (!Name_Safe(part, why)) return {};
  return parts;
}

std::string Joined(std::vector<std::string>::const_iterator first,
                   std::vector<std::string>::const_iterator last) {
  std::string out;
  // Slashes go only between parts: {"a", "b"} gives "a/b", and an empty range gives "".
  for (auto it = first; it != last; ++it) out += (out.empty() ? "" : "/") + *it;
  return out;
}

std::string Root_Base(const Update_Folders& folders, const std::string& root) {
  const std::string& below = Root_Below(folders, root);
  // Root_Below returns a reference to a member, so comparing addresses tells whether no named root
  // matched; only then does the root's own folder join the path, e.g. "Tools" gives the drive root
  // + "Tools/".
  return &below == &folders.drive_root ? below + root + "/" : below;
}

}  // namespace

const std::string& Root_Below(const Update_Folders& folders, const std::string& root) {
  if (Same_Text(root, "WIN_DIR")) return folders.windows;
  if (Same_Text(root, "SYS_DIR")) return folders.system;
  if (Same_Text(root, "APP_DIR")) return folders.own;
  return folders.drive_root;
}

Update_Folders Update_Folders_Get(const std::string& own_folder) {
  Update_Folders folders;
  folders.windows = With_Slash(platform::Windows_Folder());
  folders.system = With_Slash(platform::System_Folder());
  folders.own = With_Slash(own_folder);
  folders.drive_root = With_Slash(platform::Drive_Root());
  folders.staging = folders.drive_root + "Temp/queltafwauto/";
  return folders;
}

std::optional<File_Target> File_Target_Of(const Update_Folders& folders, const std::string& file_path,
                                          const std::string& target_text, std::string* why) {
  const std::string path = Trim(file_path);
  const std::string where = Trim(target_text);
  std::string reason;
  const std::vector<std::string> names = Path_Parts(path, &reason);
  if (names.empty()) {
    Refuse(why, "file path: " + reason);
    return std::nullopt;
  }
  const std::vector<std::string> levels = Path_Parts(where, &reason);
  if (levels.empty()) {
    Refuse(why, "target: " + reason);
    return std::nullopt;
  }
  const std::string& root = levels.front();
  std::string sub = Joined(levels.begin() + 1, levels.end());
  // So a target "APP_DIR\0" names APP_DIR itself.
  if (sub == "0") sub.clear();  // the mark for "no sub-folder"
  const std::string below = sub.empty() ? "" : sub + "/";

  File_Target target;
  target.request_path = Joined(names.begin(), names.end());
  target.file_name = names.back();
  target.folder = Root_Base(folders, root) + below;
  target.base = Root_Below(folders, root);
  // The root is used as written here, so "app_dir" and "APP_DIR" map to the same target folder but
  // to different staging folders.
  target.staging = folders.staging + root + "/" + below;
  // The trimmed path is compared before any separator change and with case, so "PELLIX.NEW" is not
  // the self-replacement.
  target.self_replacement = path == kSelfReplacementName;
  return target;
}

std::optional<std::string> Root_Folder(const Update_Folders& folders, const std::string& root) {
  // A root must be one plain name: a separator, "." or ".." is refused, so the result never lies
  // outside the named folders or the drive root.
  if (!Text_Safe(root, nullptr) || !Name_Safe(root, nullptr) ||
      root.find_first_of("/\\") != std::string::npos)
    return std::nullopt;
  return Root_Base(folders, root);
}

}  // namespace quelta
