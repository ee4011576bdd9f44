// quelta-setup: installs the programs and their data into an install folder and writes
// what the product's setup writes: [autoplay] inst_path, [userinfo] guid, filedate,
// filever and opt, the uninstall entry's DisplayVersion and the Run entry QUELTAODDFU.
// With --public-key (up to twice) it installs the server's online keys: from then on the
// programs accept only sealed, fresh metadata and run or place only files that match its
// digests. With --release-key (up to twice) it installs the maker's release keys: from then on
// a package runs and a program file is placed only when the release key signed it, and without
// one no package ever runs as root.
// With --consent it starts the installed consent dialog at the end, as a first installation
// asks the user.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/signed_reply.h"
#include "common/user_setup.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/profile.h"

namespace fs = std::filesystem;

namespace {

// Every installation needs these; the others are placed when they have been built.
const char* kRequired[] = {"corvell", "drvprobe", "privtest", "flashrun", "swaptool"};
const char* kOptional[] = {"pellix", "norrid"};

struct Options {
  std::string install, programs, data, images;
  quelta::User_Setup user;
  std::vector<std::string> public_keys;   // key files
  std::vector<std::string> release_keys;  // key files
  bool consent = false;
};

int Usage() {
  std::fprintf(stderr,
               "usage: quelta-setup [--programs DIR] [--data DIR] [--images DIR] [--opt 1|2|3]\n"
               "                    [--filever V] [--filedate D] [--guid G] [--public-key FILE]...\n"
               "                    [--release-key FILE]... [--consent] <install folder>\n");
  return 2;
}

bool Parse(int argc, char** argv, Options& o) {
  // Installed layout: <prefix>/bin/quelta-setup, <prefix>/lib/quelta/ with the programs,
  // their data and its image folder, as the package's folder is laid out.
  fs::path prefix = fs::path(quelta::platform::Program_Folder()).parent_path().parent_path();
  o.programs = (prefix / "lib/quelta").string();
  o.data = o.programs;
  std::vector<std::pair<const char*, std::string*>> flags = {
      {"--programs", &o.programs},    {"--data", &o.data},
      {"--images", &o.images},        {"--opt", &o.user.opt},
      {"--filever", &o.user.filever}, {"--filedate", &o.user.filedate},
      {"--guid", &o.user.guid}};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool matched = false;
    for (auto& [name, target] : flags) {
      if (arg != name) continue;
      if (++i >= argc) return false;
      *target = argv[i];
      matched = true;
    }
    if (matched) continue;
    if (arg == "--public-key") {
      if (++i >= argc || o.public_keys.size() >= quelta::kTrustedKeysHeld) return false;
      o.public_keys.push_back(argv[i]);
      continue;
    }
    if (arg == "--release-key") {
      if (++i >= argc || o.release_keys.size() >= quelta::kReleaseKeysHeld) return false;
      o.release_keys.push_back(argv[i]);
      continue;
    }
    if (arg == "--consent") {
      o.consent = true;
      continue;
    }
    if (!arg.empty() && arg[0] == '-') return false;
    if (!o.install.empty()) return false;
    o.install = arg;
  }
  if (o.images.empty()) o.images = (fs::path(o.data) / "image").string();
  return !o.install.empty();
}

bool Copy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) std::fprintf(stderr, "quelta-setup: cannot copy %s: %s\n", from.c_str(), ec.message().c_str());
  return !ec;
}

// A key list (trusted.keys, release.keys) from the key files, one base64 line each, read-only.
// Every file must hold a key: an installation that was meant to check signatures must not
// silently check none.
bool Keys_Install(const std::vector<std::string>& files, const fs::path& path) {
  std::string text;
  for (const std::string& file : files) {
    auto key = quelta::Public_Key_Parse(quelta::platform::File_First_Line(file));
    if (!key) {
      std::fprintf(stderr, "quelta-setup: %s holds no public key\n", file.c_str());
      return false;
    }
    text += quelta::Base64_Text(key->data(), key->size()) + "\n";
  }
  (void)quelta::platform::File_Remove(path.string());  // the write below replaces it either way
  if (!quelta::platform::File_Write_Atomic(path.string(), text)) {
    std::fprintf(stderr, "quelta-setup: cannot write %s\n", path.c_str());
    return false;
  }
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) return Usage();

  std::error_code ec;
  fs::path install = fs::absolute(o.install, ec);
  fs::create_directories(install / "image", ec);
  if (ec) {
    std::fprintf(stderr, "quelta-setup: cannot create %s: %s\n", install.c_str(), ec.message().c_str());
    return 1;
  }

  bool ok = true;
  for (const char* program : kRequired) ok = Copy(fs::path(o.programs) / program, install / program) && ok;
  for (const char* program : kOptional) {
    fs::path from = fs::path(o.programs) / program;
    if (fs::exists(from)) ok = Copy(from, install / program) && ok;
  }
  for (const auto& entry : fs::directory_iterator(o.data, ec)) {
    std::string name = entry.path().filename().string();
    bool shipped = name == "msg_lang.ini" || name == "server.dat" ||
                   (name.rfind("read_", 0) == 0 && entry.path().extension() == ".txt");
    if (shipped && entry.is_regular_file()) ok = Copy(entry.path(), install / name) && ok;
  }
  int pictures = 0;
  for (const auto& entry : fs::directory_iterator(o.images, ec)) {
    if (!entry.is_regular_file()) continue;
    ok = Copy(entry.path(), install / "image" / entry.path().filename()) && ok;
    ++pictures;
  }
  if (!fs::exists(install / "msg_lang.ini") || pictures == 0) {
    std::fprintf(stderr, "quelta-setup: the message table or the pictures are missing\n");
    ok = false;
  }

  if (!o.public_keys.empty() && !Keys_Install(o.public_keys, install / quelta::kTrustedKeysName)) ok = false;
  if (!o.release_keys.empty() && !Keys_Install(o.release_keys, install / quelta::kReleaseKeysName))
    ok = false;

  quelta::Program_Context ctx;
  ctx.System_Folders_Get();
  o.user.install_folder = install.string();
  const std::string folder = quelta::User_Setup_Write(ctx, o.user);

  std::printf("installed into %s\n", folder.c_str());
  if (ok && o.consent && !quelta::platform::Process_Start_Detached(folder + "norrid", {}, folder)) {
    std::fprintf(stderr, "quelta-setup: cannot start %snorrid\n", folder.c_str());
    ok = false;
  }
  return ok ? 0 : 1;
}
