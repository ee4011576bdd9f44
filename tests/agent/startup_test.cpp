/*
 * Tests the agent's start-up: how the Run entry gains its switch, the one-time copy of the option,
 * and the state, settings and log lines a start leaves. It also covers the refusal of unsupported
 * systems and the handling of users privtest does not count as administrators. Most cases call
 * `Start_Up` or `program->Start` in-process on the fixture's sandbox. The last two start real
 * agent processes to check that only one copy runs and that a logon start replaces a copy waiting
 * in the week state.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/main_window.h"
#include "agent/program.h"
#include "agent/startup.h"
#include "shell/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "discovery/drive_inventory.h"
#include "platform/registry.h"
#include "tests/agent/agent_fixture.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

using test::Agent_Process;
using test::Eventually;

class StartupTest : public test::Agent_Fixture {};

TEST_F(StartupTest, RunEntryGainsTheSwitchOnce) {
  using platform::Hive;
  struct Case {
    const char* before;
    const char* after;
  };
  // The switch is appended in lower case only when it is absent. The match ignores case, and a
  // quoted path with spaces is left as it is.
  const Case cases[] = {
      {"/opt/q/corvell", "/opt/q/corvell vexarun"},
      {"/opt/q/corvell VEXARUN", "/opt/q/corvell VEXARUN"},
      {"\"/opt/my q/corvell\" VexaRun", "\"/opt/my q/corvell\" VexaRun"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(
        platform::Reg_Write_String(Hive::Local_Machine, platform::kRunKeyPath, kRunValueName, c.before));
    // Two calls in a row show that the second adds nothing.
    Run_Key_Adjust(Ctx());
    Run_Key_Adjust(Ctx());
    EXPECT_EQ(platform::Reg_Read_String(Hive::Local_Machine, platform::kRunKeyPath, kRunValueName), c.after);
  }
  // The Run entry is held by this autostart file in the sandbox; once it is removed, the adjust
  // must leave it missing.
  fs::remove(box.Path("config/autostart/QUELTAODDFU.desktop"));
  Run_Key_Adjust(Ctx());  // a missing entry is never created
  EXPECT_FALSE(fs::exists(box.Path("config/autostart/QUELTAODDFU.desktop")));
}

// The first read copies opt into opt_tmp. Later reads return the current opt while opt_tmp keeps
// the first value.
TEST_F(StartupTest, OptionIsCopiedOnce) {
  EXPECT_TRUE(Setting_Write(Ctx(), "userinfo", "opt", "3"));
  EXPECT_EQ(Option_Get(Ctx()), "3");
  EXPECT_TRUE(Setting_Write(Ctx(), "userinfo", "opt", "1"));
  EXPECT_EQ(Option_Get(Ctx()), "1");
  EXPECT_EQ(Setting("userinfo", "opt_tmp"), "3");
}

TEST_F(StartupTest, NormalStartWritesItsLinesAndSettings) {
  test::Simulated_Drives(box, test::kTwoDrives);
  EXPECT_TRUE(Setting_Write(Ctx(), "userinfo", "user_skin", "def"));
  Start_Keep keep;
  // Spaces around the word still count as a logon start, recorded as where_set "reg_run".
  ASSERT_EQ(Start_Up(Ctx(), Agent(), program->Context().drives, "  VEXARUN  ", keep), Start_End::Normal);
  const Agent_State& a = Agent();
  EXPECT_EQ(a.start_argument, Start_Argument::Logon);
  EXPECT_EQ(a.os_code, Os_Code::Os_VISTA);
  EXPECT_EQ(a.update_option, Update_Option::Download);
  EXPECT_EQ(a.site_address, Setting("userinfo", "sitename"));
  EXPECT_FALSE(a.site_address.empty());
  EXPECT_EQ(Setting("userinfo", "where_set"), "reg_run");
  EXPECT_EQ(Setting("userinfo", "week_set"), "");
  EXPECT_TRUE(program->Context().drives.present);
  std::string log = Log();
  // Twenty-nine characters are the CRLF plus the 27-character start banner.
  EXPECT_EQ(log.substr(0, 29), "\r\n========== start ==========");  // an empty line first
  // Fields on one log line are separated by the 0x0F byte.
  EXPECT_NE(log.find("\r\nlang=eng\x0Fos=VISTA\x0Fopt=2\r\n"), std::string::npos);
  // Slots 3 to 5, which hold no drive here, are logged as empty model,version pairs.
  EXPECT_NE(log.find("Odd1=QD-2080,1.02\x0FOdd2=QW-500,2.00\x0FOdd3=,\x0FOdd4=,\x0FOdd5=,\r\n"),
            std::string::npos);
}

TEST_F(StartupTest, StartArgumentMustBeTheWholeWord) {
  Start_Keep keep;
  // Extra words after the switch make it an icon start instead.
  ASSERT_EQ(Start_Up(Ctx(), Agent(), program->Context().drives, "vexarun now", keep), Start_End::Normal);
  EXPECT_EQ(Setting("userinfo", "where_set"), "icon_run");
}

TEST_F(StartupTest, UnsupportedSystemIsToldAndEnds) {
  ::setenv("QUELTA_OS_VERSION", "4.10;1;;0;0", 1);  // Windows 98 first edition
  // `Start` returns false and shows one message box before anything is logged.
  EXPECT_FALSE(program->Start(""));
  EXPECT_EQ(program->How_Started(), Start_End::Unsupported);
  ASSERT_EQ(program->boxes.size(), 1u);
  EXPECT_EQ(program->boxes[0].text, Msg_Text(Ctx(), msg::desc89));
  EXPECT_EQ(program->boxes[0].title, Msg_Text(Ctx(), msg::title));
  EXPECT_EQ(Log(), "");  // nothing is logged
}

TEST_F(StartupTest, NonAdministratorIsTestedTwiceAndGetsOnlyTheTip) {
  ::setenv("QUELTA_OS_VERSION", "5.1;2;Service Pack 2;2;1", 1);
  test::Install_Script(box, "privtest",
                       "echo run >> \"" + box.Path("privtest.runs") +
                           "\"\n"
                           "sed -i 's/^GROUP=.*/GROUP=users/' \"$QUELTA_WINDIR/queltafwup.ini\"\n");
  test::Simulated_Drives(box, test::kTwoDrives);
  // Start-up still succeeds; the failure only changes what the first tick shows.
  ASSERT_TRUE(program->Start(""));
  EXPECT_EQ(program->How_Started(), Start_End::Admin_Failure);
  EXPECT_TRUE(Agent().admin_failure);
  EXPECT_EQ(test::Read_File(box.Path("privtest.runs")), "run\nrun\n");
  EXPECT_EQ(Setting("LOGON", "GROUP"), "0");
  EXPECT_FALSE(program->Context().drives.present);  // no inventory, no site, no log lines
  EXPECT_EQ(Log(), "");

  program->Window()->First_Tick();
  EXPECT_EQ(program->Window()->Tray().Icon().Tip(), Msg_Text(Ctx(), msg::desc81));
  EXPECT_FALSE(program->Window()->Timer("Timer_Ran")->isActive());
  EXPECT_FALSE(program->Window()->Timer("Timer_Tray")->isActive());
}

