/*
 * Gives each test a private temporary folder tree and the environment that points the product at
 * it. The constructor saves and clears every variable the product reads, creates the windows,
 * install, drive and runtime folders, and sets the variables to them. It then fills the context
 * from those variables; the destructor puts each variable back as it was.
 */
#include "tests/support/sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/profile.h"

namespace fs = std::filesystem;

namespace quelta::test {
namespace {
const char* kVariables[] = {
    "QUELTA_WINDIR",           "QUELTA_SYSDIR",     "QUELTA_DRIVE_ROOT",      "QUELTA_REGISTRY",
    "XDG_CONFIG_HOME",         "XDG_DATA_HOME",     "XDG_RUNTIME_DIR",        "QUELTA_OPTICAL",
    "QUELTA_OS_VERSION",       "QUELTA_UI_LANGID",  "QUELTA_LOCALE_NAME",     "QUELTA_OPEN_COMMAND",
    "QUELTA_SHUTDOWN_COMMAND", "QUELTA_TRAY_STATE", "QUELTA_ELEVATE_COMMAND", "QUELTA_TRAY_AREA"};
}  // namespace

// The three folders are fixed at build time through the QUELTA_*_DIR macros.
std::string Bin_Dir() { return QUELTA_BIN_DIR; }
std::string Data_Dir() { return QUELTA_DATA_DIR; }
std::string Image_Dir() { return QUELTA_IMAGE_DIR; }

Sandbox::Sandbox() {
  for (const char* var : kVariables) {
    const char* v = std::getenv(var);
    // A variable that was not set is saved as the marker "\x01unset", so the destructor can unset
    // it rather than set it empty.
    saved_env_[var] = v ? std::string(v) : std::string("\x01unset");
    ::unsetenv(var);
  }
  fs::create_directories(Windows());
  fs::create_directories(Install());
  fs::create_directories(Drive_Root());
  fs::create_directories(Path("runtime"));
  ::setenv("QUELTA_WINDIR", Windows().c_str(), 1);
  ::setenv("QUELTA_DRIVE_ROOT", Drive_Root().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", Path("data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", Path("runtime").c_str(), 1);
  ::setenv("QUELTA_OPEN_COMMAND", "true", 1);
  ::setenv("QUELTA_SHUTDOWN_COMMAND", "true", 1);
  // The session has a notification area, as the offscreen platform cannot tell.
  ::setenv("QUELTA_TRAY_AREA", "1", 1);
  // The context reads its folders only after the variables are set, so it sees the sandbox's
  // folders and not the machine's.
  ctx_.System_Folders_Get();
  ctx_.Install_Folder_Set(Install());
}

Sandbox::~Sandbox() {
  for (const auto& [var, value] : saved_env_) {
    if (value == "\x01unset")
      ::unsetenv(var.c_str());
    else
      ::setenv(var.c_str(), value.c_str(), 1);
  }
}

std::string Sandbox::Root() const { return dir_.path().toStdString(); }
std::string Sandbox::Windows() const { return Root() + "/windows"; }
// Install and Drive_Root end in a slash, so callers append a file name directly, as in Install() +
// name.
std::string Sandbox::Install() const { return Root() + "/install/"; }
std::string Sandbox::Drive_Root() const { return Root() + "/drive/"; }
std::string Sandbox::Path(const std::string& relative) const { return Root() + "/" + relative; }

std::string Sandbox::Write(const std::string& relative, const std::string& contents) const {
  std::string path = Path(relative);
  // Parent folders are made first; the file is written in binary mode and replaced when it exists.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

std::string Sandbox::Install_Program(const std::string& name) const {
  std::string target = Install() + name;
  // Copies the built program into the install folder, replacing an earlier copy.
  fs::copy_file(Bin_Dir() + "/" + name, target, fs::copy_options::overwrite_existing);
  return target;
}

std::string Read_File(const std::string& path) { return platform::File_Read_All(path); }

}  // namespace quelta::test
