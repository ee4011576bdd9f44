// update.dat lines from the server: every entry that gets a target stays below the folder
// its root names, in the target and in the staging folder alike.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "common/settings.h"
#include "platform/text.h"
#include "selfupdate/manifests.h"
#include "selfupdate/targets.h"

namespace {

const quelta::Update_Folders kFolders{"/w/", "/w/s/", "/o/", "/d/", "/d/Temp/queltafwauto/"};

// Below base, with no empty, "." or ".." part after it.
bool Stays_Below(const std::string& path, const std::string& base) {
  if (path.rfind(base, 0) != 0 || path.back() != '/') return false;
  if (path.size() == base.size()) return true;
  for (const auto& part : quelta::Split(path.substr(base.size(), path.size() - base.size() - 1), '/'))
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelta;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  while (platform::Line_Read_Bounded(in, line, kManifestLineLimit)) {
    auto entry = Manifest_Entry_Of(line);
    if (!entry) continue;
    auto target = File_Target_Of(kFolders, entry->key, entry->target);
    if (!target) continue;
    std::string spec = Trim(entry->target);
    std::replace(spec.begin(), spec.end(), '/', '\\');
    const std::string root = Split(spec, '\\').front();
    const bool any_base = Stays_Below(target->folder, kFolders.windows) ||
                          Stays_Below(target->folder, kFolders.own) ||
                          Stays_Below(target->folder, kFolders.drive_root);
    if (!any_base || !Stays_Below(target->staging, kFolders.staging + root + "/")) std::abort();
    if (target->file_name.empty() || target->file_name.find('/') != std::string::npos ||
        target->file_name == "..")
      std::abort();
    if (!Root_Folder(kFolders, root)) std::abort();
  }
  return 0;
}
