// The install prompt and its disc check, offscreen, with simulated drives; the test
// answers every message box.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "common/messages.h"
#include "common/settings.h"
#include "install/frm_update_start.h"
#include "platform/profile.h"
#include "tests/agent/agent_fixture.h"

namespace quelta {
namespace {

class InstallPromptTest : public test::Agent_Fixture {
 protected:
  void SetUp() override {
    Agent_Fixture::SetUp();
    Window();
  }
  void Drives(const std::string& discs) {  // "10": sr0 holds a disc, sr1 not
    std::string ini;
    for (size_t i = 0; i < discs.size(); ++i)
      ini += "[sr" + std::to_string(i) + "]\nmodel=M" + std::to_string(i) + "\nrev=1\ndisc=" + discs[i] +
             "\ntray=closed\n";
    drives_file = test::Simulated_Drives(box, ini);
  }
  std::string Tray(int i) {
    return platform::Profile_Get(drives_file, "sr" + std::to_string(i), "tray", 64).value_or("");
  }
  // A prompt with short pauses, its disc check run at once and waited for.
  Frm_Update_Start* Prompt() {
    auto* w = new Frm_Update_Start(Ctx(), Agent(), *program, Disc_Check_Timing{50, 200, 100});
    w->Timer1().stop();
    watch = w;
    QSignalSpy checked(w, &Frm_Update_Start::disc_checked);
    w->Disc_Check();
    EXPECT_TRUE(checked.wait(10000));
    return w;
  }
  std::string Info_Box(const std::string& busy) {
    return Msg_Text(Ctx(), msg::desc73) + "\r\n\r\n" + Msg_Text(Ctx(), msg::desc72_0) + " : " + busy;
  }
  std::string Error_Box() {
    return Msg_Text(Ctx(), msg::desc90) + "\r\n\r\n" + Msg_Text(Ctx(), msg::desc91) + "\r\n\r\n" +
           Msg_Text(Ctx(), msg::desc92);
  }
  std::vector<std::string> Box_Texts() {
    std::vector<std::string> texts;
    for (const auto& b : program->boxes) texts.push_back(b.text);
    return texts;
  }
  std::string drives_file;
  QPointer<Frm_Update_Start> watch;
};

TEST_F(InstallPromptTest, NoDiscReadiesTheButtonsAtOnce) {
  Drives("00");
  Frm_Update_Start* w = Prompt();
  EXPECT_TRUE(program->boxes.empty());
  EXPECT_TRUE(w->Ready());
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->findChild<QPushButton*>("cmdinstall")->isEnabled());
  EXPECT_TRUE(w->findChild<QPushButton*>("cmdinstall")->hasFocus() || !w->isActiveWindow());
  EXPECT_EQ(Tray(0), "closed");

