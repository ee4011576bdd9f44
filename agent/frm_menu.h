// frmMenu: the tray menu's entries as a small window, for a session without a notification
// area; the desktop entry opens it. Each entry runs the tray menu's own action.
#pragma once
#include <QPushButton>
#include <string>
#include <vector>

#include "agent/tray.h"
#include "common/skin_window.h"

namespace quelta {

class Frm_Menu : public Skin_Window {
  Q_OBJECT
 public:
  Frm_Menu(Agent_Context& context, Agent_Tray& tray);
  // Shows the entries the menu shows now, and what a click on the icon would open.
  void Refresh();

 private:
  struct Entry {
    std::string name;  // the menu item's, or cmd_Pending
    Button button;
    QLabel* face = nullptr;
    QPushButton* key = nullptr;
  };
  void Add_Entry(const std::string& name, std::function<void()> action);
  void Place(Entry& entry, int slot, const std::string& caption);

  Agent_Context& context_;
  Agent_Tray& tray_;
  std::vector<Entry> entries_;
  QLabel* support_ = nullptr;
};

// The menu items the window offers, in their order; the support lines are text, not entries.
inline constexpr const char* kMenuWindowItems[] = {"mnu_Ins",   "mnu_Prg_Info", "mnu_Home",
                                                   "mnu_Pause", "mnu_Cancel",   "mnu_Exit"};

}  // namespace quelta
