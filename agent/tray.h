// The agent's tray icon, its tips and its menu.
#pragma once
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <map>
#include <string>

#include "agent/agent_context.h"
#include "platform/tray.h"
#include "common/messages.h"

namespace quelta {

// Which menu items show, by state; the keys are the items' names.
std::map<std::string, bool> Menu_Visibility(bool downloading, bool admin_failure, Language lang);

// The tip a hover shows in the state, or "" when the hover leaves the tip alone.
std::string Hover_Tip(const Agent_State& a);

// What the tray asks of the window that owns it.
class Tray_Owner {
 public:
  virtual ~Tray_Owner() = default;
  virtual void Week_Check_Run() = 0;
  // Timer1 and Timer_Ran: no check may start while the agent ends.
  virtual void Timers_Stop() = 0;
};

class Agent_Tray : public QObject {
  Q_OBJECT
 public:
  Agent_Tray(Agent_Context& context, Tray_Owner& owner);
  ~Agent_Tray() override;

  void Add(const QIcon& icon, const std::string& icon_name);
  void Set_Icon(const QIcon& icon, const std::string& icon_name);
  void Tip(const std::string& text);
  void Remove();
  // The tip again, as a hover would show it now.
  void Refresh_Tip();
  void Menu_Texts_Set();
  void Menu_Visibility_Set();

  QMenu* Menu() { return &menu_; }
  QAction* Item(const std::string& name) const;
  platform::Tray_Icon& Icon() { return icon_; }

  // Actions of the icon and the menu (a right click shows the menu by itself).
  void Left_Click();
  void Pause();
  void Cancel();
  void Exit();
  // The main window is closed from outside (takeover, self-updater, session end).
  void Close_From_Outside();

 signals:
  // The icon was put up: the agent now decides which way it shows itself.
  void added();

 private:
  Agent_Context& context_;
  Tray_Owner& owner_;
  platform::Tray_Icon icon_;
  QMenu menu_;
  std::string base_tip_;
  bool busy_ = false;
};

// How long a logon start gives a panel that comes up after it to offer the icon a place.
inline constexpr int kLogonAreaWaitMs = 15000;

// The longest tip the tray shows.
inline constexpr size_t kTipLimit = 63;

}  // namespace quelta
