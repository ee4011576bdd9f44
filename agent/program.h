// The agent as a program: start-up, then the main window's timers and the tray, until an
// exit ends it.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "agent/startup.h"

namespace quelta {

class Main_Window;

class Agent_Program {
 public:
  Agent_Program();
  ~Agent_Program();

  // Start-up and the first timer; true when the agent goes on running.
  bool Start(const std::string& command_line);
  Start_End How_Started() const { return how_; }
  Main_Window* Window() { return window_.get(); }

  // Ends the program; by default at once, as the design's End does. Tests replace it.
  std::function<void()> end_program;
  // Shows the unsupported-system message; tests replace it.
  std::function<void()> unsupported_message;

 private:
  void Wire();
  Start_Keep keep_;
  Start_End how_ = Start_End::Another_Copy;
  std::unique_ptr<Main_Window> window_;
};

// Joins the program's arguments into its command line.
std::string Command_Line_Of(int argc, char** argv);

}  // namespace quelta
