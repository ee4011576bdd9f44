// Everything the tray agent keeps for its whole run, in one place: the program's context
// (folders, language, skin, clock), the shared values, the
// drive inventory, the download, the schedule's random source. The agent program owns one; tests build a
// fresh one for each case.
#pragma once
#include "agent/week_schedule.h"
#include "shell/agent_shell.h"
#include "shell/agent_state.h"
#include "discovery/drive_inventory.h"
#include "download/download_context.h"
#include "common/program_context.h"

namespace quelta {

struct Agent_Context {
  Agent_Context(Program_Context& program_context, Agent_Shell& agent_shell)
      : program(program_context), shell(agent_shell), download(program_context, state, agent_shell) {}
  Agent_Context(const Agent_Context&) = delete;
  Agent_Context& operator=(const Agent_Context&) = delete;

  Random_Source& Random() { return random_ ? *random_ : own_random_; }
  // Another random source for the schedule (tests); nullptr returns to the agent's own.
  void Random_Set(Random_Source* random) { random_ = random; }

  Program_Context& program;
  Agent_Shell& shell;
  Agent_State state;
  Drive_Inventory drives;
  Download_Context download;

 private:
  Random_Source own_random_;
  Random_Source* random_ = nullptr;
};

}  // namespace quelta
