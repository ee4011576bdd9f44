/*
 * Builds and drives the agent's tray icon. A fixed table of menu items is created once, by object
 * name. Menu_Visibility decides which items show from the download phase, the admin failure and
 * the language, and Hover_Tip picks the tip from the shared Agent_State. Because the tray reports
 * no hover, Refresh_Tip writes the hover text into the tip whenever the state changes, falling
 * back to base_tip_. The menu actions work on the shared state, the shell and the download; the
 * ending paths stop the timers where they apply, remove the icon, cancel the download and call
 * Agent_End.
 */
#include "agent/tray.h"

#include "agent/startup.h"
#include "shell/agent_state.h"
#include "common/messages.h"
#include "common/process_utils.h"
#include "common/settings.h"
#include "platform/events.h"

namespace quelta {
namespace {

struct Item_Def {
  const char* name;
  const Msg_Key* caption_key;  // nullptr for separators
};

// The menu in its order.
const Item_Def kItems[] = {
    {"mnu_Home", &msg::menu1},     {"mnu_Line", nullptr},       {"mnu_Opt", &msg::menu2},
    {"mnu_Line1", nullptr},        {"mnu_Ins", &msg::menu3},    {"mnu_Line2", nullptr},
    {"mnu_Prg_Info", &msg::menu4}, {"mnu_Line3", nullptr},      {"mnu_Exit", &msg::menu8},
    {"mnu_Pause", &msg::menu5},    {"mnu_Cancel", &msg::menu6}, {"mnu_Line4", nullptr},
    {"mnu_Line5", nullptr},        {"mnu_Tel1", &msg::menu201}, {"mnu_Tel2", &msg::menu202},
};

}  // namespace

std::map<std::string, bool> Menu_Visibility(bool downloading, bool admin_failure, Language lang) {
  // Whether the support entries show depends only on the language, not on the download state.
  const bool support = Shows_Support_Items(lang);
  const bool normal = !downloading && !admin_failure;
  // Options and its separator are hidden in every state. Install shows only when no download runs
  // and admin rights did not fail. Program info shows in both of those cases but stays hidden on
  // an admin failure while not downloading.
  return {
      {"mnu_Home", !downloading},
      {"mnu_Line", !downloading},
      {"mnu_Opt", false},
      {"mnu_Line1", false},
      {"mnu_Ins", normal},
      {"mnu_Line2", normal},
      {"mnu_Prg_Info", downloading || normal},
      {"mnu_Line3", downloading || normal},
      {"mnu_Exit", !downloading},
      {"mnu_Pause", downloading},
      {"mnu_Cancel", downloading},
      {"mnu_Line4", support},
      {"mnu_Line5", support},
      {"mnu_Tel1", support},
      {"mnu_Tel2", support},
  };
}

std::string Hover_Tip(const Program_Context& ctx, const Agent_State& a) {
  std::string tip;
  // The weekly tip is set first and survives unless a running, unpaused download overrides it. The
  // Inst and Down branches cannot match while the action is Week.
  if (a.pending_tray_action == Tray_Action::Week) tip = Tip_Msg_Text(ctx, msg::desc203, "");
  // A negative percent is clamped to 0, so -1 shows as 0%.
  if (a.download_phase == Download_Phase::Downloading && !a.download_pause.Is_Set())
    tip = Tip_Msg_Text(ctx, msg::desc66, std::to_string(std::max(0, a.percent)) + "%");
  else if (a.dismissed && a.pending_tray_action == Tray_Action::Inst)
    tip = Tip_Msg_Text(ctx, msg::desc88, "");
  else if (a.dismissed && a.pending_tray_action == Tray_Action::Down)
    tip = Tip_Msg_Text(ctx, msg::desc87, "");
  return tip;
}

Agent_Tray::Agent_Tray(Agent_Context& context, Tray_Owner& owner) : context_(context), owner_(owner) {
  menu_.setObjectName("mnuMain");
  for (const auto& item : kItems) {
    // Separators get no caption and entries start with empty text, which Menu_Texts_Set later
    // fills from the same table. The object name is what Item looks them up by.
    QAction* action = item.caption_key ? menu_.addAction(QString()) : menu_.addSeparator();
    action->setObjectName(item.name);
  }
  connect(Item("mnu_Home"), &QAction::triggered, this,
          [this] { Shell_Open(context_.program, Msg_Text(context_.program, msg::homepage)); });
  connect(Item("mnu_Ins"), &QAction::triggered, this, [this] { context_.shell.Open_History(); });
  connect(Item("mnu_Prg_Info"), &QAction::triggered, this, [this] { context_.shell.Open_Info(); });
  connect(Item("mnu_Exit"), &QAction::triggered, this, &Agent_Tray::Exit);
  connect(Item("mnu_Pause"), &QAction::triggered, this, &Agent_Tray::Pause);
  connect(Item("mnu_Cancel"), &QAction::triggered, this, &Agent_Tray::Cancel);
  connect(&icon_, &platform::Tray_Icon::left_clicked, this, &Agent_Tray::Left_Click);
  // The menu goes to the icon: the toolkit pops it up, or a desktop that shows icons over
  // D-Bus reads it there; either way it asks for the entries' states first.
  connect(&menu_, &QMenu::aboutToShow, this, &Agent_Tray::Menu_Visibility_Set);
  icon_.Set_Menu(&menu_);
  // The tray reports no hover, so the tip always holds what a hover would show.
  connect(&context_.state.download_pause, &platform::Event_Flag::raised, this, &Agent_Tray::Refresh_Tip);
  // Both edges of the pause flag refresh the tip, since pausing decides whether the download
  // percent shows.
  connect(&context_.state.download_pause, &platform::Event_Flag::lowered, this, &Agent_Tray::Refresh_Tip);
}

Agent_Tray::~Agent_Tray() = default;

QAction* Agent_Tray::Item(const std::string& name) const {
  // Returns nullptr for a name that is not in kItems.
  return menu_.findChild<QAction*>(QString::fromStdString(name));
}

void Agent_Tray::Add(const QIcon& icon, const std::string& icon_name) {
  // base_tip_ is the tip shown whenever Hover_Tip has nothing to say.
  base_tip_ = platform::Cut_Utf8(Msg_Text(context_.program, msg::title), kTipLimit);
  Menu_Visibility_Set();
  // A logon start gives the panel kLogonAreaWaitMs to appear; other starts pass 0.
  icon_.Add(icon, icon_name, base_tip_,
            context_.state.start_argument == Start_Argument::Logon ? kLogonAreaWaitMs : 0);
  // Refresh_Tip returns early while the icon is not shown, so it runs only after the icon is
  // added.
  Refresh_Tip();
  emit added();
}

void Agent_Tray::Set_Icon(const QIcon& icon, const std::string& icon_name) {
  icon_.Set_Icon(icon, icon_name);
}

void Agent_Tray::Tip(const std::string& text) {
  base_tip_ = platform::Cut_Utf8(text, kTipLimit);
  Refresh_Tip();
}

void Agent_Tray::Refresh_Tip() {
  if (!icon_.Shown()) return;
  // A desktop that shows the menu itself reads the entries as they are now.
  Menu_Visibility_Set();
  std::string hover = Hover_Tip(context_.program, context_.state);
  icon_.Set_Tip(hover.empty() ? base_tip_ : platform::Cut_Utf8(hover, kTipLimit));
}

void Agent_Tray::Remove() {
  icon_.Remove();
  // The end line is written only when admin rights did not fail.
  if (!context_.state.admin_failure) End_Line_Write(context_.program);
}

void Agent_Tray::Menu_Texts_Set() {
  for (const auto& item : kItems)
    if (item.caption_key)
      Item(item.name)->setText(QString::fromStdString(Msg_Text(context_.program, *item.caption_key)));
}

void Agent_Tray::Menu_Visibility_Set() {
  const Agent_State& a = context_.state;
  for (const auto& [name, shown] : Menu_Visibility(a.download_phase == Download_Phase::Downloading,
                                                   a.admin_failure, context_.program.language))
    Item(name)->setVisible(shown);
}

void Agent_Tray::Left_Click() {
  // busy_ drops a click that arrives while the previous one is still being handled.
  if (busy_) return;
  busy_ = true;
  Agent_State& a = context_.state;
  Agent_Shell& shell = context_.shell;
  // A running download takes precedence over any pending action. Pending Inst and Down reset the
  // tip to the title and clear dismissed, so the hover tip stops naming that action.
  if (a.download_phase == Download_Phase::Downloading) {
    shell.Show_Progress();
  } else if (a.pending_tray_action == Tray_Action::Inst) {
    Tip(Msg_Text(context_.program, msg::title));
    a.dismissed = false;
    shell.Open_Install();
  } else if (a.pending_tray_action == Tray_Action::Down) {
    Tip(Msg_Text(context_.program, msg::title));
    a.dismissed = false;
    shell.Open_Download();
  } else if (a.pending_tray_action == Tray_Action::Week) {
    Tip(Msg_Text(context_.program, msg::title));
    owner_.Week_Check_Run();
  }
  Refresh_Tip();
  busy_ = false;
}

void Agent_Tray::Pause() {
  Agent_State& a = context_.state;
  QAction* pause = Item("mnu_Pause");
  // The set flag means paused. Resuming puts the phase back to Downloading and clears the flag,
  // and the caption swaps between the pause and resume texts.
  if (a.download_pause.Is_Set()) {
    pause->setText(QString::fromStdString(Msg_Text(context_.program, msg::menu5)));
    a.download_phase = Download_Phase::Downloading;
    a.download_pause.Clear();
  } else {
    pause->setText(QString::fromStdString(Msg_Text(context_.program, msg::menu7)));
    Tip(Msg_Text(context_.program, msg::desc70));
    a.download_pause.Set();
  }
}

void Agent_Tray::Cancel() {
  Agent_State& a = context_.state;
  // Cancelling during a download writes "start" to userinfo_current, and the write's result is
  // ignored.
  if (a.download_phase == Download_Phase::Downloading)
    (void)Setting_Write(context_.program, setting::userinfo_current, "start");
  context_.download.Cancel();
  Remove();
  context_.shell.Agent_End();
}

void Agent_Tray::Exit() {
  owner_.Timers_Stop();
  context_.download.Cancel();
  Remove();
  context_.shell.Agent_End();
}

// Same steps as Exit, except that the icon is removed before the download is cancelled.
void Agent_Tray::Close_From_Outside() {
  owner_.Timers_Stop();
  Remove();
  context_.download.Cancel();
  context_.shell.Agent_End();
}

}  // namespace quelta
