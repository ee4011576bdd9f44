/*
 * Uses the hidden main window's timers to drive the agent's schedule. Start arms Timer1, and its
 * one tick puts up the icon and then does one of four things: it arms the week entry (logon
 * start), stops (admin failure or no drive), checks at once (auto start), or arms Timer_Ran with a
 * random delay. Timer_Week fires once, and Week_Check_Match may then arm Timer_OneTime, which
 * counts minutes up to a random delay before Week_Check_Run starts a check. Timer_Tray blinks the
 * icon between image1_ and image2_, and each check goes through the one Update_Check_Job.
 */
#include "agent/main_window.h"

#include <QCloseEvent>

#include "agent/update_check.h"
#include "agent/week_schedule.h"
#include "common/activity_log.h"
#include "shell/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "common/skin_pictures.h"
#include "common/skin_window.h"
#include "discovery/drive_inventory.h"

namespace quelta {
namespace {
// These three OS codes take the 9x picture set; every other code takes the standard one.
bool Uses_9x_Set(Os_Code os_code) {
  return os_code == Os_Code::Os_98SE || os_code == Os_Code::Os_2K || os_code == Os_Code::Not_Supported;
}
}  // namespace

std::string Tray_Picture_File(Tray_Picture picture, Os_Code os_code) {
  const bool nine = Uses_9x_Set(os_code);
  switch (picture) {
    case Tray_Picture::Busy: return nine ? skin::kTrayBusy9x : skin::kTrayBusy;
    case Tray_Picture::Offline: return nine ? skin::kTrayOffline9x : skin::kTrayOffline;
    case Tray_Picture::Idle: break;
  }
  // Idle ends here.
  return nine ? skin::kTrayIdle9x : skin::kTrayIdle;
}

Main_Window::Main_Window(Agent_Context& context)
    : context_(context), tray_(context, *this), check_(new Update_Check_Job(*this)) {
  setObjectName("frmMain");
  setWindowTitle(kMainWindowTitle);
  setAttribute(Qt::WA_DontShowOnScreen);
  // The object names let Timer(name) find each timer with findChild, since each is parented to
  // this window.
  const std::pair<QTimer*, const char*> timers[] = {{&timer1_, "Timer1"},
                                                    {&timer_ran_, "Timer_Ran"},
                                                    {&timer_tray_, "Timer_Tray"},
                                                    {&timer_week_, "Timer_Week"},
                                                    {&timer_one_time_, "Timer_OneTime"}};
  for (auto [timer, name] : timers) {
    timer->setParent(this);
    timer->setObjectName(name);
  }
  // Timer_Ran gets no interval here; First_Tick sets it before starting it.
  timer1_.setInterval(1000);
  timer_tray_.setInterval(1000);
  timer_week_.setInterval(1000);
  timer_one_time_.setInterval(10000);
  connect(&timer1_, &QTimer::timeout, this, &Main_Window::First_Tick);
  // Timer_Ran fires once: it stops itself before the check.
  connect(&timer_ran_, &QTimer::timeout, this, [this] {
    timer_ran_.stop();
    I_Connect_Chk();
  });
  connect(&timer_tray_, &QTimer::timeout, this, &Main_Window::Blink_Tick);
  connect(&timer_week_, &QTimer::timeout, this, &Main_Window::Week_Tick);
  connect(&timer_one_time_, &QTimer::timeout, this, &Main_Window::One_Time_Tick);

  // Picks up close requests sent to the window title and passes them through the tray's close
  // path.
  close_listener_ = std::make_unique<platform::Close_Listener>(kMainWindowTitle);
  connect(close_listener_.get(), &platform::Close_Listener::close_requested, this,
          [this] { tray_.Close_From_Outside(); });
  context_.state.dismissed = false;
}

Main_Window::~Main_Window() = default;

void Main_Window::Timers_Stop() {
  timer1_.stop();
  timer_ran_.stop();
  check_->Cancel();
}

QTimer* Main_Window::Timer(const char* name) const { return findChild<QTimer*>(name); }

void Main_Window::Start() { timer1_.start(); }

QIcon Main_Window::Icon_Of(const std::string& file) const {
  return QIcon(QString::fromStdString(Skin_Picture_Path(context_.program, file)));
}

void Main_Window::Set_Image1(Tray_Picture picture) {
  // The picture file depends on the OS code held in the state at call time.
  image1_ = Tray_Picture_File(picture, context_.state.os_code);
}

void Main_Window::Set_Image2(Tray_Picture picture) {
  image2_ = Tray_Picture_File(picture, context_.state.os_code);
}

void Main_Window::Tray_Add() { tray_.Add(Icon_Of(image1_), image1_); }

void Main_Window::Arm_Blink() {
  // With the count back at zero, the next tick is odd and shows image2_.
  blink_ = 0;
  timer_tray_.start();
}

void Main_Window::First_Tick() {
  // Timer1 fires only once.
  timer1_.stop();
  Set_Image1(Tray_Picture::Idle);
  Set_Image2(Tray_Picture::Busy);
  tray_.Menu_Texts_Set();
  Tray_Add();
  Agent_State& a = context_.state;
  if (a.start_argument == Start_Argument::Logon) {
    Set_Image2(Tray_Picture::Idle);
    a.pending_tray_action = Tray_Action::Week;
    tray_.Refresh_Tip();
    // Without the week entry a logon start would never check on its own, and the takeover
    // of a newer start (which needs week_set "ok") could never happen. Also with no drive
    // now: each check takes the inventory again, and a drive plugged in later is found then.
    if (!a.admin_failure) timer_week_.start();
    return;
  }
  if (a.admin_failure) {
    tray_.Tip(Msg_Text(context_.program, msg::desc81));
    return;
  }
  // Without a drive, only the tip and a log line are set, and no check is scheduled from this
  // start.
  if (!context_.drives.present) {
    tray_.Tip(Msg_Text(context_.program, Idle_Tip_Key(context_.program.language)));
    Log_Write(context_.program, "dummy file=not found");
    return;
  }
  Arm_Blink();
  if (a.start_argument == Start_Argument::Auto) {
    I_Connect_Chk();
    return;
  }
  context_.Random().Seed(Seconds_Since_Midnight(context_.program));
  // The delay in seconds is 11 plus the integer part of 19 times Next(); for example, a Next() of
  // 0.5 gives 11 + 9 = 20 s.
  timer_ran_.setInterval((11 + static_cast<int>(19 * context_.Random().Next())) * 1000);
  timer_ran_.start();
}

void Main_Window::Blink_Tick() {
  ++blink_;
  // Odd counts show image2_ and even counts show image1_.
  const std::string& file = (blink_ % 2 == 1) ? image2_ : image1_;
  tray_.Set_Icon(Icon_Of(file), file);
  // The count wraps after 100 so it stays small.
  if (blink_ > 100) blink_ = 0;
  // The percent of a running download changes between ticks.
  tray_.Refresh_Tip();
}

void Main_Window::Week_Tick() {
  timer_week_.stop();
  // The week entry fires once; it marks week_set "ok" before deciding about today.
  context_.state.pending_tray_action = Tray_Action::Week;
  tray_.Refresh_Tip();
  (void)Setting_Write(context_.program, setting::userinfo_week_set, "ok");
  Week_Check_Match();
}

void Main_Window::Week_Check_Match() {
  // Only Arm_Today starts a countdown; any other decision leaves nothing armed.
  if (Week_Check_Decide(context_.program, context_.Random()) == Week_Decision::Arm_Today)
    One_Time_Random(Today_Text(context_.program));
}

void Main_Window::One_Time_Random(const std::string& day) {
  delay_minutes_ = One_Time_Delay(context_.program, day, context_.state.os_code, context_.Random());
  ticks_ = 0;
  minutes_ = 0;
  timer_one_time_.setInterval(10000);
  timer_one_time_.start();
}

void Main_Window::One_Time_Tick() {
  // Six ticks of 10 s make one minute, because the count passes 5 on the sixth; a delay of 3
  // minutes fires on the 18th tick, 180 s after arming.
  if (++ticks_ > 5) {
    ++minutes_;
    ticks_ = 0;
  }
  // With a delay of 0, the check runs on the first tick, 10 s after arming.
  if (minutes_ == delay_minutes_) {
    timer_one_time_.stop();
    Week_Check_Run();
  }
}

void Main_Window::Week_Check_Run() {
  timer_one_time_.stop();
  // A click can come before the week entry's first tick; it must not fire inside the check.
  timer_week_.stop();
  // The week action is cleared and week_set goes back to "no" before the check, so the tip no
  // longer shows the scheduled state.
  context_.state.pending_tray_action = Tray_Action::None;
  tray_.Refresh_Tip();
  (void)Setting_Write(context_.program, setting::userinfo_week_set, "no");
  Arm_Blink();
  I_Connect_Chk();
}

void Main_Window::I_Connect_Chk() {
  // Ticks and clicks go on during a check; none of them may start a second one.
  check_->Start();
}

void Main_Window::closeEvent(QCloseEvent* event) {
  // The close itself is accepted; what actually ends is left to the tray's close path.
  event->accept();
  tray_.Close_From_Outside();
}

}  // namespace quelta
