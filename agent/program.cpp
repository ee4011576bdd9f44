#include "agent/program.h"

#include <QCoreApplication>
#include <cstdio>

#include "agent/frm_menu.h"
#include "agent/main_window.h"
#include "agent/popup.h"
#include "agent/window_texts.h"
#include "download/frm_down.h"
#include "download/frm_down_tmp.h"
#include "install/frm_info.h"
#include "install/frm_ins_cont.h"
#include "install/frm_msg_show.h"
#include "install/frm_update_detail.h"
#include "install/frm_update_end.h"
#include "install/frm_update_start.h"
#include "install/frm_updating.h"
#include "common/activity_log.h"
#include "common/messages.h"
#include "common/settings.h"
#include "platform/termination.h"

namespace quelta {

Agent_Program::Agent_Program() : context_(program_, *this) {}

Agent_Program::~Agent_Program() {
  delete menu_.data();
  delete popup_.data();
  delete down_.data();
  delete start_.data();
  context_.download.View_Set(nullptr);
}

bool Agent_Program::Start(const std::string& command_line) {
  how_ = Start_Up(program_, context_.state, context_.drives, command_line, keep_);
  if (how_ == Start_End::Another_Copy) return false;
  if (how_ == Start_End::Unsupported) {
    Unsupported_Message();
    return false;
  }
  Window_Make().Start();
  return true;
}

Main_Window& Agent_Program::Window_Make() {
  delete menu_.data();  // it runs the old window's menu
  presence_.reset();
  window_.reset();
  window_ = std::make_unique<Main_Window>(context_);
  presence_ = std::make_unique<Agent_Presence>(context_, window_->Tray().Icon(),
                                               [this](Popup_Kind kind) { Popup_Window(kind); });
  // The presence has decided by then: the icon settles as it is added (at a logon start
  // perhaps later, but that start opens nothing).
  QObject::connect(&window_->Tray(), &Agent_Tray::added, presence_.get(), [this] {
    // Started by the user where no icon shows: the menu window is the agent's face. A logon
    // start, or the restart after a program update, stays out of sight until it has something
    // to say.
    if (presence_->Now() != Face::Tray && context_.state.start_argument == Start_Argument::Other) Open_Menu();
  });
  if (!progress_) {
    // The batch shows its progress here from its first package on.
    progress_ = std::make_unique<Frm_Down_Tmp>(program_, context_.state, *this);
    context_.download.View_Set(progress_.get());
  }
  Main_Window* window = window_.get();
  if (keep_.title_listener) {
    QObject::connect(keep_.title_listener.get(), &platform::Close_Listener::close_requested, window,
                     [window] { window->Tray().Close_From_Outside(); });
    // Another start by the user (the desktop entry) while this one runs.
    QObject::connect(keep_.title_listener.get(), &platform::Close_Listener::show_requested, window,
                     [this] { Open_Menu(); });
  }
  auto* watch = new platform::Termination_Watch(window);
  QObject::connect(watch, &platform::Termination_Watch::requested, window,
                   [window] { window->Tray().Close_From_Outside(); });
  return *window;
}

void Agent_Program::Unsupported_Message() {
  Message_Box({Msg_Text(program_, msg::desc89), Msg_Text(program_, msg::title), Box_Icon::Information,
               Box_Buttons::Ok});
}

Box_Answer Agent_Program::Message_Box(const Message_Box_Request& box) { return Qt_Message_Boxes().Ask(box); }

Frm_Down* Agent_Program::Download_Window() const {
  return down_ && !down_->Unloading() ? down_.data() : nullptr;
}

void Agent_Program::Open_Download() {
  if (Download_Window()) {
    down_->raise();
    down_->activateWindow();
    return;
  }
  auto* window = new Frm_Down(context_.download);
  Down_Texts_Set(program_, *window);
  down_ = window;
}

void Agent_Program::Show_Progress() {
  if (progress_) progress_->Show();
}
Frm_Update_Start* Agent_Program::Install_Window() const {
  return start_ && !start_->Unloading() ? start_.data() : nullptr;
}

void Agent_Program::Open_Install() {
  if (Install_Window()) {
    start_->raise();
    start_->activateWindow();
    return;
  }
  auto* window = new Frm_Update_Start(program_, context_.state, *this);
  Start_Texts_Set(program_, *window);
  start_ = window;
}
void Agent_Program::Open_Detail() {
  auto* window = new Frm_Update_Detail(program_, context_.state, *this);
  Detail_Texts_Set(program_, *window);
}

bool Agent_Program::Drive_Question_Ask(const Drive_Question& question) {
  Frm_Msg_Show window(program_, question);
  return window.Ask() == 1;
}
void Agent_Program::Open_Updating() {
  auto* window = new Frm_Updating(program_, context_.state, *this, context_.drives);
  Updating_Texts_Set(program_, *window);
  updating_ = window;
}

void Agent_Program::Open_Summary(int run_count) {
  auto* window = new Frm_Update_End(program_, context_.state, *this, run_count);
  End_Texts_Set(program_, *window);
  QObject::connect(window, &Frm_Update_End::summary_shown, window, [this, window] {
    if (presence_) presence_->Summary_Notify(window->Summary());
  });
}
Frm_Ins_Cont* Agent_Program::History_Window() const { return history_.data(); }
Frm_Info* Agent_Program::Info_Window() const { return info_.data(); }

void Agent_Program::Open_History() {
  if (history_) {
    history_->raise();
    history_->activateWindow();
    return;
  }
  history_ = new Frm_Ins_Cont(program_);
}

void Agent_Program::Open_Info() {
  if (!info_) info_ = new Frm_Info(program_, context_.drives);
  info_->show();
  info_->raise();
  info_->activateWindow();
  info_->Snapshot();
}

Msg_Show* Agent_Program::Popup() const { return popup_ && !popup_->Unloaded() ? popup_.data() : nullptr; }

void Agent_Program::Popup_Show(Popup_Kind kind) {
  if (presence_ && presence_->Popup_Notify(kind)) return;
  Popup_Window(kind);
}

void Agent_Program::Popup_Window(Popup_Kind kind) {
  if (!popup_ || popup_->Unloaded()) popup_ = new Msg_Show(context_);
  popup_->Show_Kind(kind);
}

Frm_Menu* Agent_Program::Menu_Window() const { return menu_.data(); }

void Agent_Program::Open_Menu() {
  if (ending_ || !window_) return;
  if (!menu_) menu_ = new Frm_Menu(context_, window_->Tray());
  Log_Write(program_, "menu window=open");
  menu_->Refresh();
  menu_->show();
  menu_->raise();
  menu_->activateWindow();
  menu_->Snapshot();
}

void Agent_Program::Tray_Tip(const std::string& text) {
  if (window_) window_->Tray().Tip(text);
}

void Agent_Program::Tray_Tip_Msg(Msg_Key key, const std::string& detail) {
  Tray_Tip(Tip_Msg_Text(program_, key, detail));
}

void Agent_Program::Tray_Refresh() {
  if (window_) window_->Tray().Refresh_Tip();
  if (menu_) menu_->Refresh();
}

void Agent_Program::Tray_Remove() {
  if (window_) window_->Tray().Remove();
}

void Agent_Program::Agent_End() {
  if (ending_) return;
  ending_ = true;
  // Nothing new may start: the schedule stops and a running batch is cancelled; the
  // program leaves its event loop and everything is torn down by its destructors.
  if (window_) window_->Timers_Stop();
  context_.download.Cancel();
  // An installer already writing firmware is left to finish; no further drive is started.
  if (updating_) updating_->Job().Stop();
  keep_.title_listener.reset();
  keep_.lock.reset();
  QCoreApplication::exit(0);
}

}  // namespace quelta