  Agent().pending_tray_action = Tray_Action::Inst;
  QTest::mouseClick(w->findChild<QLabel*>("lbl_OK"), Qt::LeftButton);
  EXPECT_EQ(program->opened, std::vector<std::string>{"updating"});
  EXPECT_EQ(Agent().pending_tray_action, Tray_Action::None);
  EXPECT_FALSE(Agent().dismissed);
  EXPECT_FALSE(w->isVisible());
}

TEST_F(InstallPromptTest, DiscTakenOutAfterTheFirstBox) {
  Drives("10");
  program->on_box = [this](const Message_Box_Request&) { Drives("00"); };
  Frm_Update_Start* w = Prompt();
  EXPECT_EQ(Box_Texts(), std::vector<std::string>{Info_Box("/dev/sr0")});
  EXPECT_EQ(program->boxes[0].icon, Box_Icon::Information);
  EXPECT_TRUE(w->Ready());
  EXPECT_TRUE(w->findChild<QPushButton*>("cmd_detail")->isEnabled());
  EXPECT_EQ(Tray(0), "closed");  // never opened
}

TEST_F(InstallPromptTest, DiscLeftInEndsThePromptAfterTheFourthFinding) {
  Drives("11");
  std::vector<std::string> moves;  // what the trays did, as seen from outside
  QTimer poll;
  std::string last = "closed";
  auto look = [&] {
    std::string now = Tray(0) + "/" + Tray(1);
    if (now != last) moves.push_back(last = now);
  };
  QObject::connect(&poll, &QTimer::timeout, look);
  last = "closed/closed";
  poll.start(10);
  Prompt();
  poll.stop();
  look();  // the last close, which no event loop saw
  const std::string busy = "/dev/sr0, /dev/sr1";
  EXPECT_EQ(Box_Texts(),
            (std::vector<std::string>{Info_Box(busy), Info_Box(busy), Info_Box(busy), Error_Box()}));
  EXPECT_EQ(program->boxes.back().icon, Box_Icon::Critical);
  // Each tray went out and back three times, sr0 first each time.
  for (int drive : {0, 1}) {
    std::vector<std::string> own{"closed"};  // as the check found them
    for (const auto& m : moves) {
      std::string state = drive == 0 ? m.substr(0, m.find('/')) : m.substr(m.find('/') + 1);
      if (own.empty() || own.back() != state) own.push_back(state);
    }
    EXPECT_EQ(own, (std::vector<std::string>{"closed", "open", "closed", "open", "closed", "open", "closed"}))
        << drive;
  }
  ASSERT_FALSE(moves.empty());
  EXPECT_NE(moves.front(), "closed/open");
  EXPECT_TRUE(Agent().dismissed);
  EXPECT_TRUE(watch.isNull() || !watch->isVisible());
  EXPECT_TRUE(program->opened.empty());
}

// A tray the kernel keeps shut (a disc in use) is never taken for open: the user is told which
// drive, the log says so, and once the disc is out the prompt goes on.
TEST_F(InstallPromptTest, ALockedTrayIsToldAndLogged) {
  drives_file = test::Simulated_Drives(box, "[sr0]\nmodel=M0\nrev=1\ndisc=1\ntray=closed\nlock=1\n");
  program->on_box = [this](const Message_Box_Request&) {
    if (program->boxes.size() == 2) Drives("0");  // the user ejects it from the desktop
  };
  Frm_Update_Start* w = Prompt();
  const std::string locked =
      Msg_Text(Ctx(), msg::desc314) + "\r\n\r\n" + Msg_Text(Ctx(), msg::desc72_0) + " : /dev/sr0";
  EXPECT_EQ(Box_Texts(), (std::vector<std::string>{Info_Box("/dev/sr0"), locked}));
  EXPECT_EQ(Tray(0), "closed");
  EXPECT_NE(Log().find("tray = locked, a disc in use: /dev/sr0\r\n"), std::string::npos) << Log();
  EXPECT_TRUE(w->Ready());
}

// Leaving the prompt while its trays are out ends the check there: no further box, no tray
// moves, no end of the check.
TEST_F(InstallPromptTest, LeavingDuringTheCheckStopsIt) {
  Drives("1");
  auto* w = new Frm_Update_Start(Ctx(), Agent(), *program, Disc_Check_Timing{50, 3000, 100});
  w->Timer1().stop();
  QPointer<Frm_Update_Start> alive = w;
  QSignalSpy checked(w, &Frm_Update_Start::disc_checked);
  w->Disc_Check();
  ASSERT_TRUE(test::Eventually([&] { return Tray(0) == "open"; }, 5000));
  EXPECT_EQ(Box_Texts(), std::vector<std::string>{Info_Box("/dev/sr0")});
  QTest::mouseClick(w->findChild<QLabel*>("img_Exit"), Qt::LeftButton);
  EXPECT_TRUE(Agent().dismissed);
  EXPECT_FALSE(test::Eventually([&] { return program->boxes.size() > 1 || Tray(0) != "open"; }, 4000));
  EXPECT_EQ(checked.count(), 0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
}

TEST_F(InstallPromptTest, InstallRefusesADiscPutInAfterTheCheck) {
  Drives("00");
  Frm_Update_Start* w = Prompt();
  Drives("01");
  QTest::mouseClick(w->findChild<QLabel*>("img_OK"), Qt::LeftButton);
  EXPECT_EQ(Box_Texts(), std::vector<std::string>{Error_Box()});
  EXPECT_TRUE(Agent().dismissed);
  EXPECT_TRUE(program->opened.empty());
}

TEST_F(InstallPromptTest, DetailCloseAndTheSystemMenu) {
  Drives("00");
  Frm_Update_Start* w = Prompt();
  QTest::mouseClick(w->findChild<QLabel*>("lbl_Det"), Qt::LeftButton);
  EXPECT_EQ(program->opened, std::vector<std::string>{"detail"});
  EXPECT_FALSE(Agent().dismissed);

  w = Prompt();
  QTest::mouseClick(w->findChild<QLabel*>("img_Exit"), Qt::LeftButton);
  EXPECT_TRUE(Agent().dismissed);
  EXPECT_FALSE(w->isVisible());

  // Before the check has finished the window refuses to close.
  Agent().dismissed = false;
  auto* early = new Frm_Update_Start(Ctx(), Agent(), *program);
  early->Timer1().stop();
  early->show();
  EXPECT_FALSE(early->close());
  EXPECT_FALSE(Agent().dismissed);
  delete early;
}

TEST_F(InstallPromptTest, NotesFollowTheLanguageGap) {
  Drives("00");
  for (auto [lang, gap] : {std::pair{"eng", 14}, {"ita", 4}, {"fra", 8}}) {
    SCOPED_TRACE(lang);
    Ctx().Lang_Code_Set(lang);
    program->Agent_Program::Open_Install();
    Frm_Update_Start* w = program->Install_Window();
    ASSERT_NE(w, nullptr);
    auto* note4 = w->findChild<QLabel*>("Label4");
    auto* note5 = w->findChild<QLabel*>("Label5");
    EXPECT_EQ(note4->y(), Px(1560));
    EXPECT_EQ(note5->y(), note4->y() + note4->height() + gap);
    EXPECT_EQ(w->findChild<QWidget*>("Shape2")->y(), note5->y() + 2);
    EXPECT_EQ(note4->text().toStdString(), Msg_Text(Ctx(), msg::desc10_1));
    delete w;
  }
}

}  // namespace
}  // namespace quelta
