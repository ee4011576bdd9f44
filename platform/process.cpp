#include "platform/process.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <wordexp.h>

#include "platform/events.h"

namespace fs = std::filesystem;

namespace quelta::platform {
namespace {

QStringList To_Qt(const std::vector<std::string>& args) {
  QStringList out;
  for (const auto& a : args) out << QString::fromStdString(a);
  return out;
}

std::string Exe_Of(pid_t pid) {
  std::string base = "/proc/" + std::to_string(pid);
  std::error_code ec;
  auto target = fs::read_symlink(base + "/exe", ec);
  if (!ec) {
    std::string s = target.string();
    const std::string deleted = " (deleted)";
    if (s.size() > deleted.size() && s.compare(s.size() - deleted.size(), deleted.size(), deleted) == 0)
      s.resize(s.size() - deleted.size());
    return s;
  }
  std::ifstream cmd(base + "/cmdline", std::ios::binary);
  std::string argv0;
  std::getline(cmd, argv0, '\0');
  if (!argv0.empty()) return argv0;
  std::ifstream comm(base + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// A process that is gone, or only waits to be reaped, counts as ended.
bool Alive(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] != 'Z';
}

}  // namespace

std::vector<Process_Entry> Process_List() {
  std::vector<Process_Entry> out;
  uid_t me = ::getuid();
  pid_t self = ::getpid();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == self) continue;
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != me) continue;
    std::string exe = Exe_Of(pid);
    if (!exe.empty()) out.push_back({pid, exe});
  }
  return out;
}

bool Process_End(pid_t pid) {
  if (pid <= 0 || pid == ::getpid()) return false;
  if (::kill(pid, SIGTERM) != 0) return !Alive(pid);
  for (int i = 0; i < 50 && Alive(pid); ++i) Events_Wait(10);
  if (Alive(pid)) {
    ::kill(pid, SIGKILL);
    for (int i = 0; i < 50 && Alive(pid); ++i) Events_Wait(10);
  }
  return !Alive(pid);
}

Run_Result Process_Run_Wait(const std::string& program, const std::vector<std::string>& args,
                            const std::string& working_dir, int timeout_ms) {
  Run_Result result;
  QProcess proc;
  proc.setProgram(QString::fromStdString(program));
  proc.setArguments(To_Qt(args));
  if (!working_dir.empty()) proc.setWorkingDirectory(QString::fromStdString(working_dir));
  proc.setProcessChannelMode(QProcess::ForwardedChannels);
  proc.setInputChannelMode(QProcess::ForwardedInputChannel);
  // A group of its own, so that ending a tool that ran out of time ends what it started too.
  proc.setChildProcessModifier([] { ::setpgid(0, 0); });

  QEventLoop loop;
  QObject::connect(&proc, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&proc, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) loop.quit();
  });
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);

  proc.start();
  if (proc.state() == QProcess::NotRunning && proc.error() == QProcess::FailedToStart) {
    result.error = proc.errorString().toStdString();
    return result;
  }
  if (timeout_ms >= 0) timer.start(timeout_ms);
  if (proc.state() != QProcess::NotRunning) loop.exec();

  if (proc.error() == QProcess::FailedToStart) {
    result.error = proc.errorString().toStdString();
    return result;
  }
  result.started = true;
  if (proc.state() != QProcess::NotRunning) {
    // Out of time: a tool that hangs is ended rather than left behind, with its children.
    const pid_t group = static_cast<pid_t>(proc.processId());
    if (group > 0) ::kill(-group, SIGKILL);
    proc.kill();
    proc.waitForFinished(1000);
    return result;
  }
  result.finished = true;
  result.exit_code = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
  return result;
}

bool Process_Start_Detached(const std::string& program, const std::vector<std::string>& args,
                            const std::string& working_dir) {
  return QProcess::startDetached(QString::fromStdString(program), To_Qt(args),
                                 QString::fromStdString(working_dir));
}

namespace {

// The command a variable names, split into words as a shell splits them (quotes of both
// kinds; no command substitution), else the default.
QStringList Command_Of(const char* variable, const QStringList& fallback) {
  const char* custom = std::getenv(variable);
  if (!custom || !*custom) return fallback;
  wordexp_t words{};
  QStringList command;
  if (::wordexp(custom, &words, WRDE_NOCMD) == 0) {
    for (size_t i = 0; i < words.we_wordc; ++i) command << QString::fromUtf8(words.we_wordv[i]);
  }
  ::wordfree(&words);
  return command;
}

bool Command_Start(QStringList command, const QStringList& args, const std::string& working_dir) {
  if (command.isEmpty()) return false;
  QString program = command.takeFirst();
  return QProcess::startDetached(program, command + args, QString::fromStdString(working_dir));
}

}  // namespace

bool Shell_Open(const std::string& target, const std::string& working_dir) {
  return Command_Start(Command_Of("QUELTA_OPEN_COMMAND", {QStringLiteral("xdg-open")}),
                       {QString::fromStdString(target)}, working_dir);
}

bool System_Shutdown() {
  return Command_Start(
      Command_Of("QUELTA_SHUTDOWN_COMMAND", {QStringLiteral("systemctl"), QStringLiteral("poweroff")}), {},
      {});
}

}  // namespace quelta::platform
