#include "tools/fwserver/publish.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <vector>

#include "common/settings.h"
#include "platform/profile.h"
#include "selfupdate/manifests.h"
#include "selfupdate/targets.h"
#include "tools/fwserver/sha256.h"

namespace fs = std::filesystem;

namespace fwserver {
namespace {

constexpr const char* kEol = "\r\n";

// One file of the release and its update.dat entry.
struct Release_File {
  fs::path source;
  std::string key;           // path below its root folder, "\" between folders: its server path
  std::string target;        // root folder and sub-folders, "\" between them
  std::string request_path;  // the key with "/": its place below fwnewau/data/
};

std::string Joined(const std::vector<std::string>& parts, size_t first, size_t last) {
  std::string out;
  for (size_t i = first; i < last; ++i) out += (i == first ? "" : "\\") + parts[i];
  return out;
}

// A folder or file name that both readers of update.dat, the date manifests and the
// self-updater's path rules all see as the same one name.
std::string Name_Fault(const std::string& name) {
  if (name.find_first_of("\\=,\"") != std::string::npos) return "holds \\, =, a comma or a double quote";
  if (quelta::Trim(name) != name) return "begins or ends with a blank";
  return {};
}

// The entry of a file at rel (below the release folder), or the reason it cannot have one.
std::string Entry_Of(const fs::path& rel, Release_File& file) {
  std::vector<std::string> parts;
  for (const auto& part : rel) parts.push_back(part.string());
  if (parts.size() < 2)
    return "a file belongs in a root folder (APP_DIR, SYS_DIR, WIN_DIR or a drive folder)";
  for (const auto& part : parts)
    if (std::string fault = Name_Fault(part); !fault.empty()) return "\"" + part + "\" " + fault;
  file.key = Joined(parts, 1, parts.size());
  file.target = Joined(parts, 0, parts.size() - 1);
  if (parts.size() == 3 && parts[1] == "0") return "a sub-folder \"0\" right below the root would mean none";
  if (file.key.front() == ';' || file.key.front() == '[') return "a name may not begin with ; or [";
  if (file.key.size() + 1 + file.target.size() > quelta::kManifestLineLimit) return "the entry is too long";
  std::string why;
  auto placed = quelta::File_Target_Of(quelta::Update_Folders{}, file.key, file.target, &why);
  if (!placed) return why;
  file.request_path = placed->request_path;
  return {};
}

// Every file of the release in path order, or nothing with the reason in error.
std::optional<std::vector<Release_File>> Release_Read(const fs::path& release, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(release, ec)) {
    error = release.string() + ": no release folder";
    return std::nullopt;
  }
  std::vector<Release_File> files;
  std::map<std::string, std::string> keys;  // lower-case key: the date manifests ignore case
  for (fs::recursive_directory_iterator it(release, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path rel = it->path().lexically_relative(release);
    const fs::file_status status = it->symlink_status(ec);
    std::string fault;
    Release_File file{it->path(), {}, {}, {}};
    if (ec || fs::is_directory(status)) continue;
    if (fs::is_symlink(status))
      fault = "a symbolic link";
    else if (!fs::is_regular_file(status))
      fault = "not a plain file";
    else
      fault = Entry_Of(rel, file);
    if (fault.empty() && !keys.emplace(quelta::Lower(file.key), rel.string()).second)
      fault = "same server path as " + keys[quelta::Lower(file.key)];
    if (!fault.empty()) {
      error = rel.string() + ": " + fault;
      return std::nullopt;
    }
    files.push_back(file);
  }
  if (ec) {
    error = release.string() + ": " + ec.message();
    return std::nullopt;
  }
  if (files.empty()) {
    error = release.string() + ": no files";
    return std::nullopt;
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.source < b.source; });
  return files;
}

// The time in UTC as "yyyymmddhhmmss": its text order is its time order.
std::string Utc_Stamp(fs::file_time_type time) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(file_clock::to_sys(time));
  const auto day = floor<days>(secs);
  const year_month_day date{day};
  const hh_mm_ss clock{secs - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02d", int(date.year()), unsigned(date.month()),
                unsigned(date.day()), int(clock.hours().count()), int(clock.minutes().count()),
                int(clock.seconds().count()));
  return text;
}

std::string Version_Fault(const std::string& version) {
  if (version.empty() || version.size() > quelta::kManifestValueLimit) return "needs 1 to 127 bytes";
  for (unsigned char c : version)
    if (c < 0x20 || c == 0x7f) return "holds a control character";
  return {};
}

}  // namespace

int Publish(const std::string& release, const std::string& data_folder,
            const std::optional<std::string>& version, std::ostream& out, std::ostream& err) {
  if (version)
    if (std::string fault = Version_Fault(*version); !fault.empty()) {
      err << "fwserver: --version " << fault << "\n";
      return 2;
    }
  std::string error;
  auto files = Release_Read(release, error);
  if (!files) {
    err << "fwserver: refused: " << error << "\n";
    return 2;
  }

  const fs::path base = fs::path(data_folder) / "fwnewau";
  auto write = [&](const fs::path& path, const std::string& contents) {
    if (quelta::platform::File_Write_Atomic(path.string(), contents)) return true;
    err << "fwserver: cannot write " << path.string() << "\n";
    return false;
  };
  std::string list = "; Program files" + (version ? " of release " + *version : std::string()) +
                     ": server path below data/ = target folder" + kEol;
  // The release markers name the version the release key's signature will cover; readers of
  // the plain format pass over a remark line.
  if (version) list += quelta::kReleaseRemark + *version + kEol;
  std::string dates = std::string("; UTC modification times (yyyymmddhhmmss), sizes in bytes and SHA-256") +
                      kEol + "[" + quelta::kDateSection + "]" + kEol;
  std::string sizes = std::string("[") + quelta::kSizeSection + "]" + kEol;
  std::string digests = std::string("[") + quelta::kDigestSection + "]" + kEol;
  for (const auto& file : *files) {
    std::error_code size_error, time_error;
    const std::string contents = quelta::platform::File_Read_All(file.source.string());
    const auto size = fs::file_size(file.source, size_error);
    const auto time = fs::last_write_time(file.source, time_error);
    if (size_error || time_error || contents.size() != size) {
      err << "fwserver: cannot read " << file.source.string() << "\n";
      return 1;
    }
    if (!write(base / "data" / file.request_path, contents)) return 1;
    list += file.key + "=" + file.target + kEol;
    dates += file.key + "=" + Utc_Stamp(time) + kEol;
    sizes += file.key + "=" + std::to_string(size) + kEol;
    digests += file.key + "=" + Sha256_Hex(contents) + kEol;
    out << file.key << "=" << file.target << " (" << size << " bytes)\n";
  }
  // Its signature is added by sign-release, with the release key, off the server.
  const std::string release_section = version ? std::string("[") + quelta::kReleaseSection + "]" + kEol +
                                                    quelta::kReleaseVersionKey + "=" + *version + kEol
                                              : std::string();
  // The lists come after the files they name, and the version that announces them last.
  if (!write(base / quelta::kDatesName, dates + sizes + digests + release_section) ||
      !write(base / quelta::kManifestName, list))
    return 1;
  if (version && !write(base / "filever.dat", *version + kEol)) return 1;
  out << "published " << files->size() << " files to " << base.string() << "\n";
  return 0;
}

}  // namespace fwserver
