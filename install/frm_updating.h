// frmUpdating: the installer run's window. The run (install_run.h) asks the question per
// drive, runs the firmware installer, records and reports the outcome; the window shows the
// drive and, while the installer runs, an animation and an estimated progress bar.
#pragma once
#include <QTimer>
#include <string>
#include <vector>

#include "common/skin_window.h"
#include "install/install_run.h"
#include "common/program_context.h"

class QLabel;
class QListWidget;

namespace quelta {

class Progress_Picture;

class Agent_Shell;
struct Agent_State;
struct Drive_Inventory;

class Frm_Updating : public Skin_Window {
  Q_OBJECT
 public:
  Frm_Updating(Program_Context& ctx, Agent_State& agent, Agent_Shell& shell, const Drive_Inventory& drives);

  // Timer1's one tick: shows the window and starts the run; the summary follows its end.
  void Run();
  Install_Run& Job() { return job_; }
  int Run_Count() const { return job_.Run_Count(); }
  const std::string& Current_Slot() const { return job_.Current_Slot(); }
  QTimer& Timer1() { return timer1_; }

  // Timer2 and Timer3.
  void Progress_Step();
  void Animation_Step();
  int Expected() const { return expected_; }

 private:
  void Listed(const std::vector<Run_Item>& run);
  void Package_Up(const Run_Item& item);
  void Progress_Show(int percent);
  void Frame_Show(int frame);

  Agent_Shell& shell_;
  Install_Run job_;
  QLabel* image7_ = nullptr;
  Progress_Picture* bar_ = nullptr;
  QLabel* per_ = nullptr;
  QListWidget* list1_ = nullptr;
  QListWidget* list2_ = nullptr;
  std::vector<QPixmap> frames_;
  QTimer timer1_, timer2_, timer3_;
  int expected_ = 0, ticks_ = 0, frame_ = 0;
  bool running_ = false;
};

}  // namespace quelta
