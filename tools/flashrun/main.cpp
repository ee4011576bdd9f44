// flashrun: the firmware installer. Runs the package named by the parameter text and
// writes the outcome to queltafwup.txt in the install folder (its working directory).
// See README.md for the call, the result file and the error codes.
#include <QCoreApplication>
#include <QProcess>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/profile.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kResultFile = "queltafwup.txt";

// Error codes of our own lie above every exit code a package can give (0-255).
enum Error_Code : int {
  kNoPackage = 1001,      // empty parameter text
  kNotFound = 1002,       // no package file at the start of the parameter text
  kOutsideUpdate = 1003,  // package is not inside the install folder's update folder
  kNotExecutable = 1004,  // package lacks the execute permission
  kNotStarted = 1005,     // the system refused to start it (not a program, no memory ...)
  kSignalBase = 1100,     // ended by a signal: 1100 + signal number
};

struct Outcome {
  bool ok = false;
  int code = 0;
};

struct Package_Call {
  fs::path package;
  QStringList args;
};

bool Regular_File(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The parameter text is the package path, then optionally a blank and the package's own
// parameters. The path may hold blanks and is not quoted, so the package is the longest
// start of the text, ending at a blank or at the end, that names a file.
std::optional<Package_Call> Package_Find(const std::string& text) {
  for (size_t end = text.size(); end != std::string::npos && end > 0; end = text.rfind(' ', end - 1)) {
    std::string candidate = text.substr(0, end);
    if (!Regular_File(candidate)) continue;
    Package_Call call;
    call.package = candidate;
    if (end < text.size()) call.args = QProcess::splitCommand(QString::fromStdString(text.substr(end + 1)));
    return call;
  }
  return std::nullopt;
}

bool Inside(const fs::path& path, const fs::path& folder) {
  fs::path rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

Outcome Fail(int code, const std::string& why) {
  std::fprintf(stderr, "flashrun: %s\n", why.c_str());
  return {false, code};
}

Outcome Install(const std::string& text, const fs::path& install_folder) {
  if (text.empty()) return Fail(kNoPackage, "no package named");
  auto call = Package_Find(text);
  if (!call) return Fail(kNotFound, "package not found: " + text);

  // Only packages the agent placed under update/ are run: a catalogue entry cannot
  // point the installer at any other program on the machine.
  std::error_code ec;
  fs::path package = fs::canonical(call->package, ec);
  fs::path updates = fs::weakly_canonical(install_folder / "update", ec);
  if (package.empty() || !Inside(package, updates))
    return Fail(kOutsideUpdate, "package outside " + updates.string() + ": " + call->package.string());
  // A downloaded package carries no execute bit; the agent has checked its size and digest.
  if (::access(package.c_str(), X_OK) != 0) {
    fs::permissions(package, fs::perms::owner_exec, fs::perm_options::add, ec);
    if (ec || ::access(package.c_str(), X_OK) != 0)
      return Fail(kNotExecutable, "package cannot be made executable: " + package.string());
  }

  QProcess proc;
  proc.setProgram(QString::fromStdString(package.string()));
  proc.setArguments(call->args);
  proc.setWorkingDirectory(QString::fromStdString(package.parent_path().string()));
  proc.setProcessChannelMode(QProcess::ForwardedChannels);
  proc.setStandardInputFile(QProcess::nullDevice());  // nobody answers a prompt
  proc.start();
  if (!proc.waitForStarted(-1))
    return Fail(kNotStarted, "cannot start " + package.string() + ": " + proc.errorString().toStdString());
  // No time limit: cutting a firmware write short can leave the drive unusable.
  proc.waitForFinished(-1);
  if (proc.exitStatus() == QProcess::CrashExit)
    return Fail(kSignalBase + proc.exitCode(), "package ended by signal " + std::to_string(proc.exitCode()));
  return {proc.exitCode() == 0, proc.exitCode()};
}

}  // namespace

int main(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) text += (i > 1 ? " " : "") + std::string(argv[i]);
  text = quelta::platform::Trim(text);

  int qt_argc = 1;
  QCoreApplication app(qt_argc, argv);

  std::error_code ec;
  fs::path install_folder = fs::current_path(ec);
  Outcome outcome = Install(text, install_folder);

  std::string result = std::string("STATUS=") + (outcome.ok ? "OK" : "NG") + "\r\n" +
                       "ERRORCODE=" + std::to_string(outcome.code) + "\r\n";
  if (!quelta::platform::File_Write_Atomic((install_folder / kResultFile).string(), result)) {
    std::fprintf(stderr, "flashrun: cannot write %s\n", kResultFile);
    return 2;
  }
  return outcome.ok ? 0 : 1;
}
