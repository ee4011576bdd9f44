#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <filesystem>

#include "agent/main_window.h"
#include "agent/popup.h"
#include "common/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "tests/agent/agent_fixture.h"

namespace quelta {
namespace {

class PopupTest : public test::Agent_Fixture {
 protected:
  void TearDown() override {
    Msg_Show::Hooks_Of() = {};
    Agent_Fixture::TearDown();
  }
  QLabel* Message() { return Popup_Window()->findChild<QLabel*>("lbl_Msg"); }
  void Slide_In() {
    ASSERT_TRUE(test::Eventually([] { return !Popup_Window()->findChild<QTimer*>("Timer1")->isActive(); }, 10000));
  }
};

TEST_F(PopupTest, TextsOfEachKind) {
  Agent().pending_tray_action = "week";
  Popup_Show("opt1_msg1");
  EXPECT_EQ(Agent().pending_tray_action, "");  // loading clears it
  EXPECT_EQ(Agent().popup_kind, "down_start");
  EXPECT_EQ(Message()->text().toStdString(),
            Msg_Text("desc51") + "\r\n\r\n" + Msg_Text("desc52") + "\r\n" + Msg_Text("desc53"));
  EXPECT_EQ(Popup_Window()->findChild<QLabel*>("Label2")->text().toStdString(), Msg_Text("title"));
  EXPECT_EQ(Popup_Window()->windowTitle().toStdString(), Msg_Text("title"));

  Popup_Show("opt2_msg1");  // shown again: only message and kind change
  EXPECT_EQ(Agent().popup_kind, "down_end");
  EXPECT_EQ(Message()->text().toStdString(),
            Msg_Text("desc54") + "\r\n\r\n" + Msg_Text("desc55") + "\r\n" + Msg_Text("desc56"));
}

TEST_F(PopupTest, SlidesUpToTheLowerRightAboveTheTaskBar) {
  Popup_Show("opt1_msg1");
  Msg_Show* popup = Popup_Window();
  QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(popup->size(), QSize(450, 122));
  EXPECT_EQ(popup->y(), area.bottom() + 1 - 8);  // starts just below the usable screen
  Slide_In();
  EXPECT_EQ(popup->geometry().right(), area.right() - 8);
  EXPECT_EQ(popup->geometry().bottom(), area.bottom() - 8);
  EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
  // The corners are cut by the key colour, the middle is not.
  EXPECT_FALSE(popup->mask().contains(QPoint(0, 0)));
  EXPECT_FALSE(popup->mask().contains(QPoint(449, 121)));
  EXPECT_TRUE(popup->mask().contains(QPoint(225, 60)));

  std::filesystem::path shots = std::filesystem::temp_directory_path() / "quelta-screens";
  std::filesystem::create_directories(shots);
  QImage shot = popup->grab().toImage();
  EXPECT_TRUE(shot.save(QString::fromStdString((shots / "msgShow.png").string())));
  EXPECT_EQ(shot.size(), QSize(450, 122));
}

TEST_F(PopupTest, MessageSitsHigherForSpanishAndGerman) {
  for (auto [lang, top] : {std::pair{"eng", 45}, {"kor", 45}, {"deu", 42}, {"esn", 42}}) {
    Lang_Code_Set(lang);
    Popup_Show("opt1_msg1");
    EXPECT_EQ(Message()->y(), top) << lang;
    EXPECT_EQ(Message()->x(), 80);
    delete Popup_Window();
  }
}

TEST_F(PopupTest, CloseLeavesAReminder) {
  Main_Window w;  // the tray shows the reminder
  w.Set_Image1(Tray_Picture::Idle);
  w.Tray_Add();
  Msg_Show::Hooks_Of().tip_changed = [&] { w.Tray().Refresh_Tip(); };

  Popup_Show("opt2_msg1");
  Popup_Window()->Close_Clicked();
  EXPECT_EQ(Agent().pending_tray_action, "inst");
  EXPECT_TRUE(Agent().dismissed);
  EXPECT_EQ(w.Tray().Icon().Tip(), Msg_Text("desc88"));
  EXPECT_EQ(Popup_Window(), nullptr);

  Popup_Show("opt1_msg1");
  Slide_In();
  QWidget* exit = Popup_Window()->findChild<QLabel*>("ImgExit");
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), exit->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(exit, &enter);
  EXPECT_FALSE(static_cast<QLabel*>(exit)->pixmap().isNull());  // lit under the mouse
  QTest::mouseClick(exit, Qt::LeftButton);
  EXPECT_EQ(Agent().pending_tray_action, "down");
  EXPECT_EQ(w.Tray().Icon().Tip(), Msg_Text("desc87"));
}

TEST_F(PopupTest, ClickOpensTheNextWindow) {
  std::vector<std::string> opened;
  Msg_Show::Hooks_Of().open_download = [&] { opened.push_back("download"); };
  Msg_Show::Hooks_Of().open_install = [&] { opened.push_back("install"); };

  Popup_Show("opt1_msg1");
  QTest::mouseClick(Message(), Qt::LeftButton);
  EXPECT_EQ(Agent().pending_tray_action, "down");
  EXPECT_NE(Log().find("down window=click\r\n"), std::string::npos);

  Agent().saved_update = "QD-2080,QW-500";
  Agent().saved_up_seq = "1,2";
  Catalog_Write("update", "update", "QW-500");
  Catalog_Write("update", "up_seq", "2");
  EXPECT_EQ(Popup_Window(), nullptr);
  Popup_Show("opt2_msg1");
  QTest::mouseClick(Message(), Qt::LeftButton);
  EXPECT_EQ(Agent().pending_tray_action, "inst");
  EXPECT_EQ(Catalog_Read("update", "update"), "QD-2080,QW-500");  // the full list is back
  EXPECT_EQ(Catalog_Read("update", "up_seq"), "1,2");
  EXPECT_NE(Log().find("update window=click\r\n"), std::string::npos);
  EXPECT_EQ(opened, (std::vector<std::string>{"download", "install"}));
}

TEST_F(PopupTest, DraggingByTheTitleMovesIt) {
  Popup_Show("opt1_msg1");
  Slide_In();
  Msg_Show* popup = Popup_Window();
  QPoint before = popup->pos();
  QWidget* title = popup->findChild<QLabel*>("Label2");
  QTest::mousePress(title, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(title, QPoint(-35, -15));
  QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(-35, -15));
  EXPECT_EQ(popup->pos(), before + QPoint(-40, -20));

  // The message is a click target, not a handle.
  before = popup->pos();
  Msg_Show::Hooks_Of().open_download = [] {};
  QTest::mousePress(Message(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(Message(), QPoint(45, 25));
  EXPECT_EQ(popup->pos(), before);
}

}  // namespace
}  // namespace quelta
