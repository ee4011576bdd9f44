// The install selection and the question before each drive, offscreen, clicked by name.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "common/messages.h"
#include "common/settings.h"
#include "install/frm_msg_show.h"
#include "install/frm_update_detail.h"
#include "tests/agent/agent_fixture.h"

namespace quelta {
namespace {

// Every test starts from a catalog of three downloaded models, A, B and C, in slots 1, 2 and 4,
// each ticked. A fourth, D, is not downloaded, so the update list is "A,B,C,D" and up_seq is
// "1,2,4,5".
class InstallSelectionTest : public test::Agent_Fixture {
 protected:
  void SetUp() override {
    Agent_Fixture::SetUp();
    Window();
    // One simulated drive with no disc, so the disc check on Start passes unless a test replaces
    // the drive file.
    test::Simulated_Drives(box, "[sr0]\nmodel=A\nrev=1\ndisc=0\n");
    std::string update, seq;
    for (auto [section, slot] : {std::pair{"A", "1"}, {"B", "2"}, {"C", "4"}}) {
      EXPECT_TRUE(Catalog_Write(Ctx(), section, "model", section));
      EXPECT_TRUE(Catalog_Write(Ctx(), section, "ver", "2.00"));
      EXPECT_TRUE(Catalog_Write(Ctx(), section, "download", "1"));
      // setupselect=1 makes each row start ticked.
      EXPECT_TRUE(Catalog_Write(Ctx(), section, "setupselect", "1"));
      EXPECT_TRUE(Catalog_Write(Ctx(), section, "setup", "0"));
      // Both lists grow in step, so the n-th model pairs with the n-th slot: "A,B,C" with "1,2,4".
      update += (update.empty() ? "" : ",") + std::string(section);
      seq += (seq.empty() ? "" : ",") + std::string(slot);
    }
    // D has only download=0, so the window shows no row for it.
    EXPECT_TRUE(Catalog_Write(Ctx(), "D", "download", "0"));  // not downloaded: no row
    EXPECT_TRUE(Catalog_Write(Ctx(), "update", "update", update + ",D"));
    EXPECT_TRUE(Catalog_Write(Ctx(), "update", "up_seq", seq + ",5"));
  }
  // Stops the timer and runs its tick directly, so the list is filled before the test clicks
  // anything.
  Frm_Update_Detail* Open() {
    auto* w = new Frm_Update_Detail(Ctx(), Agent(), *program);
    w->Timer1().stop();
    w->Timer1_Tick();
    return w;
  }
  // A missing child is reported with its name as a failure, and null is still returned.
  QWidget* Child(QWidget* w, const char* name) {
    QWidget* c = w->findChild<QWidget*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
};

TEST_F(InstallSelectionTest, InstallNarrowsTheListToTheTickedRows) {
  Frm_Update_Detail* w = Open();
  // Three rows: D is left out.
  EXPECT_EQ(w->List().Rows(), 3);
  // The row at index 1 is numbered 2 in its title.
  EXPECT_EQ(static_cast<QLabel*>(Child(w, "lbl_SubTitle(1)"))->text().toStdString(),
            "2. Model : B, Firmware version 2.00");
  // Clicking the title toggles the row's box, and B's setupselect is written at once.
  QTest::mouseClick(Child(w, "lbl_SubTitle(1)"), Qt::LeftButton);  // the title toggles
  EXPECT_FALSE(static_cast<QCheckBox*>(Child(w, "Check1(1)"))->isChecked());
  EXPECT_EQ(Catalog_Read(Ctx(), "B", "setupselect"), "0");
  Agent().pending_tray_action = Tray_Action::Inst;
  QTest::mouseClick(Child(w, "lbl_Start"), Qt::LeftButton);
  // Start drops unticked B with its slot 2, and D, which had no row, so "A,B,C,D" and "1,2,4,5"
  // become "A,C" and "1,4".
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "update"), "A,C");
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "up_seq"), "1,4");
  EXPECT_EQ(program->opened, std::vector<std::string>{"updating"});
  EXPECT_EQ(Agent().pending_tray_action, Tray_Action::None);
  EXPECT_FALSE(Agent().dismissed);
  EXPECT_TRUE(w->Unloading());
}

// Select-all then cancel-all leaves every row unticked. Start then only shows desc64 and leaves
// the update list as it was.
TEST_F(InstallSelectionTest, NoTickOnlySaysSoAndSelectAllThenCancelAllLeavesZero) {
  Frm_Update_Detail* w = Open();
  QTest::mouseClick(Child(w, "img_AllSelect"), Qt::LeftButton);
  QTest::mouseClick(Child(w, "lbl_AllC"), Qt::LeftButton);
  for (const char* s : {"A", "B", "C"}) EXPECT_EQ(Catalog_Read(Ctx(), s, "setupselect"), "0") << s;
  QTest::mouseClick(Child(w, "img_Start"), Qt::LeftButton);
  ASSERT_EQ(program->boxes.size(), 1u);
  EXPECT_EQ(program->boxes[0].text, Msg_Text(Ctx(), msg::desc64));
  EXPECT_TRUE(program->opened.empty());
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "update"), "A,B,C,D");
  delete w;
}

