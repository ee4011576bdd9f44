// frmMain: the agent's hidden main window. It carries the timers, the tray icon and its
// menu, and answers close requests sent to its title.
#pragma once
#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include "agent/agent_context.h"
#include "agent/tray.h"
#include "agent/update_check.h"
#include "common/http_transfer.h"
#include "common/process_utils.h"
#include "platform/instance.h"

namespace quelta {

inline constexpr const char* kMainWindowTitle = kAgentWindowTitle;

// Which picture of the OS code's set: idle, busy (checking) or no connection.
enum class Tray_Picture { Idle, Busy, Offline };
std::string Tray_Picture_File(Tray_Picture picture, Os_Code os_code);

class Main_Window : public QWidget, public Tray_Owner {
  Q_OBJECT
 public:
  explicit Main_Window(Agent_Context& context);
  ~Main_Window() override;

  // Arms Timer1: the first tick puts up the icon and decides when the first check runs.
  void Start();

  // The first tick of Timer1.
  void First_Tick();
  // Tray blink (Timer_Tray).
  void Blink_Tick();
  // Week schedule entry (Timer_Week).
  void Week_Tick();
  // Minute count-down (Timer_OneTime).
  void One_Time_Tick();
  // Decides whether today gets an automatic check and arms it.
  void Week_Check_Match();
  void One_Time_Random(const std::string& day);
  void Week_Check_Run() override;
  void Timers_Stop() override;
  // Starts an update check unless one runs.
  void I_Connect_Chk();
  bool Checking() const { return check_->Running(); }
  Update_Check_Job& Check() { return *check_; }

  // Image1 and Image2 of the blink.
  void Set_Image1(Tray_Picture picture);
  void Set_Image2(Tray_Picture picture);
  void Tray_Add();

  Agent_Tray& Tray() { return tray_; }
  Agent_Context& Context() { return context_; }
  // Inet1: the transfer of the probe and the version file.
  Http_Transfer& Inet1() { return inet1_; }
  QTimer* Timer(const char* name) const;
  int Blink_Count() const { return blink_; }
  int Delay_Minutes() const { return delay_minutes_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Arm_Blink();
  QIcon Icon_Of(const std::string& file) const;

  Agent_Context& context_;
  Agent_Tray tray_;
  Http_Transfer inet1_;
  std::unique_ptr<platform::Close_Listener> close_listener_;
  QTimer timer1_, timer_ran_, timer_tray_, timer_week_, timer_one_time_;
  std::string image1_, image2_;
  int blink_ = 0;
  int ticks_ = 0;
  int minutes_ = 0;
  int delay_minutes_ = 0;
  Update_Check_Job* check_;  // a child of the window
};

}  // namespace quelta