TEST_F(StartupTest, MissingPrivtestCountsAsNoAdministrator) {
  ::setenv("QUELTA_OS_VERSION", "5.0;2;;0;1", 1);
  // With no privtest to run, start-up ends as an administrator failure.
  fs::remove(box.Install() + "privtest");
  Start_Keep keep;
  EXPECT_EQ(Start_Up(Ctx(), Agent(), program->Context().drives, "", keep), Start_End::Admin_Failure);
}

// The single-instance rule between real processes.
TEST_F(StartupTest, SecondCopyEndsSilentlyUnlessTheFirstWaitsInTheWeekState) {
  test::Simulated_Drives(box, test::kTwoDrives);
  Agent_Process first(box);
  first.Start({"auto"});
  // The second copy is started only once the first shows its tray icon, so the first surely holds
  // the instance.
  ASSERT_TRUE(Eventually([&] { return first.Tray("shown") == "1"; }, 15000));
  EXPECT_EQ(Setting("userinfo", "where_set"), "icon_run");

  Agent_Process second(box);
  second.Start({"vexarun"});
  // The second copy ends with code 0 and leaves the first running.
  EXPECT_TRUE(second.Wait_End(10000));
  EXPECT_EQ(second.Exit_Code(), 0);
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(Setting("userinfo", "where_set"), "icon_run");  // the second wrote nothing
}

TEST_F(StartupTest, NewLogonStartTakesOverFromTheWeekState) {
  test::Simulated_Drives(box, test::kTwoDrives);
  Agent_Process first(box);
  first.Start({"vexarun"});
  // The week entry runs a second after the first tick and marks the week state.
  ASSERT_TRUE(Eventually([&] { return Setting("userinfo", "week_set") == "ok"; }, 15000));
  EXPECT_EQ(first.Tray("tip"), Msg_Text(Ctx(), msg::desc203));

  Agent_Process second(box);
  second.Start({"vexarun"});
  EXPECT_TRUE(first.Wait_End(15000));  // closed as its own Exit would
  EXPECT_TRUE(second.Running());
  // The first copy's end line, then the new copy's start lines.
  EXPECT_TRUE(Eventually(
      [&] {
        std::string log = Log();
        // The start banner is searched only after the end banner, so the two must appear in that
        // order.
        size_t end = log.find("========== e n d ==========");
        return end != std::string::npos && log.find("========== start ==========", end) != std::string::npos;
      },
      15000));
}

}  // namespace
}  // namespace quelta
