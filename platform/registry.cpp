/*
 * Keeps registry string values in INI files. Values under the Run key map to one .desktop file per
 * value name in the autostart folder, with the text on its Exec line. Every other key maps to one
 * section of a single store file, named by hive and normalized key path. Reads and writes go
 * through Profile_Get and Profile_Set, so names compare without case and writes are locked and
 * atomic. Subkeys are derived from the store file's section names and are not stored on their own.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace quelta::platform {
namespace {

// Read cap handed to Profile_Get: 1 << 20 bytes.
constexpr size_t kNoLimit = 1 << 20;

// Forward slashes become backslashes and outer separators are dropped, so "/Software/App/" becomes
// "Software\App".
std::string Normal_Path(std::string p) {
  std::replace(p.begin(), p.end(), '/', '\\');
  while (!p.empty() && p.back() == '\\') p.pop_back();
  while (!p.empty() && p.front() == '\\') p.erase(p.begin());
  return p;
}

// Both sides are lowered and normalized, so any case and slash style of the Run key path matches.
bool Is_Run_Key(const std::string& key_path) { return Lower(Normal_Path(key_path)) == Lower(kRunKeyPath); }

std::string Store_File() {
  const char* r = std::getenv("QUELTA_REGISTRY");
  // An empty QUELTA_REGISTRY counts as unset.
  return (r && *r) ? std::string(r) : Windows_Folder() + "/registry.ini";
}

// Current_User with "Software/App" gives the section "HKEY_CURRENT_USER\Software\App".
std::string Section(Hive hive, const std::string& key_path) {
  return std::string(hive == Hive::Local_Machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER") + "\\" +
         Normal_Path(key_path);
}

// A value name becomes a file name; separators and dots never reach the path.
std::string Autostart_File(const std::string& value_name) {
  std::string safe;
  // Separators and NUL become '_', so "a/b" names "a_b.desktop". An empty name or a dot name gives
  // empty, which callers treat as no file.
  for (char c : value_name) safe += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
  if (safe.empty() || safe == "." || safe == "..") return {};
  return Autostart_Folder() + "/" + safe + ".desktop";
}

}  // namespace

std::string Reg_Read_String(Hive hive, const std::string& key_path, const std::string& value_name) {
  if (Is_Run_Key(key_path)) {
    std::string file = Autostart_File(value_name);
    // An unusable name reads as an empty string, the same as a missing value.
    if (file.empty()) return {};
    return Profile_Get(file, "Desktop Entry", "Exec", kNoLimit).value_or("");
  }
  return Profile_Get(Store_File(), Section(hive, key_path), value_name, kNoLimit).value_or("");
}

File_Result Reg_Write_String(Hive hive, const std::string& key_path, const std::string& value_name,
                             const std::string& text) {
  if (Is_Run_Key(key_path)) {
    std::string file = Autostart_File(value_name);
    if (file.empty())
      return File_Result::Failed("cannot write the autostart entry", value_name, "not a file name");
    // A new entry is written whole; for an existing one only Exec is replaced, and its other lines
    // stay as they were.
    if (!fs::exists(file)) {
      // TryExec lets the session skip the entry once the program is gone (a removed package
      // leaves the user's files alone).
      const std::string program = !text.empty() && text[0] == '"' ? text.substr(1, text.find('"', 1) - 1)
                                                                  : text.substr(0, text.find(' '));
      std::string entry = "[Desktop Entry]\nType=Application\nName=" + value_name + "\nExec=" + text +
                          "\nTryExec=" + program + "\nX-GNOME-Autostart-enabled=true\n";
      return File_Write_Atomic(file, entry);
    }
    return Profile_Set(file, "Desktop Entry", "Exec", text);
  }
  return Profile_Set(Store_File(), Section(hive, key_path), value_name, text);
}

Subkey_Result Reg_Subkey_Name(Hive hive, const std::string& key_path, int index) {
  // Sections are matched by the lowered section of this key plus a backslash. The next path part
  // of each match is a child, taken once regardless of case and in the order first seen, so
  // sections ending App\A and App\a\B give one child, A.
  std::string prefix = Lower(Section(hive, key_path)) + "\\";
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const auto& section : Profile_Sections(Store_File())) {
    std::string normal = Normal_Path(section);
    if (Lower(normal).rfind(prefix, 0) != 0) continue;
    std::string rest = normal.substr(prefix.size());
    std::string child = rest.substr(0, rest.find('\\'));
    if (!child.empty() && seen.insert(Lower(child)).second) names.push_back(child);
  }
  // An index outside the list returns code 259 with no name; a found name is cut to 299 bytes.
  if (index < 0 || static_cast<size_t>(index) >= names.size()) return {{}, 259};
  return {names[static_cast<size_t>(index)].substr(0, 299), 0};
}

}  // namespace quelta::platform
