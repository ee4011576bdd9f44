// The install summary offscreen: what the scan makes of the run's flags, how the labels
// show it, the power-off question and the closing steps, clicked by name.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <filesystem>

#include "agent/window_texts.h"
#include "common/messages.h"
#include "common/settings.h"
#include "install/frm_update_end.h"
#include "tests/agent/agent_fixture.h"
#include "tests/support/picture.h"

namespace quelta {
namespace {

// One model's run flags. In the cases, runsetup "1" means run, "0" means declined and "" means not
// run.
struct Item {
  std::string model, runsetup, result, reboot;
};

class InstallSummaryTest : public test::Agent_Fixture {
 protected:
  void SetUp() override {
    Agent_Fixture::SetUp();
    Window();
  }
  // Writes each model's flags and replaces the update list with these models in order. The version
  // varies with the list's length: the first model gets "1.00", and the second, written after "A",
  // gets "1.01".
  void Items(const std::vector<Item>& items) {
    std::string update;
    for (const Item& i : items) {
      EXPECT_TRUE(Catalog_Write(Ctx(), i.model, "runsetup", i.runsetup));
      EXPECT_TRUE(Catalog_Write(Ctx(), i.model, "setupresult", i.result));
      EXPECT_TRUE(Catalog_Write(Ctx(), i.model, "reboot", i.reboot));
      EXPECT_TRUE(Catalog_Write(Ctx(), i.model, "ver", "1.0" + std::to_string(update.size() % 10)));
      update += (update.empty() ? "" : ",") + i.model;
    }
    EXPECT_TRUE(Catalog_Write(Ctx(), "update", "update", update));
  }
  // The window as the installer run opens it, shown by its timer's tick.
  Frm_Update_End* Open(int run_count) {
    // The window is found among the top-level widgets. Its timer is stopped and Show_Summary is
    // called directly instead of waiting for the tick.
    program->Agent_Program::Open_Summary(run_count);
    auto* w = QApplication::topLevelWidgets().isEmpty() ? nullptr : Find();
    EXPECT_NE(w, nullptr);
    w->Timer1().stop();
    w->Show_Summary();
    return w;
  }
  // Returns the first top-level summary window, or null when none is open.
  static Frm_Update_End* Find() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* end = qobject_cast<Frm_Update_End*>(w)) return end;
    return nullptr;
  }
  static QLabel* Label(QWidget* w, const char* name) { return w->findChild<QLabel*>(name); }
  // Label colours are checked through the palette's WindowText role.
  static QColor Colour(QLabel* l) { return l->palette().color(QPalette::WindowText); }
};

