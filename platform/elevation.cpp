/*
 * Decides whether root may run a program, which rights the firmware installer gets for a user,
 * which command elevates it, and what polkit says of an action for this process. Root_May_Run
 * sends both the path as named and its link-resolved form through Root_Owned_Way. Polkit_Check
 * names this process with Polkit_Process, runs pkcheck and reads its end through Polkit_Answer_Of.
 */
#include "platform/elevation.h"

#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"

namespace quelta::platform {
namespace {

// Owned by the user, or writable by the user: a file of that kind must never run as root.
bool User_Can_Change(uid_t uid, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (st.st_uid == uid) return true;
  if (st.st_mode & S_IWOTH) return true;
  // access() tests this process's own rights, so it only speaks for uid when uid is this process's
  // effective uid.
  return uid == ::geteuid() && ::access(path.c_str(), W_OK) == 0;
}

// The path and each folder above it, as named: root's, and changed by nobody else.
bool Root_Owned_Way(const std::filesystem::path& path, std::string& why) {
  std::filesystem::path at = path;
  for (int depth = 0; depth < 256; ++depth) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      why = at.string() + " is missing";
      return false;
    }
    const bool others_write = st.st_mode & (S_IWGRP | S_IWOTH);
    const bool sticky_folder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
    // Write bits on a link are ignored, but its owner must still be root; a sticky folder such as
    // /tmp may be writable by others.
    if (st.st_uid != 0 || (others_write && !sticky_folder && !S_ISLNK(st.st_mode))) {
      why = at.string() + " may be changed by another user than root";
      return false;
    }
    // For "/usr/bin/x" the walk checks /usr/bin/x, /usr/bin, /usr and then "/", which has no
    // relative part and ends it.
    if (!at.has_relative_path()) return true;
    at = at.parent_path();
  }
  why = path.string() + " lies too deep";
  return false;
}

}  // namespace

bool Root_May_Run(const std::string& path, std::string& why) {
  std::error_code ec;
  const std::filesystem::path named = std::filesystem::absolute(path, ec);
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) {
    why = path + " is missing";
    return false;
  }
  // lexically_normal drops "." and ".." without following links, so the folders as written are
  // checked; why keeps the first failure.
  return Root_Owned_Way(named.lexically_normal(), why) && Root_Owned_Way(real, why);
}

Installer_Rights Installer_Rights_For(uid_t uid, const std::string& installer) {
  if (uid == 0) return Installer_Rights::Root;
  const std::string folder = std::filesystem::path(installer).parent_path().string();
  // A user who can change the folder could swap the installer, so either case keeps it from being
  // elevated.
  if (User_Can_Change(uid, folder) || User_Can_Change(uid, installer)) return Installer_Rights::User_Only;
  return Installer_Rights::Elevated;
}

Installer_Rights Installer_Rights_Of(const std::string& installer) {
  return Installer_Rights_For(::geteuid(), installer);
}

std::vector<std::string> Elevate_Command() {
  const char* command = std::getenv("QUELTA_ELEVATE_COMMAND");
  if (command && *command) return {command};
  return {"pkexec", "--disable-internal-agent"};
}

std::string Polkit_Process(pid_t pid, std::optional<uid_t> uid) {
  const auto start = Process_Start_Ticks(pid);
  if (!start) return std::to_string(pid);
  std::string text = std::to_string(pid) + "," + std::to_string(*start);
  // For pid 4242, start 123456 and uid 1000 this gives "4242,123456,1000"; the uid is added only
  // with a start time.
  if (uid) text += "," + std::to_string(*uid);
  return text;
}

Polkit_Answer Polkit_Answer_Of(const Run_Result& run) {
  if (!run.started || !run.finished) return Polkit_Answer::Unknown;
  switch (run.exit_code) {
    case 0: return Polkit_Answer::Yes;
    case 2: return Polkit_Answer::Challenge;
    case 1:
    case 3: return Polkit_Answer::No;
    default: return Polkit_Answer::Unknown;
  }
}

Polkit_Answer Polkit_Check(const std::string& action, int timeout_ms) {
  const std::string custom = Env("QUELTA_PKCHECK_COMMAND");
  QProcess check;
  check.setProgram(QString::fromStdString(custom.empty() ? "pkcheck" : custom));
  // No interaction is allowed, so an action that needs a password ends with 2, read as Challenge.
  check.setArguments({"--action-id", QString::fromStdString(action), "--process",
                      QString::fromStdString(Polkit_Process(::getpid(), ::getuid()))});
  // Its diagnostics ("requires authentication", "not authorized") are no news to the user.
  check.setStandardInputFile(QProcess::nullDevice());
  check.setStandardOutputFile(QProcess::nullDevice());
  check.setStandardErrorFile(QProcess::nullDevice());
  check.start();
  Run_Result run;
  // The bound applies to starting and to finishing separately, so the whole can take up to twice
  // timeout_ms.
  run.started = check.waitForStarted(timeout_ms);
  if (run.started) {
    run.finished = check.waitForFinished(timeout_ms);
    if (run.finished && check.exitStatus() == QProcess::NormalExit) run.exit_code = check.exitCode();
  }
  // A pkcheck still running after the bound is killed and reaped for up to a second, so it does
  // not outlive the call.
  if (check.state() != QProcess::NotRunning) {
    check.kill();
    check.waitForFinished(1000);
  }
  return Polkit_Answer_Of(run);
}

}  // namespace quelta::platform
