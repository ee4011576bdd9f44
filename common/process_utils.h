// Finding, ending, starting and waiting for processes; closing windows by title.
#pragma once
#include <string>
#include <vector>

#include "common/program_context.h"
#include "platform/process.h"

namespace quelta {

// The title of the agent's main window: a request to close it ends the agent.
inline constexpr const char* kAgentWindowTitle = "Quelta Firmware Main Tray";

// The program's arguments joined by blanks: its command line.
std::string Command_Line_Of(int argc, char** argv);

// A process matches a name when its executable name, in lower case, ends with the name in
// lower case.
bool Exe_Name_Matches(const std::string& exe, const std::string& name);

bool Process_Find(const std::string& exe_name);
// Ends every matching process; true when at least one matched.
bool Process_Kill(const std::string& exe_name);
// Asks the window with this title to close and waits until it has handled the request.
void Window_Close(const std::string& title);
// Starts a program and blocks until its end; no events run. started is false (and error
// says why) when it cannot be started.
// Run as root, a helper someone else may change is never started: logs that, when it is why
// run did not start.
void Root_Refusal_Log(const Program_Context& ctx, const std::string& program,
                      const platform::Run_Result& run);
platform::Run_Result Shell_Wait(const Program_Context& ctx, const std::string& program,
                                const std::vector<std::string>& args = {}, int timeout_ms = -1);
// Opens a document or address with the desktop's handler, in the install folder.
bool Shell_Open(const Program_Context& ctx, const std::string& target);

}  // namespace quelta
