/*
 * Exercises the tray agent's scheduling on its main window: the first tick after start-up, the
 * blinking tray pictures, the weekly check decided from dates kept in the userinfo settings, and
 * the one-time delay that runs the update check. The fixture pins the clock to `now` and replaces
 * the random source with `Fixed_Random`, so every draw returns `draw` and every seed lands in
 * `seeds`. Tests set these fields, then drive the window's tick methods directly instead of
 * waiting for timers. The last test calls the date and seed helpers on their own.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "agent/main_window.h"
#include "agent/week_schedule.h"
#include "shell/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "platform/clock.h"
#include "tests/support/local_moment.h"
#include "tests/agent/agent_fixture.h"
#include "tests/support/fwserver_runner.h"

namespace quelta {
namespace {

class SchedulerTest : public test::Agent_Fixture {
 protected:
  void SetUp() override {
    Agent_Fixture::SetUp();
    // The lambda reads `now` on every call, so a test that moves `now` later changes what the
    // window sees next.
    Ctx().clock = [this] { return now; };
    program->Context().Random_Set(&random);
  }
  // Draws the test's number and records each seed.
  struct Fixed_Random : Random_Source {
    explicit Fixed_Random(SchedulerTest& t) : test(t) {}
    void Seed(double s) override { test.seeds.push_back(s); }
    double Next() override { return test.draw; }
    SchedulerTest& test;
  };
  // Every week case below is measured from this day.
  std::chrono::system_clock::time_point now = test::Local_Moment(2026, 12, 13);
  double draw = 0.0;
  std::vector<double> seeds;
  Fixed_Random random{*this};
};

TEST_F(SchedulerTest, FirstTickWithoutArgumentArmsARandomDelay) {
  Load_Drives();
  // The draws cover the low end, the middle and the top of the range, pinning the random delay to
  // 11, 20 and 29 seconds.
  for (auto [r, ms] : {std::pair{0.0, 11000}, {0.5, 20000}, {0.999, 29000}}) {
    draw = r;
    Main_Window& w = Window();
    w.First_Tick();
    EXPECT_FALSE(w.Timer("Timer1")->isActive());
    EXPECT_TRUE(w.Timer("Timer_Ran")->isActive());
    EXPECT_EQ(w.Timer("Timer_Ran")->interval(), ms);
    EXPECT_TRUE(w.Timer("Timer_Tray")->isActive());
    EXPECT_TRUE(w.Tray().Icon().Shown());
    EXPECT_EQ(w.Tray().Icon().Tip(), Msg_Text(Ctx(), msg::title));
  }
}

// A logon start shows a steady idle icon and arms the week timer instead of the random delay.
TEST_F(SchedulerTest, FirstTickOfALogonStartWaitsInTheWeekState) {
  Load_Drives();
  Agent().start_argument = Start_Argument::Logon;
  Main_Window& w = Window();
  w.First_Tick();
  EXPECT_EQ(Agent().pending_tray_action, Tray_Action::Week);
  EXPECT_EQ(w.Tray().Icon().Tip(), Msg_Text(Ctx(), msg::desc203));
  EXPECT_FALSE(w.Timer("Timer_Tray")->isActive());  // steady icon
  EXPECT_FALSE(w.Timer("Timer_Ran")->isActive());
  EXPECT_TRUE(w.Timer("Timer_Week")->isActive());
  w.Blink_Tick();
  // In the week state a blink step keeps the idle picture.
  EXPECT_EQ(w.Tray().Icon().Icon_Name(), "fw.ico");  // both pictures are the idle one
}

TEST_F(SchedulerTest, FirstTickWithoutDrivesOnlySaysSo) {
  // Each language has its own message key for the no-drives tip, so the code is switched before
  // each window is made.
  for (auto [lang, key] : {std::pair{"eng", "desc65"}, {"kor", "desc201"}}) {
    Ctx().Lang_Code_Set(lang);
    Main_Window& w = Window();
    w.First_Tick();
    EXPECT_EQ(w.Tray().Icon().Tip(), Msg_Text(Ctx(), Msg_Key{key})) << lang;
    EXPECT_FALSE(w.Timer("Timer_Ran")->isActive());
    EXPECT_FALSE(w.Timer("Timer_Tray")->isActive());
  }
  // The missing inventory file is logged even though the tip is the only thing shown.
  EXPECT_NE(Log().find("dummy file=not found\r\n"), std::string::npos);
}

TEST_F(SchedulerTest, FirstTickAfterSelfUpdateChecksAtOnceAndBlinks) {
  Load_Drives();
  Agent().start_argument = Start_Argument::Auto;
  Agent().site_address = test::Dead_Address();  // nobody listens: no connection
  // XP selects the plain icon files, so the blink alternates fw.ico (idle) and fw2.ico (offline)
  // once the connection fails.
  Agent().os_code = Os_Code::Os_XP;
  Main_Window& w = Window();
  w.First_Tick();
  // The check runs in the background; the test waits up to 30 seconds for it to finish.
  ASSERT_TRUE(test::Eventually([&w] { return !w.Checking(); }, 30000));
  EXPECT_NE(Log().find("internet=False\r\n"), std::string::npos);
  EXPECT_TRUE(w.Timer("Timer_Tray")->isActive());
  // The test steps the blink itself: on a slow machine the timer may already have ticked
  // while the first tick waited for the server, so the pictures alternate from either one.
  w.Timer("Timer_Tray")->stop();
  w.Blink_Tick();
  const std::string first = w.Tray().Icon().Icon_Name();
  w.Blink_Tick();
  const std::string second = w.Tray().Icon().Icon_Name();
  EXPECT_NE(first, second);
  EXPECT_EQ(std::set<std::string>({first, second}), std::set<std::string>({"fw.ico", "fw2.ico"}));
}

TEST_F(SchedulerTest, TrayPicturesFollowTheOsCode) {
  struct Case {
    Os_Code os;
    Tray_Picture picture;
    const char* file;
  };
  // In these cases the idle, busy and offline pictures map to fw, fw1 and fw2. The _9x suffix is
  // added for 98SE, 2K and Not_Supported, but not for XP, VISTA or ME.
  const Case cases[] = {{Os_Code::Os_XP, Tray_Picture::Idle, "fw.ico"},
                        {Os_Code::Os_VISTA, Tray_Picture::Busy, "fw1.ico"},
                        {Os_Code::Os_ME, Tray_Picture::Offline, "fw2.ico"},
                        {Os_Code::Os_98SE, Tray_Picture::Idle, "fw_9x.ico"},
                        {Os_Code::Os_2K, Tray_Picture::Busy, "fw1_9x.ico"},
                        {Os_Code::Not_Supported, Tray_Picture::Offline, "fw2_9x.ico"}};
  for (const auto& c : cases) EXPECT_EQ(Tray_Picture_File(c.picture, c.os), c.file) << Os_Code_Text(c.os);
}

TEST_F(SchedulerTest, WeekScheduleByLastCheckDate) {
  struct Case {
    const char* last;
    bool armed;
  };
  // With `now` on 2026-12-13, the check is armed when the stored date is seven or more days back,
  // or today. A gap of one to six days, or a future date, leaves it alone.
  const Case cases[] = {
      {"2026-12-06", true},                          // seven days ago
      {"2026-11-01", true},  {"2026-12-07", false},  // six days ago
      {"2026-12-12", false}, {"2026-12-13", true},   // today
      {"2026-12-20", false},                         // in the future
      {"not a date", true},                          // unreadable counts as today
  };
  for (const auto& c : cases) {
    // Both keys are reset on each pass, so the previous case's rewrite cannot leak into the next
    // one.
    EXPECT_TRUE(Setting_Write(Ctx(), "userinfo", "week_gibon", c.last));
    EXPECT_TRUE(Setting_Write(Ctx(), "userinfo", "week_time", ""));
    Main_Window& w = Window();
    w.Week_Check_Match();
    EXPECT_EQ(w.Timer("Timer_OneTime")->isActive(), c.armed) << c.last;
    // Arming rewrites the base date to today and stores a delay in week_time; otherwise both keys
    // stay as they were.
    EXPECT_EQ(Setting("userinfo", "week_gibon"), c.armed ? "2026-12-13" : c.last) << c.last;
    EXPECT_EQ(Setting("userinfo", "week_time").empty(), !c.armed) << c.last;
  }
}

// With week_ins on 12-11 and week_ran 3, the first use waits three days. On 12-13 only two days
// have passed, so nothing happens. On 12-14 the check arms and stores that day as the base date.
TEST_F(SchedulerTest, WeekScheduleFirstUseWaitsForItsOffset) {
  EXPECT_TRUE(Setting_Write(Ctx(), "userinfo", "week_ins", "2026-12-11"));
  EXPECT_TRUE(Setting_Write(Ctx(), "userinfo", "week_ran", "3"));
  {
    Main_Window& w = Window();
    w.Week_Check_Match();
    EXPECT_FALSE(w.Timer("Timer_OneTime")->isActive());
    EXPECT_EQ(Setting("userinfo", "week_gibon"), "");
  }
  // The clock lambda reads this on the next call, so the new window sees the 14th.
  now = test::Local_Moment(2026, 12, 14);
  Main_Window& w = Window();
  w.Week_Check_Match();
  EXPECT_TRUE(w.Timer("Timer_OneTime")->isActive());
  EXPECT_EQ(Setting("userinfo", "week_gibon"), "2026-12-14");
}

TEST_F(SchedulerTest, WeekScheduleDrawsAndStoresWhatIsMissing) {
  // With nothing stored yet, the first call records today as week_ins and the drawn offset. Since
  // zero days have passed since then, it does not arm.
  draw = 0.5;  // offset 3, delay 1 + 29 minutes
  Main_Window& w = Window();
  w.Week_Check_Match();
  EXPECT_EQ(Setting("userinfo", "week_ins"), "2026-12-13");
  EXPECT_EQ(Setting("userinfo", "week_ran"), "3");
  EXPECT_FALSE(w.Timer("Timer_OneTime")->isActive());

  // With the offset read as 0, today already qualifies and the second call arms.
  EXPECT_TRUE(Setting_Write(Ctx(), "userinfo", "week_ran", "x"));  // not a number counts as 0
  Agent().os_code = Os_Code::Os_XP;
  w.Week_Check_Match();
  EXPECT_TRUE(w.Timer("Timer_OneTime")->isActive());
  EXPECT_EQ(w.Delay_Minutes(), 30);
  EXPECT_EQ(Setting("userinfo", "week_time"), "30");
  ASSERT_FALSE(seeds.empty());
  // The assertion places the fixture's moment at noon: 43200 seconds times XP's factor 0.5 gives a
  // seed of 21600.
  EXPECT_DOUBLE_EQ(seeds.back(), 12 * 3600 * 0.5);  // seconds since midnight times the XP factor
}

// A one-minute delay takes six one-time ticks. Five ticks leave the timer armed with no check
// logged, and the sixth fires it.
TEST_F(SchedulerTest, OneMinuteDelayFiresOnTheSixthTickAndChecks) {
  Load_Drives();
  Agent().site_address = test::Dead_Address();
  Agent().pending_tray_action = Tray_Action::Week;
  draw = 0.0;  // one minute
  Main_Window& w = Window();
  w.One_Time_Random("2026-12-13");
  ASSERT_EQ(w.Delay_Minutes(), 1);
  for (int tick = 1; tick <= 5; ++tick) w.One_Time_Tick();
  EXPECT_TRUE(w.Timer("Timer_OneTime")->isActive());
  EXPECT_EQ(Log().find("internet="), std::string::npos);
  w.One_Time_Tick();
  EXPECT_FALSE(w.Timer("Timer_OneTime")->isActive());
  // Firing leaves the week state and writes week_set "no" before the check starts blinking.
  EXPECT_EQ(Agent().pending_tray_action, Tray_Action::None);
  EXPECT_EQ(Setting("userinfo", "week_set"), "no");
  EXPECT_TRUE(w.Timer("Timer_Tray")->isActive());
  ASSERT_TRUE(test::Eventually([&w] { return !w.Checking(); }, 30000));
  EXPECT_NE(Log().find("internet=False"), std::string::npos);
}

// The week tick stops its own timer, enters the week state and runs the week check. A base date
// three days old arms nothing.
TEST_F(SchedulerTest, WeekEntryMarksTheWeekState) {
  EXPECT_TRUE(Setting_Write(Ctx(), "userinfo", "week_gibon", "2026-12-10"));
  Main_Window& w = Window();
  w.Week_Tick();
  EXPECT_FALSE(w.Timer("Timer_Week")->isActive());
  EXPECT_EQ(Agent().pending_tray_action, Tray_Action::Week);
  EXPECT_EQ(Setting("userinfo", "week_set"), "ok");
  EXPECT_FALSE(w.Timer("Timer_OneTime")->isActive());  // three days ago: nothing today
}

TEST(WeekScheduleTest, SeedFactorsAndDayCounts) {
  const std::pair<Os_Code, double> factors[] = {{Os_Code::Os_98SE, 0.2},  {Os_Code::Os_2K, 0.3},
                                                {Os_Code::Os_ME, 0.4},    {Os_Code::Os_XP, 0.5},
                                                {Os_Code::Os_VISTA, 0.6}, {Os_Code::Not_Supported, 0.7}};
  for (auto [os, f] : factors) EXPECT_DOUBLE_EQ(Os_Seed_Factor(os), f) << Os_Code_Text(os);
  // Days_Between counts from the first date to the second. 2026 has no 29 February, giving 2,
  // while 2024 gives 3. A reversed order is negative, and an impossible or empty date yields 0.
  EXPECT_EQ(Days_Between("2026-02-27", "2026-03-01"), 2);
  EXPECT_EQ(Days_Between("2024-02-27", "2024-03-01"), 3);
  EXPECT_EQ(Days_Between("2026-12-13", "2026-12-06"), -7);
  EXPECT_EQ(Days_Between("2026-02-30", "2026-03-01"), 0);
  EXPECT_EQ(Days_Between("", "2026-03-01"), 0);
}

}  // namespace
}  // namespace quelta