TEST_F(InstallSummaryTest, ScanOfTheRunFlags) {
  struct Case {
    const char* what;
    std::vector<Item> items;
    int not_installed;
    bool failure, success, restart;
    std::string failed;
  } cases[] = {
      {"all declined",
       {{"A", "0", "", "1"}, {"B", "0", "", ""}, {"C", "0", "", ""}},
       3,
       false,
       false,
       false,
       ""},
      {"one NG", {{"M1", "1", "NG", ""}}, 0, true, false, false, "M1"},
      {"names contained in the list once",
       {{"M10N", "1", "ng", ""}, {"M10", "1", "NG", ""}, {"X", "1", "NG", ""}},
       0,
       true,
       false,
       false,
       "M10N, X"},
      {"OK then NG wanting a restart",
       {{"A", "1", "OK", "0"}, {"B", "1", "NG", "1"}},
       0,
       true,
       true,
       true,
       "B"},
      {"NG wanting a restart then OK",
       {{"A", "1", "NG", "1"}, {"B", "1", "ok", "0"}},
       0,
       true,
       true,
       false,
       "A"},
      {"OK wanting a restart", {{"A", "1", "OK", "1"}, {"B", "0", "", ""}}, 1, false, true, true, ""},
      {"a missing package keeps runsetup empty", {{"A", "", "", "1"}}, 0, false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Items(c.items);
    const Install_Summary s = Install_Summary_Scan(Ctx());
    EXPECT_EQ(s.not_installed, c.not_installed);
    EXPECT_EQ(s.not_installed_lines.size(), static_cast<size_t>(c.not_installed));
    EXPECT_EQ(s.any_failure, c.failure);
    EXPECT_EQ(s.any_success, c.success);
    EXPECT_EQ(s.restart_wanted, c.restart);
    // In every case here, the question is due exactly when restart_wanted is true.
    EXPECT_EQ(Restart_Question_Due(s), c.restart);
    EXPECT_EQ(s.failed_models, c.failed);
  }
  Items({{"QD-2080", "0", "", ""}});
  // The spaces around the version are gone in the not-installed line.
  EXPECT_TRUE(Catalog_Write(Ctx(), "QD-2080", "ver", " 1.05 "));
  EXPECT_EQ(Install_Summary_Scan(Ctx()).not_installed_lines,
            std::vector<std::string>{Msg_Text(Ctx(), msg::desc1) + " : QD-2080, " +
                                     Msg_Text(Ctx(), msg::desc50) + " : 1.05"});
}

TEST_F(InstallSummaryTest, LabelsShowSuccessFailureAndWhatWasNotInstalled) {
  // Nothing was run: no scan, the success texts in blue.
  Items({{"A", "1", "NG", ""}});
  Frm_Update_End* w = Open(0);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(Label(w, "Label1")->isVisible());
  EXPECT_EQ(Label(w, "Label1")->text().toStdString(), Msg_Text(Ctx(), msg::desc14));
  EXPECT_EQ(Label(w, "Label2")->text().toStdString(), Msg_Text(Ctx(), msg::desc15));
  EXPECT_EQ(Colour(Label(w, "Label2")), QColor(0, 0, 255));
  EXPECT_FALSE(w->findChild<QListWidget*>("List1")->isVisible());
  delete w;

  // Declined drives are listed instead.
  Items({{"A", "0", "", ""}, {"B", "0", "", ""}, {"C", "0", "", ""}});
  w = Open(3);
  EXPECT_FALSE(Label(w, "Label1")->isVisible());
  EXPECT_FALSE(Label(w, "Label2")->isVisible());
  EXPECT_TRUE(Label(w, "Label3")->isVisible());
  EXPECT_EQ(Label(w, "Label3")->text().toStdString(), Msg_Text(Ctx(), msg::desc71));
  EXPECT_EQ(w->findChild<QListWidget*>("List1")->count(), 3);
  delete w;

  // A failure in red naming the model; the extra line only under kor.
  for (const char* lang : {"eng", "kor"}) {
    SCOPED_TRACE(lang);
    Ctx().Lang_Code_Set(lang);
    // The markup in the second model name must reach the label unchanged as plain text.
    Items({{"QD-4120", "1", "NG", ""}, {"<b>X</b>", "1", "NG", ""}});
    w = Open(2);
    EXPECT_FALSE(Label(w, "Label1")->isVisible());
    const std::string text = Label(w, "Label2")->text().toStdString();
    EXPECT_EQ(text, Msg_Text(Ctx(), msg::desc58) + "\n\n" + Msg_Text(Ctx(), msg::desc202) + "\n\n( " +
                        Msg_Text(Ctx(), msg::desc1) + " = QD-4120, <b>X</b> )");
    EXPECT_EQ(Label(w, "Label2")->textFormat(), Qt::PlainText);  // a model name is no markup
    EXPECT_EQ(Colour(Label(w, "Label2")), QColor(255, 0, 0));
    EXPECT_EQ(Label(w, "Label4")->isVisible(), std::string(lang) == "kor");
    if (std::string(lang) == "kor") {
      EXPECT_EQ(Label(w, "Label4")->text().toStdString(), Msg_Text(Ctx(), msg::desc201));
    }
    delete w;
  }
}

TEST_F(InstallSummaryTest, OkAsksToPowerOffOnlyWhenWantedAndAlwaysEnds) {
  const std::string marks = box.Path("shutdown.txt");
  ::setenv("QUELTA_SHUTDOWN_COMMAND", ("sh -c 'echo poweroff >> " + marks + "'").c_str(), 1);
  struct Case {
    const char* what;
    std::vector<Item> items;
    const char* click;  // how the user closes the window
    std::vector<Box_Answer> answers;
    size_t questions;
    bool powers_off;
  } cases[] = {
      {"restart wanted, Yes", {{"A", "1", "OK", "1"}}, "img_OK", {Box_Answer::Yes}, 1, true},
      {"restart wanted, No", {{"A", "1", "OK", "1"}}, "lbl_OK", {Box_Answer::No}, 1, false},
      {"restart after a failure only",
       {{"A", "1", "NG", "1"}, {"B", "1", "OK", ""}},
       "img_Exit",
       {},
       0,
       false},
      {"closed by the window manager", {{"A", "1", "OK", "1"}}, "", {Box_Answer::Yes}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the marks and clearing boxes, answers and the end count makes each case's checks
    // its own.
    std::filesystem::remove(marks);
    program->boxes.clear();
    program->answers = c.answers;
    program->ended = 0;
    Items(c.items);
    // Both values are set so the test can see them reset when the window ends.
    EXPECT_TRUE(Setting_Write(Ctx(), setting::userinfo_current, "installed"));
    Agent().download_phase = Download_Phase::Downloaded;
    Frm_Update_End* w = Open(static_cast<int>(c.items.size()));
    // An empty click name closes the window directly, as a window manager would.
    if (*c.click)
      QTest::mouseClick(w->findChild<QWidget*>(c.click), Qt::LeftButton);
    else
      w->close();
    // The question comes up only when a restart is wanted after a success; a failed model wanting
    // one asks nothing.
    ASSERT_EQ(program->boxes.size(), c.questions);
    if (c.questions) {
      EXPECT_EQ(program->boxes[0].text,
                Msg_Text(Ctx(), msg::desc77) + "\r\n\r\n" + Msg_Text(Ctx(), msg::desc78));
      EXPECT_EQ(program->boxes[0].buttons, Box_Buttons::Yes_No);
      EXPECT_EQ(program->boxes[0].icon, Box_Icon::Question);
    }
    if (c.powers_off) {
      // The command runs on its own, so the file is polled for up to ten seconds.
      EXPECT_TRUE(test::Eventually([&] { return test::Read_File(marks) == "poweroff\n"; }, 10000));
    } else {
      EXPECT_FALSE(std::filesystem::exists(marks));
    }
    // The run ends once, whichever way the window was closed.
    EXPECT_EQ(program->ended, 1);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(Setting("userinfo", "current"), "");
    EXPECT_EQ(Agent().download_phase, Download_Phase::None);
    // Flushes the deferred deletion so that no summary window is left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Find(), nullptr);
  }
  EXPECT_EQ(test::Read_File(marks), "poweroff\n");  // once, not again when the window went
}

}  // namespace
}  // namespace quelta

