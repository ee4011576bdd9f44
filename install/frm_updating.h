// frmUpdating: the installer run. One drive after the other it asks the question, runs the
// firmware installer on the downloaded package while an animation and an estimated
// progress bar run, reads the installer's result file, records the outcome and reports it
// to the server.
#pragma once
#include <QTimer>
#include <string>
#include <vector>

#include "common/skin_window.h"
#include "install/run_list.h"

class QLabel;
class QListWidget;

namespace quelta {

class Agent_Shell;
struct Agent_State;
struct Drive_Inventory;

class Frm_Updating : public Skin_Window {
  Q_OBJECT
 public:
  Frm_Updating(Agent_State& agent, Agent_Shell& shell, const Drive_Inventory& drives);

  // Timer1's one tick: the whole run, then the summary.
  void Run();
  // User_Update_Starting: the run list and one pass per entry.
  void User_Update_Starting();
  int Run_Count() const { return static_cast<int>(run_.size()); }
  const std::string& Current_Slot() const { return current_slot_; }
  QTimer& Timer1() { return timer1_; }

  // Timer2 and Timer3.
  void Progress_Step();
  void Animation_Step();
  int Expected() const { return expected_; }

 private:
  void One_Item(const Run_Item& item, int index);
  void Progress_Show(int percent);
  void Frame_Show(int frame);

  Agent_State& agent_;
  Agent_Shell& shell_;
  const Drive_Inventory& drives_;
  std::vector<Run_Item> run_;
  std::string current_slot_;
  QLabel* image7_ = nullptr;
  QLabel* bar_ = nullptr;
  QLabel* per_ = nullptr;
  QListWidget* list1_ = nullptr;
  QListWidget* list2_ = nullptr;
  std::vector<QPixmap> frames_;
  QTimer timer1_, timer2_, timer3_;
  int expected_ = 0, ticks_ = 0, frame_ = 0;
  bool running_ = false;
};

}  // namespace quelta
