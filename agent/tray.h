// The agent's tray icon, its tips and its menu.
#pragma once
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <functional>
#include <map>
#include <string>

#include "platform/tray.h"

namespace quelta {

// Which menu items show, by state; the keys are the items' names.
std::map<std::string, bool> Menu_Visibility(bool downloading, bool admin_failure, const std::string& lang_code);

// The tip a hover shows in the current state, or "" when the hover leaves the tip alone.
std::string Hover_Tip();

class Agent_Tray : public QObject {
  Q_OBJECT
 public:
  explicit Agent_Tray(QObject* parent = nullptr);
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

  // Actions of the icon and the menu.
  void Left_Click();
  void Right_Click(QPoint where);
  void Pause();
  void Cancel();
  void Exit();
  // The main window is closed from outside (takeover, self-updater, session end).
  void Close_From_Outside();

  // What the agent wires in: opening windows, the week check, the program's end.
  struct Hooks {
    std::function<void()> show_progress;      // the progress window
    std::function<void()> open_install;       // the install prompt
    std::function<void()> open_download;      // the download window
    std::function<void()> week_check_run;
    std::function<void()> open_history;
    std::function<void()> open_info;
    std::function<void()> stop_timers;        // Timer1 and Timer_Ran
    std::function<void()> cancel_transfers;   // the progress window's transfers
    std::function<void()> end_program;
  };
  Hooks hooks;

 private:
  platform::Tray_Icon icon_;
  QMenu menu_;
  std::string base_tip_;
  bool busy_ = false;
};

void Tray_Tip(const std::string& text);
void Tray_Tip_Msg(const std::string& key, const std::string& detail);
void Tray_Remove();

// The longest tip the tray shows.
inline constexpr size_t kTipLimit = 63;

}  // namespace quelta