TEST_F(InstallSelectionTest, DiscInADriveRefusesAndCloseMarkDismisses) {
  Frm_Update_Detail* w = Open();
  // The drive file is replaced after the window opened, so the disc is found only when Start runs.
  test::Simulated_Drives(box, "[sr0]\nmodel=A\nrev=1\ndisc=1\n");
  QTest::mouseClick(Child(w, "lbl_Start"), Qt::LeftButton);
  ASSERT_EQ(program->boxes.size(), 1u);
  EXPECT_EQ(program->boxes[0].icon, Box_Icon::Critical);
  EXPECT_EQ(program->boxes[0].text, Msg_Text(Ctx(), msg::desc90) + "\r\n\r\n" + Msg_Text(Ctx(), msg::desc91) +
                                        "\r\n\r\n" + Msg_Text(Ctx(), msg::desc92));
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "update"), "A,B,C,D");  // not narrowed
  EXPECT_TRUE(Agent().dismissed);
  EXPECT_TRUE(program->opened.empty());

  // Reset so that the next check shows the close mark alone sets dismissed.
  Agent().dismissed = false;
  w = Open();
  QTest::mouseClick(Child(w, "img_Exit"), Qt::LeftButton);
  EXPECT_TRUE(Agent().dismissed);
}

TEST_F(InstallSelectionTest, QuestionAnswersYesNoAndTheCloseMarkMeansNo) {
  struct Case {
    const char* click;
    int answer;
  };
  // Ask returns 1 for yes and 0 for no. The image and the label of OK both answer yes, and the
  // close mark answers no, the same as lbl_NO.
  for (const Case& c : {Case{"img_OK", 1}, Case{"lbl_NO", 0}, Case{"img_Exit", 0}, Case{"lbl_OK", 1}}) {
    SCOPED_TRACE(c.click);
    // The first two numbers fill the counter "( 2 / 3 )", and the model is shown in quotes before
    // desc34.
    Frm_Msg_Show question(Ctx(), Drive_Question{2, 3, "QD-2080"});
    EXPECT_EQ(question.findChild<QLabel*>("Label1")->text().toStdString(),
              Msg_Text(Ctx(), msg::desc12) + " ... ( 2 / 3 )");
    EXPECT_EQ(question.findChild<QLabel*>("Label2")->text().toStdString(),
              "'QD-2080' " + Msg_Text(Ctx(), msg::desc34));
    EXPECT_EQ(question.findChild<QLabel*>("Label3")->text().toStdString(), Msg_Text(Ctx(), msg::desc33));
    EXPECT_EQ(question.findChild<QLabel*>("lbl_OK")->text().toStdString(), Msg_Text(Ctx(), msg::butt7));
    // Ask blocks in its own event loop, so the click is queued to run once the question is
    // waiting.
    QTimer::singleShot(0, [&] { QTest::mouseClick(question.findChild<QLabel*>(c.click), Qt::LeftButton); });
    EXPECT_EQ(question.Ask(), c.answer);
    EXPECT_FALSE(question.isVisible());
  }
}

// The question starts on the answer that installs nothing: Return there answers no; Shift+Tab
// goes to yes, whose Space answers yes.
TEST_F(InstallSelectionTest, QuestionByKeysStartsOnNo) {
  struct Case {
    std::vector<Qt::Key> keys;
    int answer;
  };
  for (const Case& c :
       {Case{{Qt::Key_Return}, 0}, Case{{Qt::Key_Backtab, Qt::Key_Space}, 1}, Case{{Qt::Key_Escape}, 0}}) {
    Frm_Msg_Show question(Ctx(), Drive_Question{1, 2, "QD-2080"});
    std::string first_focus, said;
    // Runs once Ask has shown the question. It records the first focus and the spoken description,
    // then sends each key to whatever has focus at that moment, since Backtab moves it.
    QTimer::singleShot(0, [&] {
      QWidget* focus = question.focusWidget();
      first_focus = focus ? focus->objectName().toStdString() : "";
      said = question.accessibleDescription().toStdString();
      for (Qt::Key key : c.keys)
        if (QWidget* target = question.focusWidget()) QTest::keyClick(target, key);
    });
    EXPECT_EQ(question.Ask(), c.answer) << c.keys.size();
    EXPECT_EQ(first_focus, "img_NO");
    EXPECT_NE(said.find("'QD-2080'"), std::string::npos) << said;  // read out as it comes up
  }
}

}  // namespace
}  // namespace quelta
