// Processes: the list, ending, starting and waiting.
#pragma once
#include <QObject>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class QProcess;
class QTimer;

namespace quelta::platform {

struct Process_Entry {
  pid_t pid = 0;
  std::string exe;  // full path of the executable, or the bare name when unknown
};

// Processes of the current user, the caller excluded.
std::vector<Process_Entry> Process_List();

// When the process started, in clock ticks since boot (how polkit tells a process from a
// later one with its pid); nullopt when that cannot be read.
std::optional<unsigned long long> Process_Start_Ticks(pid_t pid);
// Whether the process is ending or gone. An end closes the process's files before it becomes
// a zombie: this tells a pipe closed by the end from one the process closed itself.
bool Process_Exiting(pid_t pid);

// Ends the process (a polite request, then a kill), waiting for it at most a second without
// letting events run; true when it is gone.
bool Process_End(pid_t pid);

// How a run's error begins when a program running as root refused to start another that
// someone else may change.
inline constexpr const char* kRootRefusal = "not run as root: ";

struct Run_Result {
  bool started = false;
  bool finished = false;  // false when the wait ran out of time
  int exit_code = -1;
  std::string error;  // why it could not be started
};

// Starts program with args in working_dir (empty: current) and blocks until its end; no
// events run meanwhile. timeout_ms < 0 waits without bound. No shell is involved. The
// program runs in a process group of its own; when the time runs out the whole group is ended.
Run_Result Process_Run_Wait(const std::string& program, const std::vector<std::string>& args,
                            const std::string& working_dir = {}, int timeout_ms = -1);

// One run of a program followed by its signals instead of waited for. It starts as
// Process_Run_Wait does (no shell, a process group of its own, the working folder), and
// finished comes once, always from the event loop, with what the run came to.
class Process_Job : public QObject {
  Q_OBJECT
 public:
  explicit Process_Job(QObject* parent = nullptr);
  // A program still running is left to run on, as Detach leaves it.
  ~Process_Job() override;

  // timeout_ms < 0: no bound; else when it runs out the whole group is ended and finished
  // says so (started, not finished). One start per job.
  void Start(const std::string& program, const std::vector<std::string>& args,
             const std::string& working_dir = {}, int timeout_ms = -1);
  bool Running() const;
  // Lets the program run on by itself: no finished comes any more, and nothing here ends
  // it. While the event loop runs it is reaped when it ends.
  void Detach();

 signals:
  void finished(const quelta::platform::Run_Result& result);

 private:
  void Finish(const Run_Result& result);

  QProcess* process_ = nullptr;
  QTimer* bound_ = nullptr;
  bool timed_out_ = false;
  bool ended_ = false;
};

// Starts program with args and does not wait; true when it started.
bool Process_Start_Detached(const std::string& program, const std::vector<std::string>& args,
                            const std::string& working_dir = {});

// Opens a document or address with the desktop's handler ($QUELTA_OPEN_COMMAND, else
// xdg-open); true when the handler started.
bool Shell_Open(const std::string& target, const std::string& working_dir = {});

// Asks the system to power off ($QUELTA_SHUTDOWN_COMMAND, else systemctl poweroff); never a
// reboot. True when the request was made.
bool System_Shutdown();

}  // namespace quelta::platform
