// frmUpdate_Start: the install prompt. Five notes to read first, then a check that no
// optical drive holds a disc: it asks the user to take them out, opens and closes the trays
// of the drives that still hold one, and checks again, at most three times.
#pragma once
#include <QTimer>
#include <functional>
#include <string>

#include "common/step_timer.h"
#include "common/skin_window.h"
#include "common/program_context.h"

class QPushButton;

namespace quelta {

// The drives of a busy list whose tray did not move, joined by ", ": locked, the kernel keeps
// the tray shut (a disc in use, mounted for example); failed, anything else.
struct Tray_Moves {
  std::string locked;
  std::string failed;
};

class Agent_Shell;
struct Agent_State;

// The pauses of the disc check; tests shorten them.
struct Disc_Check_Timing {
  int after_box_ms = 1000;          // before looking again once the user has read the box
  int trays_open_ms = 5000;         // trays stay open this long
  int old_system_extra_ms = 15000;  // a further pause on the systems that need it
};

class Frm_Update_Start : public Skin_Window {
  Q_OBJECT
 public:
  Frm_Update_Start(Program_Context& ctx, Agent_State& agent, Agent_Shell& shell,
                   Disc_Check_Timing timing = {});

  // Timer1's one tick: shows the window and starts the disc check, which goes on by timer
  // steps and ends with disc_checked (ready, or refused and unloading).
  void Disc_Check();
  // cmdinstall: starts the installer run, or refuses while a disc is in a drive.
  void Install_Clicked();
  // cmd_detail: the selection window instead.
  void Detail_Clicked();
  void Exit_Clicked();

  bool Ready() const { return ready_; }
  const std::string& Busy_Drives() const { return busy_; }
  QTimer& Timer1() { return timer1_; }
  bool Unloading() const { return unloading_; }

 signals:
  void disc_checked();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Hides the window and lets it go; dismissed says whether it went without acting.
  void Unload(bool dismissed);
  void Refuse();
  void Buttons_Enable(bool enabled);
  // The check's steps: the trays closed, a look for discs, a look again once the user has
  // read the box, and the end.
  void After(int ms, std::function<void()> step);
  void Check_Pass(bool first);
  void Check_Look();
  void Check_Look_Again();
  // Logs the trays that did not move and tells the user of locked ones.
  void Trays_Told(const Tray_Moves& moves, const char* done);
  void Check_Done();

  Agent_State& agent_;
  Agent_Shell& shell_;
  Disc_Check_Timing timing_;
  QPushButton* install_ = nullptr;
  QPushButton* detail_ = nullptr;
  QTimer timer1_;
  Step_Timer steps_;
  int attempts_ = 0;
  std::string busy_;  // device paths of the drives that hold a disc, joined by ", "
  bool ready_ = false;
  bool checking_ = false;
  bool unloading_ = false;
};

// Opens (closes) the trays of the drives in a busy drive list, in its order.
// Each returns the drives whose tray did not move.
Tray_Moves CD_All_Open(const std::string& busy);
Tray_Moves CD_All_Close(const std::string& busy);

}  // namespace quelta
