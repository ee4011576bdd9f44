// What the agent's windows, its tray and its download reach the rest of the agent through.
// The agent program implements it; a missing window fails to compile.
#pragma once
#include <string>

#include "shell/agent_state.h"
#include "common/message_box.h"
#include "common/message_keys.h"
#include "common/program_context.h"

namespace quelta {

// What a download reaches its program through: the tray, the popup, message boxes and the
// program's end. The agent is one such program; the self-updater, which has no tray and no
// popup, is the other.
class Download_Shell {
 public:
  virtual ~Download_Shell() = default;

  virtual void Popup_Show(Popup_Kind kind) = 0;
  // The tray's tip, as Tray_Tip sets it; Tray_Tip_Msg composes title, detail and text.
  virtual void Tray_Tip(const std::string& text) = 0;
  virtual void Tray_Tip_Msg(Msg_Key key, const std::string& detail) = 0;
  // The tray again as a hover would show it now (a state it depends on changed).
  virtual void Tray_Refresh() = 0;
  // Removes the icon and writes the end line of the log.
  virtual void Tray_Remove() = 0;
  // Asks the program to end. It returns: the caller stops its work and returns to the
  // event loop, which the program then leaves.
  virtual void Agent_End() = 0;
  // Every message box: shown modally, answered by the user.
  virtual Box_Answer Message_Box(const Message_Box_Request& box) = 0;
};

class Agent_Shell : public Download_Shell {
 public:
  virtual void Open_Download() = 0;  // frmDown: choose the packages to fetch
  virtual void Show_Progress() = 0;  // frmDownTmp during a batch
  virtual void Open_Install() = 0;   // frmUpdate_Start: the install prompt
  virtual void Open_Detail() = 0;    // frmUpdate_Detail: choose the drives to install
  virtual void Open_Updating() = 0;  // frmUpdating: the installer run
  // frmUpdate_End after a run of run_count drives.
  virtual void Open_Summary(int run_count) = 0;
  virtual void Open_History() = 0;  // frmInsCont
  virtual void Open_Info() = 0;     // frmInfo
  // frmMsgShow, modal: true when the user wants this drive installed.
  virtual bool Drive_Question_Ask(const Drive_Question& question) = 0;
};

// The text of a composed tip: the key's text alone, or title, detail and the key's text.
std::string Tip_Msg_Text(const Program_Context& ctx, Msg_Key key, const std::string& detail);

}  // namespace quelta
