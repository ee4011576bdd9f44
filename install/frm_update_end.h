// frmUpdate_End: the install summary. It says whether the firmware went in, lists what was
// not installed and the models that failed, offers to power off when an installed package
// needs it, and ends the agent when it closes.
#pragma once
#include <QTimer>

#include "common/skin_window.h"
#include "install/install_summary.h"
#include "common/program_context.h"

class QListWidget;
class QPushButton;

namespace quelta {

class Agent_Shell;
struct Agent_State;

class Frm_Update_End : public Skin_Window {
  Q_OBJECT
 public:
  // run_count: how many drives the installer run had on its list.
  Frm_Update_End(Program_Context& ctx, Agent_State& agent, Agent_Shell& shell, int run_count);

  // Timer1's one tick: the scan, the labels, then the window.
  void Show_Summary();
  // OK, the close mark and the window's own close: the question, then the closing steps.
  void Ok_Clicked();

  const Install_Summary& Summary() const { return summary_; }
  QTimer& Timer1() { return timer1_; }

 signals:
  // The summary is up: the agent says it also where it shows itself without a tray.
  void summary_shown();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  Agent_State& agent_;
  Agent_Shell& shell_;
  int run_count_;
  Install_Summary summary_;
  QTimer timer1_;
  bool closing_ = false;
};

}  // namespace quelta
