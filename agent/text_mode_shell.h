// The shell the engine reaches the text mode through: there is no tray, popup or window to
// open, and the drive question is answered by the command line.
#pragma once
#include "shell/agent_shell.h"

namespace quelta {

class Text_Shell : public Agent_Shell {
 public:
  // yes: the user said --yes, so every drive may be written.
  explicit Text_Shell(bool yes) : yes_(yes) {}

  bool Drive_Question_Ask(const Drive_Question&) override { return yes_; }
  // The download gave up on the server: the text mode ends once the batch says so.
  void Agent_End() override {}
  // No box reaches a person here; a question is answered No, so nothing is done unasked.
  Box_Answer Message_Box(const Message_Box_Request& box) override {
    return box.buttons == Box_Buttons::Yes_No ? Box_Answer::No : Box_Answer::Ok;
  }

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
};

}  // namespace quelta