namespace quelta {
namespace {

// Pictures of the summary as a user sees it, for a person to look at.
TEST_F(InstallSummaryTest, RendersTheSummaryToPictures) {
  struct Shot {
    const char* name;
    const char* lang;
    std::vector<Item> items;
  } shots_wanted[] = {
      {"success", "eng", {{"QD-2080", "1", "OK", "1"}}},
      {"failure", "eng", {{"QD-2080", "1", "OK", "1"}, {"QD-4120", "1", "NG", ""}}},
      {"failure", "kor", {{"QD-2080", "1", "OK", "1"}, {"QD-4120", "1", "NG", ""}}},
      {"not_installed", "eng", {{"QD-2080", "0", "", ""}, {"QW-500", "0", "", ""}}},
      {"success", "jpn", {{"QD-2080", "1", "OK", "1"}}},
  };
  // Each shot sets its language and models, opens the window, saves the picture and deletes the
  // window before the next shot.
  for (const Shot& s : shots_wanted) {
    Ctx().Lang_Code_Set(s.lang);
    Items(s.items);
    Frm_Update_End* w = Open(static_cast<int>(s.items.size()));
    // The picture name joins the shot name and the language, for example
    // "frmUpdate_End_failure_kor".
    EXPECT_TRUE(
        test::Picture_Saved(*w, QSize(627, 383), "frmUpdate_End_" + std::string(s.name) + "_" + s.lang));
    delete w;
  }
}

}  // namespace
}  // namespace quelta
