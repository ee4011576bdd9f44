/*
 * Tests the agent's tray: which menu entries show for each download, administrator and language
 * state, captions taken from the message table, how tips are composed and cut, what a left click
 * opens, and how Cancel, Exit and a close request end the agent. TrayTest gives each test a main
 * window whose tray icon has the idle picture and has been added. Tests set fields on the shared
 * Agent_State, call a tray method, then check the tip, menu items, log, settings or the program's
 * counters.
 */
#include <gtest/gtest.h>

#include <set>

#include "agent/main_window.h"
#include "agent/tray.h"
#include "shell/agent_state.h"
#include "common/messages.h"
#include "common/process_utils.h"
#include "common/settings.h"
#include "platform/instance.h"
#include "tests/agent/agent_fixture.h"
#include "tests/support/fwserver_runner.h"

namespace quelta {
namespace {

// Keeps only the names marked visible, so cases compare sets and ignore hidden entries.
std::set<std::string> Shown(const std::map<std::string, bool>& visibility) {
  std::set<std::string> out;
  for (const auto& [name, shown] : visibility)
    if (shown) out.insert(name);
  return out;
}

TEST(MenuTest, VisibilityByState) {
  using S = std::set<std::string>;
  // These support entries show only for Language::Kor; each case expects them added to its English
  // set.
  const S support = {"mnu_Line4", "mnu_Line5", "mnu_Tel1", "mnu_Tel2"};
  struct Case {
    bool downloading, admin_failure;
    Language lang;
    S shown;
  };
  // While downloading, the visible set is the same whether or not admin_failure is set, as the
  // last two cases show.
  const Case cases[] = {
      {false, true, Language::Eng, {"mnu_Home", "mnu_Line", "mnu_Exit"}},
      {false,
       false,
       Language::Eng,
       {"mnu_Home", "mnu_Line", "mnu_Ins", "mnu_Line2", "mnu_Prg_Info", "mnu_Line3", "mnu_Exit"}},
      {true, false, Language::Eng, {"mnu_Prg_Info", "mnu_Line3", "mnu_Pause", "mnu_Cancel"}},
      {true, true, Language::Eng, {"mnu_Prg_Info", "mnu_Line3", "mnu_Pause", "mnu_Cancel"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(Menu_Visibility(c.downloading, c.admin_failure, c.lang)), c.shown);
    S with_support = c.shown;
    with_support.insert(support.begin(), support.end());
    EXPECT_EQ(Shown(Menu_Visibility(c.downloading, c.admin_failure, Language::Kor)), with_support);
  }
  // The map lists every entry, shown or hidden, not just the visible ones.
  EXPECT_EQ(Menu_Visibility(false, false, Language::Eng).size(), 15u);
}

class TrayTest : public test::Agent_Fixture {
 protected:
  void SetUp() override {
    Agent_Fixture::SetUp();
    window = &Window();
    window->Set_Image1(Tray_Picture::Idle);
    window->Tray_Add();
  }
  Agent_Tray& Tray() { return window->Tray(); }
  std::string Tip() { return Tray().Icon().Tip(); }
  // Counts how often the agent ended; in CancelAndExitEndTheAgent each Cancel or Exit adds one, so
  // it reaches 3.
  int Ended() const { return program->ended; }
  Main_Window* window = nullptr;
};

TEST_F(TrayTest, MenuCaptionsComeFromTheMessageTable) {
  Tray().Menu_Texts_Set();
  const std::pair<const char*, const char*> items[] = {
      {"mnu_Home", "menu1"},     {"mnu_Opt", "menu2"},    {"mnu_Ins", "menu3"},
      {"mnu_Prg_Info", "menu4"}, {"mnu_Exit", "menu8"},   {"mnu_Pause", "menu5"},
      {"mnu_Cancel", "menu6"},   {"mnu_Tel1", "menu201"}, {"mnu_Tel2", "menu202"}};
  for (auto [name, key] : items) {
    // Guards against both sides being empty, which would pass the comparison for nothing.
    ASSERT_FALSE(Msg_Text(Ctx(), Msg_Key{key}).empty()) << key;
    EXPECT_EQ(Tray().Item(name)->text().toStdString(), Msg_Text(Ctx(), Msg_Key{key})) << name;
  }
  // The menu asks for its entries' states as it opens, however the desktop opens it.
  Agent().download_phase = Download_Phase::Downloading;
  // Opening the menu makes it ask for its entries' states. Hiding it afterwards keeps it from
  // staying open.
  Tray().Menu()->popup({100, 100});
  EXPECT_FALSE(Tray().Item("mnu_Home")->isVisible());
  EXPECT_TRUE(Tray().Item("mnu_Pause")->isVisible());
  Tray().Menu()->hide();
}

TEST_F(TrayTest, TipsComposeAndAreCut) {
  // With a value the tip is title, value and message joined by spaces, cut to kTipLimit. With an
  // empty value, as next, it is the message alone.
  program->Tray_Tip_Msg(msg::desc66, "42%");
  EXPECT_EQ(Tip(),
            (Msg_Text(Ctx(), msg::title) + " 42% " + Msg_Text(Ctx(), msg::desc66)).substr(0, kTipLimit));
  program->Tray_Tip_Msg(msg::desc81, "");
  EXPECT_EQ(Tip(), Msg_Text(Ctx(), msg::desc81).substr(0, kTipLimit));
  std::string long_korean;
  // Each character is 3 UTF-8 bytes. The cut keeps whole characters only: 63 bytes alone, and 60
  // after the 2-byte "ab", rather than splitting one.
  for (int i = 0; i < 30; ++i) long_korean += "가";  // 90 bytes
  program->Tray_Tip(long_korean);
  EXPECT_EQ(Tip(), long_korean.substr(0, 63));  // 21 whole characters
  program->Tray_Tip("ab" + long_korean);
  EXPECT_EQ(Tip(), "ab" + long_korean.substr(0, 60));  // never half a character
}

TEST_F(TrayTest, TipShowsWhatAHoverWould) {
  Agent_State& a = Agent();
  a.start_argument = Start_Argument::Logon;
  // At a logon start with the week check pending, the tip invites a click (desc203).
  a.pending_tray_action = Tray_Action::Week;
  Tray().Refresh_Tip();
  EXPECT_EQ(Tip(), Msg_Text(Ctx(), msg::desc203));
  // Once the week check has run, a click opens nothing: the tip no longer invites one.
  a.pending_tray_action = Tray_Action::None;
  program->Tray_Tip(Msg_Text(Ctx(), msg::desc65));
  EXPECT_EQ(Tip(), Msg_Text(Ctx(), msg::desc65));

  a.pending_tray_action = Tray_Action::None;
  a.download_phase = Download_Phase::Downloading;
  // A negative percent shows as 0%.
  a.percent = -5;
  Tray().Refresh_Tip();
  EXPECT_EQ(Tip(),
            (Msg_Text(Ctx(), msg::title) + " 0% " + Msg_Text(Ctx(), msg::desc66)).substr(0, kTipLimit));

  Tray().Menu_Texts_Set();
  // Pause toggles: the first call sets download_pause, shows desc70 and renames the item to menu7.
  // The second clears it and restores menu5. The phase stays Downloading throughout.
  Tray().Pause();  // no percent while paused
  EXPECT_EQ(Tip(), Msg_Text(Ctx(), msg::desc70));
  EXPECT_EQ(Tray().Item("mnu_Pause")->text().toStdString(), Msg_Text(Ctx(), msg::menu7));
  EXPECT_TRUE(a.download_pause.Is_Set());
  Tray().Pause();
  EXPECT_FALSE(a.download_pause.Is_Set());
  EXPECT_EQ(Tray().Item("mnu_Pause")->text().toStdString(), Msg_Text(Ctx(), msg::menu5));
  EXPECT_EQ(a.download_phase, Download_Phase::Downloading);

  // Once downloaded and dismissed, the tip follows the pending action: Inst gives desc88, Down
  // gives desc87.
  a.download_phase = Download_Phase::Downloaded;
  a.dismissed = true;
  for (auto [action, key] : {std::pair{Tray_Action::Inst, "desc88"}, {Tray_Action::Down, "desc87"}}) {
    a.pending_tray_action = action;
    Tray().Refresh_Tip();
    EXPECT_EQ(Tip(), Msg_Text(Ctx(), Msg_Key{key})) << key;
  }
}

TEST_F(TrayTest, LeftClickOpensWhatIsPending) {
  std::vector<std::string>& opened = program->opened;
  Agent_State& a = Agent();
  // A dead address makes the week check fail with internet=False without reaching any server.
  a.site_address = test::Dead_Address();  // the week check runs against nobody
  Load_Drives();                          // and has a drive to ask about

  Tray().Left_Click();  // nothing pending: nothing happens
  EXPECT_TRUE(opened.empty());
  for (Tray_Action action : {Tray_Action::Inst, Tray_Action::Down}) {
    a.pending_tray_action = action;
    a.dismissed = true;
    // Inst and Down each open a window and clear dismissed; the Week click below leaves dismissed
    // set.
    Tray().Left_Click();
    EXPECT_FALSE(a.dismissed);
  }
  EXPECT_EQ(Log().find("internet="), std::string::npos);
  a.pending_tray_action = Tray_Action::Week;
  a.dismissed = true;
  Tray().Left_Click();  // the week check runs
  EXPECT_TRUE(a.dismissed);
  // The week check finishes in the background, so the log is polled for up to 30 s before week_set
  // is read.
  EXPECT_TRUE(test::Eventually([this] { return Log().find("internet=False") != std::string::npos; }, 30000));
  EXPECT_EQ(Setting("userinfo", "week_set"), "no");
  a.download_phase = Download_Phase::Downloading;
  // Pending is still Week, yet while downloading the click opens progress, the third entry.
  Tray().Left_Click();
  EXPECT_EQ(opened, (std::vector<std::string>{"install", "download", "progress"}));
}

TEST_F(TrayTest, CancelAndExitEndTheAgent) {
  EXPECT_TRUE(Setting_Write(Ctx(), "userinfo", "current", "installed"));
  Agent().download_stop.Clear();
  // Cancelling with nothing downloading keeps current. It still ends the agent, hides the icon,
  // sets download_stop and logs the end line.
  Tray().Cancel();  // nothing downloading: current stays
  EXPECT_EQ(Setting("userinfo", "current"), "installed");
  EXPECT_EQ(Ended(), 1);
  EXPECT_FALSE(Tray().Icon().Shown());
  EXPECT_TRUE(Agent().download_stop.Is_Set());
  EXPECT_NE(Log().find("========== e n d =========="), std::string::npos);

  Agent().download_phase = Download_Phase::Downloading;
  Agent().download_stop.Clear();
  // A transfer to the dead address gives Cancel a transfer to stop. Cancelling while downloading
  // resets current to "start".
  program->Context().download.Transfer().Execute(test::Dead_Address() + "/x", "");
  Tray().Cancel();
  EXPECT_EQ(Setting("userinfo", "current"), "start");
  EXPECT_TRUE(program->Context().download.state.stopped);  // the transfers were cancelled
  EXPECT_TRUE(program->Context().download.Transfer().Ended());
  EXPECT_TRUE(Agent().download_stop.Is_Set());

  // A running timer shows that Exit stops it.
  window->Timer("Timer_Ran")->start(60000);
  Agent().download_stop.Clear();
  Tray().Exit();
  EXPECT_FALSE(window->Timer("Timer_Ran")->isActive());
  EXPECT_TRUE(Agent().download_stop.Is_Set());
  EXPECT_EQ(Ended(), 3);
}

TEST_F(TrayTest, NoEndLineWhenTheUserIsNoAdministrator) {
  // With admin_failure set the agent still ends, but writes no end line.
  Agent().admin_failure = true;
  Tray().Exit();
  EXPECT_EQ(Ended(), 1);
  EXPECT_EQ(Log().find("e n d"), std::string::npos);
}

TEST_F(TrayTest, CloseRequestByTitleEndsTheAgent) {
  Agent().download_stop.Clear();
  // Sent from this same process, the request's wait cannot see the answer; the window
  // handles it once events run again.
  platform::Window_Close_Request(kMainWindowTitle, 100);
  EXPECT_TRUE(test::Eventually([this] { return Ended() == 1; }, 5000));
  EXPECT_FALSE(Tray().Icon().Shown());
  EXPECT_TRUE(Agent().download_stop.Is_Set());
}

}  // namespace
}  // namespace quelta
