// The agent as a program: start-up, then the main window's timers and the tray, until an
// exit ends it. It owns the agent's context and is the shell its parts reach it through.
#pragma once
#include <QPointer>
#include <memory>
#include <string>

#include "agent/agent_context.h"
#include "agent/presence.h"
#include "agent/startup.h"
#include "shell/agent_shell.h"
#include "common/program_context.h"

namespace quelta {

class Frm_Down;
class Frm_Down_Tmp;
class Frm_Info;
class Frm_Menu;
class Frm_Ins_Cont;
class Frm_Update_Start;
class Frm_Updating;
class Main_Window;
class Msg_Show;

class Agent_Program : public Agent_Shell {
 public:
  Agent_Program();
  ~Agent_Program() override;

  // Start-up and the first timer; true when the agent goes on running.
  bool Start(const std::string& command_line);
  Start_End How_Started() const { return how_; }
  Agent_Context& Context() { return context_; }
  Program_Context& Program() { return program_; }
  Main_Window* Window() { return window_.get(); }
  // Builds the main window (a new one replaces the old) and wires it to the program.
  Main_Window& Window_Make();
  // The popup while it is up, else nullptr.
  Msg_Show* Popup() const;
  // The download window while it is open, else nullptr; the progress window.
  Frm_Down* Download_Window() const;
  Frm_Down_Tmp* Progress_Window() const { return progress_.get(); }
  // The install prompt while it is open, else nullptr.
  Frm_Update_Start* Install_Window() const;
  // The history and information windows while they are open, else nullptr.
  Frm_Ins_Cont* History_Window() const;
  Frm_Info* Info_Window() const;
  // The menu window (the desktop entry's) while it is open, else nullptr.
  Frm_Menu* Menu_Window() const;
  // Which way the agent shows itself; nullptr before the main window is made.
  Agent_Presence* Presence() const { return presence_.get(); }
  // Opens the menu window, or brings it to the front.
  void Open_Menu();

  void Open_Download() override;
  void Show_Progress() override;
  void Open_Install() override;
  void Open_Detail() override;
  void Open_Updating() override;
  void Open_Summary(int run_count) override;
  void Open_History() override;
  void Open_Info() override;
  void Popup_Show(Popup_Kind kind) override;
  // The popup as a window, whichever way the agent shows itself.
  void Popup_Window(Popup_Kind kind);
  void Tray_Tip(const std::string& text) override;
  void Tray_Tip_Msg(Msg_Key key, const std::string& detail) override;
  void Tray_Refresh() override;
  void Tray_Remove() override;
  // Asks the program to end: it leaves its event loop once the caller has returned to it.
  void Agent_End() override;
  // Agent_End was called; nothing new is started.
  bool Ending() const { return ending_; }
  Box_Answer Message_Box(const Message_Box_Request& box) override;
  bool Drive_Question_Ask(const Drive_Question& question) override;

 protected:
  // Shows the unsupported-system message.
  void Unsupported_Message();

 private:
  Program_Context program_;
  Agent_Context context_;
  Start_Keep keep_;
  Start_End how_ = Start_End::Another_Copy;
  bool ending_ = false;
  std::unique_ptr<Main_Window> window_;
  std::unique_ptr<Agent_Presence> presence_;
  QPointer<Frm_Menu> menu_;
  std::unique_ptr<Frm_Down_Tmp> progress_;
  QPointer<Msg_Show> popup_;
  QPointer<Frm_Down> down_;
  QPointer<Frm_Update_Start> start_;
  QPointer<Frm_Ins_Cont> history_;
  QPointer<Frm_Updating> updating_;
  QPointer<Frm_Info> info_;
};

}  // namespace quelta
