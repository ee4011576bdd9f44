#include "agent/tray.h"

#include "common/activity_log.h"
#include "common/agent_state.h"
#include "common/messages.h"
#include "common/process_utils.h"
#include "common/settings.h"
#include "platform/events.h"

namespace quelta {
namespace {

struct Item_Def {
  const char* name;
  const char* caption_key;  // nullptr for separators
};

// The menu in its order.
const Item_Def kItems[] = {
    {"mnu_Home", "menu1"}, {"mnu_Line", nullptr},      {"mnu_Opt", "menu2"},
    {"mnu_Line1", nullptr}, {"mnu_Ins", "menu3"},      {"mnu_Line2", nullptr},
    {"mnu_Prg_Info", "menu4"}, {"mnu_Line3", nullptr}, {"mnu_Exit", "menu8"},
    {"mnu_Pause", "menu5"}, {"mnu_Cancel", "menu6"},   {"mnu_Line4", nullptr},
    {"mnu_Line5", nullptr}, {"mnu_Tel1", "menu201"},   {"mnu_Tel2", "menu202"},
};

Agent_Tray*& Instance() {
  static Agent_Tray* tray = nullptr;
  return tray;
}

std::string Tip_Msg_Text(const std::string& key, const std::string& detail) {
  if (detail.empty()) return Msg_Text(key);
  return Msg_Text("title") + " " + detail + " " + Msg_Text(key);
}

}  // namespace

std::map<std::string, bool> Menu_Visibility(bool downloading, bool admin_failure, const std::string& lang_code) {
  const bool support = Shows_Support_Items(lang_code);
  const bool normal = !downloading && !admin_failure;
  return {
      {"mnu_Home", !downloading},   {"mnu_Line", !downloading},       {"mnu_Opt", false},
      {"mnu_Line1", false},         {"mnu_Ins", normal},              {"mnu_Line2", normal},
      {"mnu_Prg_Info", downloading || normal}, {"mnu_Line3", downloading || normal},
      {"mnu_Exit", !downloading},   {"mnu_Pause", downloading},       {"mnu_Cancel", downloading},
      {"mnu_Line4", support},       {"mnu_Line5", support},           {"mnu_Tel1", support},
      {"mnu_Tel2", support},
  };
}

std::string Hover_Tip() {
  const Agent_State& a = Agent();
  std::string tip;
  if (a.pending_tray_action == "week") tip = Tip_Msg_Text("desc203", "");
  if (a.download_state == "downloading" && !a.download_pause.Is_Set())
    tip = Tip_Msg_Text("desc66", std::to_string(std::max(0, a.percent)) + "%");
  else if (a.dismissed && a.pending_tray_action == "inst")
    tip = Tip_Msg_Text("desc88", "");
  else if (a.dismissed && a.pending_tray_action == "down")
    tip = Tip_Msg_Text("desc87", "");
  return tip;
}

Agent_Tray::Agent_Tray(QObject* parent) : QObject(parent) {
  menu_.setObjectName("mnuMain");
  for (const auto& item : kItems) {
    QAction* action = item.caption_key ? menu_.addAction(QString()) : menu_.addSeparator();
    action->setObjectName(item.name);
  }
  connect(Item("mnu_Home"), &QAction::triggered, this, [] { Shell_Open(Msg_Text("homepage")); });
  connect(Item("mnu_Ins"), &QAction::triggered, this, [this] { if (hooks.open_history) hooks.open_history(); });
  connect(Item("mnu_Prg_Info"), &QAction::triggered, this, [this] { if (hooks.open_info) hooks.open_info(); });
  connect(Item("mnu_Exit"), &QAction::triggered, this, &Agent_Tray::Exit);
  connect(Item("mnu_Pause"), &QAction::triggered, this, &Agent_Tray::Pause);
  connect(Item("mnu_Cancel"), &QAction::triggered, this, &Agent_Tray::Cancel);
  connect(&icon_, &platform::Tray_Icon::left_clicked, this, &Agent_Tray::Left_Click);
  connect(&icon_, &platform::Tray_Icon::right_clicked, this, &Agent_Tray::Right_Click);
  // The tray reports no hover, so the tip always holds what a hover would show.
  connect(&Agent().download_pause, &platform::Event_Flag::raised, this, &Agent_Tray::Refresh_Tip);
  connect(&Agent().download_pause, &platform::Event_Flag::lowered, this, &Agent_Tray::Refresh_Tip);
  Instance() = this;
}

Agent_Tray::~Agent_Tray() {
  if (Instance() == this) Instance() = nullptr;
}

QAction* Agent_Tray::Item(const std::string& name) const {
  return menu_.findChild<QAction*>(QString::fromStdString(name));
}

void Agent_Tray::Add(const QIcon& icon, const std::string& icon_name) {
  base_tip_ = platform::Cut_Utf8(Msg_Text("title"), kTipLimit);
  icon_.Add(icon, icon_name, base_tip_);
  Refresh_Tip();
}

void Agent_Tray::Set_Icon(const QIcon& icon, const std::string& icon_name) { icon_.Set_Icon(icon, icon_name); }

void Agent_Tray::Tip(const std::string& text) {
  base_tip_ = platform::Cut_Utf8(text, kTipLimit);
  Refresh_Tip();
}

void Agent_Tray::Refresh_Tip() {
  if (!icon_.Shown()) return;
  std::string hover = Hover_Tip();
  icon_.Set_Tip(hover.empty() ? base_tip_ : platform::Cut_Utf8(hover, kTipLimit));
}

void Agent_Tray::Remove() {
  icon_.Remove();
  if (!Agent().admin_failure) Log_Write("========== e n d ==========" + Time_Text());
}

void Agent_Tray::Menu_Texts_Set() {
  for (const auto& item : kItems)
    if (item.caption_key) Item(item.name)->setText(QString::fromStdString(Msg_Text(item.caption_key)));
}

void Agent_Tray::Menu_Visibility_Set() {
  const Agent_State& a = Agent();
  for (const auto& [name, shown] : Menu_Visibility(a.download_state == "downloading", a.admin_failure, Lang_Code()))
    Item(name)->setVisible(shown);
}

void Agent_Tray::Left_Click() {
  if (busy_) return;
  busy_ = true;
  Agent_State& a = Agent();
  if (a.download_state == "downloading") {
    if (hooks.show_progress) hooks.show_progress();
  } else if (a.pending_tray_action == "inst") {
    Tip(Msg_Text("title"));
    a.dismissed = false;
    if (hooks.open_install) hooks.open_install();
  } else if (a.pending_tray_action == "down") {
    Tip(Msg_Text("title"));
    a.dismissed = false;
    if (hooks.open_download) hooks.open_download();
  } else if (a.pending_tray_action == "week") {
    Tip(Msg_Text("title"));
    if (hooks.week_check_run) hooks.week_check_run();
  }
  Refresh_Tip();
  busy_ = false;
}

void Agent_Tray::Right_Click(QPoint where) {
  if (busy_) return;
  busy_ = true;
  Menu_Visibility_Set();
  menu_.popup(where);
  busy_ = false;
}

void Agent_Tray::Pause() {
  Agent_State& a = Agent();
  QAction* pause = Item("mnu_Pause");
  if (a.download_pause.Is_Set()) {
    pause->setText(QString::fromStdString(Msg_Text("menu5")));
    a.download_state = "downloading";
    a.download_pause.Clear();
  } else {
    pause->setText(QString::fromStdString(Msg_Text("menu7")));
    Tip(Msg_Text("desc70"));
    a.download_pause.Set();
  }
  platform::Events_Pump();
}

void Agent_Tray::Cancel() {
  Agent_State& a = Agent();
  if (a.download_state == "downloading") {
    Setting_Write("userinfo", "current", "start");
    platform::Events_Pump();
  }
  a.download_stop.Set();
  if (hooks.cancel_transfers) hooks.cancel_transfers();
  Tray_Remove();
  platform::Events_Pump();
  if (hooks.end_program) hooks.end_program();
}

void Agent_Tray::Exit() {
  if (hooks.stop_timers) hooks.stop_timers();
  Agent().download_stop.Set();
  Tray_Remove();
  if (hooks.end_program) hooks.end_program();
}

void Agent_Tray::Close_From_Outside() {
  if (hooks.stop_timers) hooks.stop_timers();
  Tray_Remove();
  Agent().download_stop.Set();
  if (hooks.end_program) hooks.end_program();
}

void Tray_Tip(const std::string& text) {
  if (Instance()) Instance()->Tip(text);
}

void Tray_Tip_Msg(const std::string& key, const std::string& detail) { Tray_Tip(Tip_Msg_Text(key, detail)); }

void Tray_Remove() {
  if (Instance()) Instance()->Remove();
}

}  // namespace quelta
