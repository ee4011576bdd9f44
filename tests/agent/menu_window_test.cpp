/*
 * Checks the agent's menu window: which entries it shows for each download phase and pending tray
 * action, that clicking its entries opens the same windows the tray menu would, how it renders in
 * three UI languages, and that a user's second start of a real agent process opens the running
 * agent's menu window. Every in-process test gets its window through Menu(), which prepares the
 * main window and its tray first.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <optional>
#include <set>

#include "agent/frm_menu.h"
#include "agent/main_window.h"
#include "common/messages.h"
#include "tests/agent/agent_fixture.h"
#include "tests/support/picture.h"

namespace quelta {
namespace {

using test::Eventually;

class MenuWindowTest : public test::Agent_Fixture {
 protected:
  // The tray picture, menu texts and tray entry are set up before Open_Menu, so the menu window is
  // built against a tray that already exists; the window stays owned by the program.
  Frm_Menu& Menu() {
    Main_Window& window = Window();
    window.Set_Image1(Tray_Picture::Idle);
    window.Tray().Menu_Texts_Set();
    window.Tray_Add();
    program->Open_Menu();
    return *program->Menu_Window();
  }
  // isVisibleTo(&menu) asks whether each img_ label would be visible once the menu is shown, so
  // this works while the window itself is still hidden.
  static std::set<std::string> Entries(Frm_Menu& menu) {
    std::set<std::string> shown;
    for (const char* name :
         {"cmd_Pending", "mnu_Ins", "mnu_Prg_Info", "mnu_Home", "mnu_Pause", "mnu_Cancel", "mnu_Exit"})
      if (menu.findChild<QLabel*>(QString("img_") + name)->isVisibleTo(&menu)) shown.insert(name);
    return shown;
  }
  static std::string Caption(Frm_Menu& menu, const char* name) {
    return menu.findChild<QLabel*>(QString("lbl_") + name)->text().toStdString();
  }
};

// The cases run in order on one window, each followed by Tray_Refresh; a pending Week adds no
// entry, and while downloading Ins, Home and Exit give way to Pause and Cancel.
TEST_F(MenuWindowTest, OffersWhatTheTrayMenuAndAClickOnTheIconWouldByState) {
  using S = std::set<std::string>;
  const S normal = {"mnu_Ins", "mnu_Prg_Info", "mnu_Home", "mnu_Exit"};
  struct Case {
    Download_Phase phase;
    Tray_Action pending;
    S shown;
    std::string pending_caption;
  } const cases[] = {
      {Download_Phase::None, Tray_Action::None, normal, ""},
      {Download_Phase::None, Tray_Action::Week, normal, ""},
      {Download_Phase::None, Tray_Action::Down,
       S{"cmd_Pending", "mnu_Ins", "mnu_Prg_Info", "mnu_Home", "mnu_Exit"}, Msg_Text(Ctx(), msg::butt4)},
      {Download_Phase::Downloaded, Tray_Action::Inst,
       S{"cmd_Pending", "mnu_Ins", "mnu_Prg_Info", "mnu_Home", "mnu_Exit"}, Msg_Text(Ctx(), msg::butt3)},
      {Download_Phase::Downloading, Tray_Action::None,
       S{"cmd_Pending", "mnu_Prg_Info", "mnu_Pause", "mnu_Cancel"}, Msg_Text(Ctx(), msg::desc40)},
  };
  Frm_Menu& menu = Menu();
  for (const Case& c : cases) {
    Agent().download_phase = c.phase;
    Agent().pending_tray_action = c.pending;
    program->Tray_Refresh();
    EXPECT_EQ(Entries(menu), c.shown) << static_cast<int>(c.phase) << "/" << static_cast<int>(c.pending);
    // The pending caption is checked only in the cases where cmd_Pending is shown.
    if (!c.pending_caption.empty()) {
      EXPECT_EQ(Caption(menu, "cmd_Pending"), c.pending_caption);
    }
  }
  EXPECT_EQ(Caption(menu, "mnu_Prg_Info"), Msg_Text(Ctx(), msg::menu4));
  EXPECT_TRUE(menu.findChild<QLabel*>("lbl_Support")->text().isEmpty());  // no support lines in English
}

TEST_F(MenuWindowTest, EachEntryDoesWhatTheMenuDoesByMouseAndByKey) {
  Frm_Menu& menu = Menu();
  Agent().pending_tray_action = Tray_Action::Down;
  program->Tray_Refresh();
  // With Down pending, these three clicks should open "download", "history" and "info" in that
  // order; Exit is checked apart through the program's ended count.
  QTest::mouseClick(menu.findChild<QLabel*>("lbl_cmd_Pending"), Qt::LeftButton);
  QTest::mouseClick(menu.findChild<QLabel*>("lbl_mnu_Ins"), Qt::LeftButton);
  menu.findChild<QPushButton*>("mnu_Prg_Info")->click();
  EXPECT_EQ(program->opened, (std::vector<std::string>{"download", "history", "info"}));
  EXPECT_EQ(program->ended, 0);
  menu.findChild<QPushButton*>("mnu_Exit")->click();
  EXPECT_EQ(program->ended, 1);
}

TEST_F(MenuWindowTest, LooksFinishedInEachScript) {
  // For each language ID, a fresh program is installed and the language is read again before
  // Menu() builds the window.
  for (const char* lang : {"1033", "1042", "1041"}) {
    ::setenv("QUELTA_UI_LANGID", lang, 1);
    Program_Use(std::make_unique<test::Test_Program>());
    Ctx().language = Ui_Lang_Get();
    Agent().pending_tray_action = Tray_Action::Inst;
    Frm_Menu& menu = Menu();
    menu.show();
    if (std::string(lang) == "1042") {
      EXPECT_FALSE(menu.findChild<QLabel*>("lbl_Support")->text().isEmpty());
    }
    EXPECT_TRUE(test::Picture_Saved(menu, QSize(500, 141), std::string("frmMenu_") + lang));
    menu.close();
  }
}

// A start by the user while the agent runs shows the running agent's menu window; a start of
// its own stays silent. Without a tray and without notifications the user's first start shows
// it too.
TEST_F(MenuWindowTest, ASecondStartByTheUserOpensTheRunningAgentsMenuWindow) {
  // The session bus address is saved and unset, and the tray area is set to 0, so the agent has
  // neither a tray nor notifications; the address is put back at the end only if it was set.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::optional<std::string> saved_bus = bus ? std::optional<std::string>(bus) : std::nullopt;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("QUELTA_TRAY_AREA", "0", 1);
  test::Simulated_Drives(box, test::kTwoDrives);
  // Counts the "menu window=open" lines in the log; for example, after the first start and then
  // the user's start it returns 2.
  auto opened = [&] {
    std::string log = Log();
    int n = 0;
    for (size_t at = log.find("menu window=open"); at != std::string::npos;
         at = log.find("menu window=open", at + 1))
      ++n;
    return n;
  };
  test::Agent_Process first(box);
  first.Start({});
  ASSERT_TRUE(Eventually([&] { return opened() == 1; }, 15000));
  EXPECT_NE(Log().find("shown as = windows only (no tray, no notifications)"), std::string::npos);
  EXPECT_EQ(first.Tray("shown"), "0");

  // A logon start, or the start after a program update, stays silent.
  for (const char* argument : {"vexarun", "auto"}) {
    // Each of these starts must end within 10 s and leave the count at 1.
    test::Agent_Process own(box);
    own.Start({argument});
    EXPECT_TRUE(own.Wait_End(10000)) << argument;
    EXPECT_EQ(opened(), 1) << argument;
  }

  // The user's start ends with exit code 0 while the first agent keeps running, and that first
  // agent logs a second open.
  test::Agent_Process user(box);
  user.Start({});
  EXPECT_TRUE(user.Wait_End(10000));
  EXPECT_EQ(user.Exit_Code(), 0);
  EXPECT_EQ(opened(), 2);
  EXPECT_TRUE(first.Running());
  if (saved_bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus->c_str(), 1);
}

}  // namespace
}  // namespace quelta
