/*
 * Matches running processes by the ending of their executable name, ends them, and runs programs
 * through the platform layer. Shell_Wait starts a program in the context's work folder and, before
 * returning the result, passes it to Root_Refusal_Log, which writes a log line only for the root
 * refusal. Shell_Open opens targets from the install folder instead.
 */
#include "common/process_utils.h"

#include <filesystem>

#include "common/activity_log.h"
#include "platform/text.h"

#include "common/settings.h"
#include "platform/instance.h"

namespace quelta {

bool Exe_Name_Matches(const std::string& exe, const std::string& name) {
  // Only the part of exe before its first NUL counts; with none, find gives npos and the whole
  // text is used. Because only the ending is compared, "C:/Tools/FlashRun.exe" matches
  // "flashrun.exe", and so does "run.exe".
  std::string e = Lower(exe.substr(0, exe.find('\0')));
  std::string n = Lower(name);
  // An empty name never matches, and the size check keeps the compare's start offset inside e.
  return !n.empty() && e.size() >= n.size() && e.compare(e.size() - n.size(), n.size(), n) == 0;
}

std::string Command_Line_Of(int argc, char** argv) {
  std::string line;
  // Starts at 1 to leave out argv[0], the program's own path.
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

bool Process_Find(const std::string& exe_name) {
  if (exe_name.empty()) return false;
  for (const auto& p : platform::Process_List())
    if (Exe_Name_Matches(p.exe, exe_name)) return true;
  return false;
}

bool Process_Kill(const std::string& exe_name) {
  if (exe_name.empty()) return false;
  bool any = false;
  for (const auto& p : platform::Process_List()) {
    if (!Exe_Name_Matches(p.exe, exe_name)) continue;
    any = true;
    // Every match is ended, not just the first; whether Process_End succeeds does not change the
    // result.
    platform::Process_End(p.pid);
  }
  return any;
}

void Window_Close(const std::string& title) { platform::Window_Close_Request(title); }

platform::Run_Result Shell_Wait(const Program_Context& ctx, const std::string& program,
                                const std::vector<std::string>& args, int timeout_ms) {
  platform::Run_Result run = platform::Process_Run_Wait(program, args, ctx.work_folder, timeout_ms);
  Root_Refusal_Log(ctx, program, run);
  return run;
}

void Root_Refusal_Log(const Program_Context& ctx, const std::string& program,
                      const platform::Run_Result& run) {
  // rfind at position 0 tests for a prefix: the line is written only when the run never started
  // and its error begins with the refusal marker. It carries the program's file name and the error
  // shortened with Cut_Utf8 to 255 bytes.
  if (!run.started && run.error.rfind(platform::kRootRefusal, 0) == 0)
    Log_Write(
        ctx, std::filesystem::path(program).filename().string() + " = " + platform::Cut_Utf8(run.error, 255));
}

bool Shell_Open(const Program_Context& ctx, const std::string& target) {
  return platform::Shell_Open(target, ctx.install_folder);
}

}  // namespace quelta
