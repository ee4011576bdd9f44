#include "platform/process.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <wordexp.h>

#include "platform/elevation.h"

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

// The fields of the process's stat line from its state on (field 3 of proc(5) first); empty
// when it cannot be read. The name before them, in parentheses, may hold blanks and parentheses.
std::vector<std::string> Stat_Fields(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return {};
  const size_t paren = line.rfind(')');
  if (paren == std::string::npos) return {};
  std::istringstream in(line.substr(paren + 1));
  std::vector<std::string> fields;
  for (std::string field; fields.size() < 64 && in >> field;) fields.push_back(field);
  return fields;
}

// A process that is gone, or only waits to be reaped, counts as ended.
bool Alive(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  const std::vector<std::string> fields = Stat_Fields(pid);
  return !fields.empty() && fields[0] != "Z";
}

std::optional<unsigned long long> Number_Of(const std::string& text) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoull(text);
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

namespace {

// Waits up to ms for the process to end without letting events run: its pidfd wakes the
// wait. Where there is no pidfd it looks again every 10 ms.
bool Ended_Within(pid_t pid, int ms) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    pollfd ended{fd, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int left = ms;
    while (::poll(&ended, 1, left) < 0 && errno == EINTR) {
      const auto rest =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      left = std::max(0, static_cast<int>(rest.count()));
    }
    ::close(fd);
    return !Alive(pid);
  }
  for (int waited = 0; waited < ms && Alive(pid); waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !Alive(pid);
}

void Prepare(QProcess& proc, const std::string& program, const std::vector<std::string>& args,
             const std::string& working_dir) {
  proc.setProgram(QString::fromStdString(program));
  proc.setArguments(To_Qt(args));
  if (!working_dir.empty()) proc.setWorkingDirectory(QString::fromStdString(working_dir));
  proc.setProcessChannelMode(QProcess::ForwardedChannels);
  proc.setInputChannelMode(QProcess::ForwardedInputChannel);
  // A group of its own, so that ending a tool that ran out of time ends what it started too.
  proc.setChildProcessModifier([] { ::setpgid(0, 0); });
}

// Run as root, only a program that nobody but root can change is started; empty when it may
// run, else why not.
std::string Root_Refusal(const QString& program) {
  if (::geteuid() != 0) return {};
  QString path = program;
  if (!program.contains('/')) path = QStandardPaths::findExecutable(program);
  std::string why;
  if (path.isEmpty()) return program.toStdString() + " not found";
  if (Root_May_Run(path.toStdString(), why)) return {};
  return kRootRefusal + why;
}

// Out of time: a tool that hangs is ended rather than left behind, with its children.
void Group_Kill(QProcess& proc) {
  const pid_t group = static_cast<pid_t>(proc.processId());
  if (group > 0) ::kill(-group, SIGKILL);
  proc.kill();
}

}  // namespace

std::optional<unsigned long long> Process_Start_Ticks(pid_t pid) {
  const std::vector<std::string> fields = Stat_Fields(pid);
  return fields.size() > 19 ? Number_Of(fields[19]) : std::nullopt;  // field 22, starttime
}

bool Process_Exiting(pid_t pid) {
  // The kernel marks a task PF_EXITING first thing in its exit, before its files are closed.
  constexpr unsigned long long kExiting = 0x4;
  const std::vector<std::string> fields = Stat_Fields(pid);
  if (fields.size() < 7 || fields[0] == "Z" || fields[0] == "X") return true;
  const auto flags = Number_Of(fields[6]);  // field 9, flags
  return flags && (*flags & kExiting);
}

bool Process_End(pid_t pid) {
  if (pid <= 0 || pid == ::getpid()) return false;
  if (::kill(pid, SIGTERM) != 0) return !Alive(pid);
  if (Ended_Within(pid, 500)) return true;
  ::kill(pid, SIGKILL);
  return Ended_Within(pid, 500);
}

Run_Result Process_Run_Wait(const std::string& program, const std::vector<std::string>& args,
                            const std::string& working_dir, int timeout_ms) {
  Run_Result result;
  result.error = Root_Refusal(QString::fromStdString(program));
  if (!result.error.empty()) return result;
  QProcess proc;
  Prepare(proc, program, args, working_dir);
  proc.start();
  if (!proc.waitForStarted(-1)) {
    result.error = proc.errorString().toStdString();
    return result;
  }
  result.started = true;
  // No event loop of its own: the thread sleeps until the end or the bound.
  if (!proc.waitForFinished(timeout_ms) && proc.state() != QProcess::NotRunning) {
    Group_Kill(proc);
    proc.waitForFinished(1000);
    return result;
  }
  result.finished = true;
  result.exit_code = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
  return result;
}

Process_Job::Process_Job(QObject* parent) : QObject(parent) {}

Process_Job::~Process_Job() { Detach(); }

void Process_Job::Start(const std::string& program, const std::vector<std::string>& args,
                        const std::string& working_dir, int timeout_ms) {
  if (process_ || ended_) return;
  if (std::string refusal = Root_Refusal(QString::fromStdString(program)); !refusal.empty()) {
    Run_Result result;
    result.error = refusal;
    Finish(result);
    return;
  }
  process_ = new QProcess(this);
  Prepare(*process_, program, args, working_dir);
  connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
    Run_Result result;
    result.started = true;
    result.finished = !timed_out_;
    if (result.finished) result.exit_code = status == QProcess::NormalExit ? code : -1;
    Finish(result);
  });
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    Run_Result result;
    result.error = process_->errorString().toStdString();
    Finish(result);
  });
  if (timeout_ms >= 0) {
    bound_ = new QTimer(this);
    bound_->setSingleShot(true);
    connect(bound_, &QTimer::timeout, this, [this] {
      timed_out_ = true;
      Group_Kill(*process_);
    });
    bound_->start(timeout_ms);
  }
  process_->start();
}

bool Process_Job::Running() const { return process_ && process_->state() != QProcess::NotRunning; }

void Process_Job::Finish(const Run_Result& result) {
  if (ended_) return;
  ended_ = true;
  if (bound_) bound_->stop();
  // Never from inside Start: the caller has connected by the time it comes.
  QTimer::singleShot(0, this, [this, result] { emit finished(result); });
}

void Process_Job::Detach() {
  ended_ = true;
  if (bound_) bound_->stop();
  QProcess* proc = process_;
  process_ = nullptr;
  if (!proc) return;
  proc->disconnect(this);
  if (proc->state() == QProcess::NotRunning) return;  // goes with the job
  // Its destructor would kill it: it lives on alone, freed only once it has ended.
  proc->setParent(nullptr);
  connect(proc, &QProcess::finished, proc, &QObject::deleteLater);
  connect(proc, &QProcess::errorOccurred, proc, &QObject::deleteLater);
}

bool Process_Start_Detached(const std::string& program, const std::vector<std::string>& args,
                            const std::string& working_dir) {
  if (!Root_Refusal(QString::fromStdString(program)).empty()) return false;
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
  if (!Root_Refusal(program).empty()) return false;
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
