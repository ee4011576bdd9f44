// quelta-setup: installs the programs and their data into an install folder and writes
// what the product's setup writes: [autoplay] inst_path, [userinfo] guid, filedate,
// filever and opt, the uninstall entry's DisplayVersion and the Run entry QUELTAODDFU.
// With --consent it starts the installed consent dialog at the end, as a first installation
// asks the user.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/settings.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace {

// Every installation needs these; the others are placed when they have been built.
const char* kRequired[] = {"corvell", "drvprobe", "privtest", "flashrun", "swaptool"};
const char* kOptional[] = {"pellix", "norrid"};
const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

struct Options {
  std::string install, programs, data, images;
  // filedate has the form of the server's dateinfo values (UTC yyyymmddhhmmss): the
  // self-updater compares the two as text.
  std::string opt = "2", filever = "1.0.0", filedate = "20260101000000", guid = "{QUELTA-ODD-FW-UPDATE}";
  bool consent = false;
};

int Usage() {
  std::fprintf(stderr,
               "usage: quelta-setup [--programs DIR] [--data DIR] [--images DIR] [--opt 1|2|3]\n"
               "                    [--filever V] [--filedate D] [--guid G] [--consent] <install folder>\n");
  return 2;
}

bool Parse(int argc, char** argv, Options& o) {
  // Installed layout: <prefix>/bin/quelta-setup, <prefix>/lib/quelta/<programs>,
  // <prefix>/share/quelta/<data> with its image folder.
  fs::path prefix = fs::path(quelta::platform::Program_Folder()).parent_path().parent_path();
  o.programs = (prefix / "lib/quelta").string();
  o.data = (prefix / "share/quelta").string();
  std::vector<std::pair<const char*, std::string*>> flags = {
      {"--programs", &o.programs}, {"--data", &o.data},         {"--images", &o.images}, {"--opt", &o.opt},
      {"--filever", &o.filever},   {"--filedate", &o.filedate}, {"--guid", &o.guid}};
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

  quelta::Sys_Folders_Get();
  std::string folder = install.string();
  if (folder.back() != '/') folder += '/';
  quelta::Setting_Write("autoplay", "inst_path", folder);
  quelta::Setting_Write("userinfo", "guid", o.guid);
  quelta::Setting_Write("userinfo", "filedate", o.filedate);
  quelta::Setting_Write("userinfo", "filever", o.filever);
  quelta::Setting_Write("userinfo", "opt", o.opt);
  using quelta::platform::Hive;
  quelta::platform::Reg_Write_String(Hive::Local_Machine, kUninstallKey + o.guid, "DisplayVersion",
                                     o.filever);
  std::string command = folder + "corvell";
  if (command.find_first_of(" \t\"") != std::string::npos) command = "\"" + command + "\"";
  quelta::platform::Reg_Write_String(Hive::Local_Machine, quelta::platform::kRunKeyPath, "QUELTAODDFU",
                                     command);

  std::printf("installed into %s\n", folder.c_str());
  if (ok && o.consent && !quelta::platform::Process_Start_Detached(folder + "norrid", {}, folder)) {
    std::fprintf(stderr, "quelta-setup: cannot start %snorrid\n", folder.c_str());
    ok = false;
  }
  return ok ? 0 : 1;
}
