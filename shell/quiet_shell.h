// The shell of a run without a desktop (the text mode, a trial's installer run, the
// benchmarks): there is no tray, popup or window to open. A drive question is answered as
// the user said beforehand, and a box's question No, so nothing is done unasked. What a box
// tells can go to a stream (the text mode's standard error), one line per box.
#pragma once
#include <cstdio>
#include <string>

#include "shell/agent_shell.h"

namespace quelta {

class Quiet_Shell : public Agent_Shell {
 public:
  // yes: the user said beforehand that every drive may be written.
  explicit Quiet_Shell(bool yes = false, std::FILE* told = nullptr) : yes_(yes), told_(told) {}

  bool Drive_Question_Ask(const Drive_Question&) override { return yes_; }
  Box_Answer Message_Box(const Message_Box_Request& box) override {
    if (told_) {
      std::string line;
      for (char c : box.text)
        if (c != '\r') line += c == '\n' ? ' ' : c;
      std::fprintf(told_, "corvell: %s\n", line.c_str());
    }
    return box.buttons == Box_Buttons::Yes_No ? Box_Answer::No : Box_Answer::Ok;
  }
  // Nothing to end here: the caller ends once its job says so (the download gave up on the
  // server, say).
  void Agent_End() override {}

  void Popup_Show(Popup_Kind) override {}
  void Tray_Tip(const std::string&) override {}
  void Tray_Tip_Msg(Msg_Key, const std::string&) override {}
  void Tray_Refresh() override {}
  void Tray_Remove() override {}
  void Open_Download() override {}
  void Show_Progress() override {}
  void Open_Install() override {}
  void Open_Detail() override {}
  void Open_Updating() override {}
  void Open_Summary(int) override {}
  void Open_History() override {}
  void Open_Info() override {}

 private:
  const bool yes_;
  std::FILE* const told_;
};

}  // namespace quelta
