/*
 * Drives the agent's popup through Popup_Show and checks what each kind of popup shows and does.
 * The tests cover its message texts, its slide into the lower right corner of the usable screen
 * and its cut corners. They also cover the message's placement per language, and what closing,
 * clicking, keys and dragging leave in the agent state, the tray tip and the list of opened
 * windows. Every child widget is looked up by object name, so renaming one in the popup breaks
 * these lookups.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <filesystem>

#include "agent/main_window.h"
#include "agent/popup.h"
#include "shell/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "tests/agent/agent_fixture.h"
#include "tests/support/picture.h"

namespace quelta {
namespace {

class PopupTest : public test::Agent_Fixture {
 protected:
  // Call only while a popup exists: Popup() is null after a close, as CloseLeavesAReminder checks.
  QLabel* Message() { return program->Popup()->findChild<QLabel*>("lbl_Msg"); }
  // The popup's Timer1 stopping is taken as the end of the slide; this waits up to 10000 ms for
  // it.
  void Slide_In() {
    ASSERT_TRUE(test::Eventually(
        [this] { return !program->Popup()->findChild<QTimer*>("Timer1")->isActive(); }, 10000));
  }
};

TEST_F(PopupTest, TextsOfEachKind) {
  Agent().pending_tray_action = Tray_Action::Week;
  program->Popup_Show(Popup_Kind::Down_Start);
  EXPECT_EQ(Agent().pending_tray_action, Tray_Action::None);  // loading clears it
  EXPECT_EQ(Agent().popup_kind, Popup_Kind::Down_Start);
  // The Down_Start message is three texts, with a blank line after the first and a single break
  // before the last.
  EXPECT_EQ(Message()->text().toStdString(), Msg_Text(Ctx(), msg::desc51) + "\r\n\r\n" +
                                                 Msg_Text(Ctx(), msg::desc52) + "\r\n" +
                                                 Msg_Text(Ctx(), msg::desc53));
  EXPECT_EQ(program->Popup()->findChild<QLabel*>("Label2")->text().toStdString(),
            Msg_Text(Ctx(), msg::title));
  EXPECT_EQ(program->Popup()->windowTitle().toStdString(), Msg_Text(Ctx(), msg::title));

  program->Popup_Show(Popup_Kind::Down_End);  // shown again: only message and kind change
  EXPECT_EQ(Agent().popup_kind, Popup_Kind::Down_End);
  EXPECT_EQ(Message()->text().toStdString(), Msg_Text(Ctx(), msg::desc54) + "\r\n\r\n" +
                                                 Msg_Text(Ctx(), msg::desc55) + "\r\n" +
                                                 Msg_Text(Ctx(), msg::desc56));

  // Without a notification area the popup does not point to an icon nobody sees.
  Agent().no_tray = true;
  // With no notification area the third line, desc53, is dropped and only two texts remain.
  program->Popup_Show(Popup_Kind::Down_Start);
  EXPECT_EQ(Message()->text().toStdString(),
            Msg_Text(Ctx(), msg::desc51) + "\r\n\r\n" + Msg_Text(Ctx(), msg::desc52));
}

TEST_F(PopupTest, SlidesUpToTheLowerRightAboveTheTaskBar) {
  program->Popup_Show(Popup_Kind::Down_Start);
  Msg_Show* popup = program->Popup();
  QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(popup->size(), QSize(450, 122));
  // For example, with the usable area's bottom row at 799, the popup's top starts at y 792.
  EXPECT_EQ(popup->y(), area.bottom() + 1 - 8);  // starts just below the usable screen
  Slide_In();
  // Once in place, both the right and bottom edges sit 8 pixels inside the usable area.
  EXPECT_EQ(popup->geometry().right(), area.right() - 8);
  EXPECT_EQ(popup->geometry().bottom(), area.bottom() - 8);
  EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
  // The corners are cut by the key colour, the middle is not.
  EXPECT_FALSE(popup->mask().contains(QPoint(0, 0)));
  EXPECT_FALSE(popup->mask().contains(QPoint(449, 121)));
  EXPECT_TRUE(popup->mask().contains(QPoint(225, 60)));

  // Stores a picture named msgShow, of the popup's 450 x 122 size.
  EXPECT_TRUE(test::Picture_Saved(*popup, QSize(450, 122), "msgShow"));
}

TEST_F(PopupTest, MessageSitsHigherForSpanishAndGerman) {
  // Each pair gives a language and the message's expected top: 45 for eng and kor, 3 pixels higher
  // at 42 for deu and esn.
  for (auto [lang, top] : {std::pair{"eng", 45}, {"kor", 45}, {"deu", 42}, {"esn", 42}}) {
    Ctx().Lang_Code_Set(lang);
    program->Popup_Show(Popup_Kind::Down_Start);
    EXPECT_EQ(Message()->y(), top) << lang;
    EXPECT_EQ(Message()->x(), 80);
    // Deleting the popup lets each round's Popup_Show start from a new popup in the language just
    // set.
    delete program->Popup();
  }
}

TEST_F(PopupTest, CloseLeavesAReminder) {
  Main_Window& w = Window();  // the tray shows the reminder
  w.Set_Image1(Tray_Picture::Idle);
  // The icon must be added first so that the tray tip set on close can be read back.
  w.Tray_Add();

  program->Popup_Show(Popup_Kind::Down_End);
  // Closing a Down_End popup puts the action off to Install, marks it dismissed, sets the tip to
  // desc88 and removes the popup.
  program->Popup()->Close_Clicked();
  EXPECT_EQ(Agent().pending_tray_action, Tray_Action::Inst);
  EXPECT_TRUE(Agent().dismissed);
  EXPECT_EQ(w.Tray().Icon().Tip(), Msg_Text(Ctx(), msg::desc88));
  EXPECT_EQ(program->Popup(), nullptr);

  program->Popup_Show(Popup_Kind::Down_Start);
  Slide_In();
  QWidget* exit = program->Popup()->findChild<QLabel*>("ImgExit");
  // The enter event is sent straight to the close mark, so its lit picture loads without a real
  // mouse.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), exit->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(exit, &enter);
  EXPECT_FALSE(static_cast<QLabel*>(exit)->pixmap().isNull());  // lit under the mouse
  QTest::mouseClick(exit, Qt::LeftButton);
  // Closing a Down_Start popup puts the action off to Down instead, with tip desc87.
  EXPECT_EQ(Agent().pending_tray_action, Tray_Action::Down);
  EXPECT_EQ(w.Tray().Icon().Tip(), Msg_Text(Ctx(), msg::desc87));
}

TEST_F(PopupTest, ClickOpensTheNextWindow) {
  program->Popup_Show(Popup_Kind::Down_Start);
  QTest::mouseClick(Message(), Qt::LeftButton);
  EXPECT_EQ(Agent().pending_tray_action, Tray_Action::Down);
  EXPECT_NE(Log().find("down window=click\r\n"), std::string::npos);

  // The saved lists differ from the catalogue's, so the click on the Down_End message is seen
  // writing the saved values back.
  Agent().saved_update = "QD-2080,QW-500";
  Agent().saved_up_seq = "1,2";
  EXPECT_TRUE(Catalog_Write(Ctx(), "update", "update", "QW-500"));
  EXPECT_TRUE(Catalog_Write(Ctx(), "update", "up_seq", "2"));
  EXPECT_EQ(program->Popup(), nullptr);
  program->Popup_Show(Popup_Kind::Down_End);
  QTest::mouseClick(Message(), Qt::LeftButton);
  EXPECT_EQ(Agent().pending_tray_action, Tray_Action::Inst);
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "update"), "QD-2080,QW-500");  // the full list is back
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "up_seq"), "1,2");
  EXPECT_NE(Log().find("update window=click\r\n"), std::string::npos);
  // opened lists the windows in the order the clicks opened them.
  EXPECT_EQ(program->opened, (std::vector<std::string>{"download", "install"}));
}

// From the keyboard: the message holds the popup's focus, Return on it does what a click does,
// and Escape acts as the close mark.
TEST_F(PopupTest, KeysOpenOrDismiss) {
  program->Popup_Show(Popup_Kind::Down_Start);
  // Asserted because the key clicks below are sent to the message.
  ASSERT_EQ(program->Popup()->focusWidget(), Message());
  QTest::keyClick(Message(), Qt::Key_Return);
  EXPECT_EQ(program->opened, (std::vector<std::string>{"download"}));
  program->Popup_Show(Popup_Kind::Down_Start);
  QTest::keyClick(Message(), Qt::Key_Escape);
  EXPECT_TRUE(Agent().dismissed);
  // Escape opens nothing, so only the first download window is listed.
  EXPECT_EQ(program->opened.size(), 1u);
}

TEST_F(PopupTest, DraggingByTheTitleMovesIt) {
  program->Popup_Show(Popup_Kind::Down_Start);
  Slide_In();
  Msg_Show* popup = program->Popup();
  QPoint before = popup->pos();
  QWidget* title = popup->findChild<QLabel*>("Label2");
  // Pressing at (5,5) and moving to (-35,-15) is a move of (-40,-20), which the popup's position
  // must follow.
  QTest::mousePress(title, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(title, QPoint(-35, -15));
  QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(-35, -15));
  EXPECT_EQ(popup->pos(), before + QPoint(-40, -20));

  // The message is a click target, not a handle.
  before = popup->pos();
  QTest::mousePress(Message(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(Message(), QPoint(45, 25));
  EXPECT_EQ(popup->pos(), before);
}

}  // namespace
}  // namespace quelta
