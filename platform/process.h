// Processes: the list, ending, starting and waiting.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace quelta::platform {

struct Process_Entry {
  pid_t pid = 0;
  std::string exe;  // full path of the executable, or the bare name when unknown
};

// Processes of the current user, the caller excluded.
std::vector<Process_Entry> Process_List();

// Ends the process; true when it is gone.
bool Process_End(pid_t pid);

struct Run_Result {
  bool started = false;
  bool finished = false;  // false when the wait ran out of time
  int exit_code = -1;
  std::string error;  // why it could not be started
};

// Starts program with args in working_dir (empty: current) and waits for its end while
// events run; timeout_ms < 0 waits without bound. No shell is involved. The program runs in
// a process group of its own; when the time runs out the whole group is ended.
Run_Result Process_Run_Wait(const std::string& program, const std::vector<std::string>& args,
                            const std::string& working_dir = {}, int timeout_ms = -1);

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
