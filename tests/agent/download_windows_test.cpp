// The download window and the progress window, offscreen, driven by clicks on their
// controls found by name, against the reference server.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <filesystem>

#include "common/messages.h"
#include "common/settings.h"
#include "common/skin_window.h"
#include "discovery/list_rows.h"
#include "download/frm_down.h"
#include "download/frm_down_tmp.h"
#include "tests/agent/agent_fixture.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/picture.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

// The program with its real download windows; the rest recorded as the fixture's does.
class Window_Program : public test::Test_Program {
 public:
  // These two go back to Agent_Program's own behaviour so the real download and progress windows
  // open, while message boxes, drive questions and ending stay recorded by Test_Program.
  void Open_Download() override { Agent_Program::Open_Download(); }
  void Show_Progress() override { Agent_Program::Show_Progress(); }
};

class DownloadWindowsTest : public test::Agent_Fixture {
 protected:
  void SetUp() override {
    Agent_Fixture::SetUp();
    // Replaces the Test_Program the base SetUp made, so the overrides above are the ones in
    // effect.
    Program_Use(std::make_unique<Window_Program>());
    // The server serves the sandbox's server folder, so this file answers the probe of
    // /fwdrv/check.dat that runs when Start is clicked.
    box.Write("server/fwdrv/check.dat", "ok\n");
    Window();  // the main window and the progress window
    EXPECT_TRUE(Setting_Write(Ctx(), "userinfo", "opt", "1"));
  }
  void TearDown() override {
    // Stops the server while the program still exists, before the base TearDown destroys the
    // program.
    server.reset();
    Agent_Fixture::TearDown();
  }
  // A catalogue entry whose package (size bytes) the server holds at pkg/<section>.bin.
  void Entry(const std::string& section, int slot, size_t size, const std::string& description = "text",
             const std::string& download = "0") {
    // The package is size copies of one letter picked by slot: slot 1 gives 'b', slot 2 'c', which
    // the byte check of the progress test relies on.
    std::string content(size, static_cast<char>('a' + slot));
    box.Write("server/fwdrv/pkg/" + section + ".bin", content);
    // The version comes out as "1.0" plus the slot (slot 2 gives 1.02, as the subtitle check
    // expects), and the date and time give the package folder's name.
    for (auto [k, v] :
         std::initializer_list<std::pair<const char*, std::string>>{{"model", section},
                                                                    {"ver", "1.0" + std::to_string(slot)},
                                                                    {"folder", "pkg"},
                                                                    {"filename", section + ".bin"},
                                                                    {"filesize", std::to_string(size)},
                                                                    {"date", "20261120"},
                                                                    {"time", "103000"},
                                                                    {"eng", description},
                                                                    {"downselect", "1"},
                                                                    {"download", download},
                                                                    {"setupselect", "1"},
                                                                    {"runsetup", "0"},
                                                                    {"setup", "0"}})
      EXPECT_TRUE(Catalog_Write(Ctx(), section, k, v));
    // Appends to the comma lists, writing the first entry bare: after QD-2080 (1), QW-500 (2) and
    // QX-10 (3), update is "QD-2080,QW-500,QX-10" and up_seq "1,2,3".
    std::string update = Catalog_Read(Ctx(), "update", "update"),
                seq = Catalog_Read(Ctx(), "update", "up_seq");
    EXPECT_TRUE(Catalog_Write(Ctx(), "update", "update", update.empty() ? section : update + "," + section));
    EXPECT_TRUE(Catalog_Write(Ctx(), "update", "up_seq",
                              seq.empty() ? std::to_string(slot) : seq + "," + std::to_string(slot)));
  }
  // Tests that only look at layout skip this and never point the agent at a server.
  void Serve() {
    server = std::make_unique<test::Fw_Server>(box.Path("server"));
    ASSERT_TRUE(server->Started());
    Agent().site_address = server->Base_Url();
  }
  // Opens frmDown as the popup's click does, and lets its timer fill it.
  Frm_Down* Open() {
    program->Open_Download();
    Frm_Down* w = program->Download_Window();
    if (!w) return nullptr;
    // The timer is stopped and ticked once by hand so the list fills synchronously, without
    // waiting on the event loop.
    w->Timer1().stop();
    w->Timer1_Tick();
    // Asked again because the tick can unload the window: with no rows to show, Open returns
    // nullptr.
    return program->Download_Window();
  }
  template <typename T = QWidget>
  T* Child(QWidget* w, const QString& name) {
    // A missing child is reported by its object name, so a failing lookup says which control it
    // was.
    T* child = w->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name.toStdString();
    return child;
  }
  void Click(QWidget* w, const QString& name) { QTest::mouseClick(Child(w, name), Qt::LeftButton); }
  std::string Package(const std::string& section) {
    // Packages land under update/<section>-<date><time>/, from the catalogue's date 20261120 and
    // time 103000.
    return box.Install() + "update/" + section + "-20261120103000/" + section + ".bin";
  }
  Window_Program& Programme() { return static_cast<Window_Program&>(*program); }
  // After Start: the server was probed, the window unloaded and the batch it started ended.
  bool Batch_Over() {
    // Polls for up to 60 s until the window is gone and the download no longer holds a job; a
    // window gone but a job still running is not yet over.
    return test::Eventually([&] { return !program->Download_Window() && !program->Context().download.Job(); },
                            60000);
  }

  std::unique_ptr<test::Fw_Server> server;
};

TEST_F(DownloadWindowsTest, UntickedRowIsLeftOutOfTheBatch) {
  Entry("QD-2080", 1, 3000);
  Entry("QW-500", 2, 2000);
  Entry("QX-10", 3, 1000);
  Serve();
  Frm_Down* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->List().Rows(), 3);
  // Row index 1 is shown as "2.", and 2000 bytes as 2.0 KB (2000 / 1024 ≈ 1.95, rounded to one
  // decimal).
  EXPECT_EQ(Child<QLabel>(w, "lbl_SubTitle(1)")->text().toStdString(),
            "2. Model : QW-500, Firmware version 1.02, Size 2.0 KB");

  // Clicks at a fixed point inside the middle row's tick box; the untick reaches the catalogue's
  // downselect at once, before Start.
  QTest::mouseClick(Child<QCheckBox>(w, "Check1(1)"), Qt::LeftButton, {}, QPoint(5, 12));
  EXPECT_FALSE(Child<QCheckBox>(w, "Check1(1)")->isChecked());
  EXPECT_EQ(Catalog_Read(Ctx(), "QW-500", "downselect"), "0");
  Click(w, "lbl_Start");
  ASSERT_TRUE(Batch_Over());

  // The catalogue now lists only ticked rows, with their slots, while the agent keeps the full
  // lists as they stood before Start.
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "update"), "QD-2080,QX-10");
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "up_seq"), "1,3");
  EXPECT_EQ(Agent().saved_update, "QD-2080,QW-500,QX-10");
  EXPECT_EQ(Agent().saved_up_seq, "1,2,3");
  EXPECT_EQ(Catalog_Read(Ctx(), "QD-2080", "downselect"), "1");
  EXPECT_EQ(Catalog_Read(Ctx(), "QW-500", "downselect"), "0");
  EXPECT_TRUE(fs::exists(Package("QD-2080")));
  EXPECT_TRUE(fs::exists(Package("QX-10")));
  EXPECT_FALSE(fs::exists(Package("QW-500")));
  // Start unloads the window, and the ready popup follows once the last ticked package is logged
  // as ok.
  EXPECT_EQ(program->Download_Window(), nullptr);  // unloaded by Start
  EXPECT_FALSE(Agent().dismissed);
  EXPECT_EQ(Agent().pending_tray_action, Tray_Action::None);
  EXPECT_NE(Log().find("QX-10 download = ok\r\nUser_Process_Current = downloaded\r\n"), std::string::npos);
  ASSERT_NE(program->Popup(), nullptr);  // the ready notice
  EXPECT_EQ(Agent().popup_kind, Popup_Kind::Down_End);
}

// The download window by keys: it opens on Start; Tab goes on to the skin switch and the close
// mark, then the rows (each tick box named by its row's title line), then the buttons. Space
// on a row unticks it, and Return on Start starts the batch without the row.
TEST_F(DownloadWindowsTest, KeysAloneChooseAndStart) {
  Entry("QD-2080", 1, 3000);
  Entry("QW-500", 2, 2000);
  Serve();
  Frm_Down* w = Open();
  ASSERT_NE(w, nullptr);
  auto focus = [w] { return w->focusWidget() ? w->focusWidget()->objectName().toStdString() : ""; };
  // The window opens with focus on Start; seven Tabs go round every stop once and come back to it.
  EXPECT_EQ(focus(), "img_Start");
  std::vector<std::string> stops;
  for (int i = 0; i < 7; ++i) {
    QTest::keyClick(w->focusWidget(), Qt::Key_Tab);
    stops.push_back(focus());
  }
  EXPECT_EQ(stops, (std::vector<std::string>{"img_Skin", "img_Exit", "Check1(0)", "Check1(1)",
                                             "img_AllSelect", "img_AllCancel", "img_Start"}));
  // Each tick box is named for assistive technology by its row's title line.
  EXPECT_EQ(Child<QCheckBox>(w, "Check1(1)")->accessibleName().toStdString(),
            Child<QLabel>(w, "lbl_SubTitle(1)")->text().toStdString());
  Child<QCheckBox>(w, "Check1(1)")->setFocus();
  QTest::keyClick(w->focusWidget(), Qt::Key_Space);
  EXPECT_FALSE(Child<QCheckBox>(w, "Check1(1)")->isChecked());
  EXPECT_EQ(Catalog_Read(Ctx(), "QW-500", "downselect"), "0");
  Child<QWidget>(w, "img_Start")->setFocus();
  // Return on the focused Start does what a click does, so only QD-2080 stays in the batch.
  QTest::keyClick(w->focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(Batch_Over());
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "update"), "QD-2080");
}

TEST_F(DownloadWindowsTest, StartWithoutATickedRowOnlySaysSo) {
  Entry("QD-2080", 1, 3000);
  Entry("QW-500", 2, 2000);
  Serve();
  Frm_Down* w = Open();
  ASSERT_NE(w, nullptr);
  // Unticking all writes downselect 0 for every row at once.
  Click(w, "lbl_AllC");
  EXPECT_EQ(Catalog_Read(Ctx(), "QD-2080", "downselect"), "0");
  Click(w, "img_Start");
  // With nothing ticked, Start only shows the desc64 box: the catalogue's lists stay as they were,
  // nothing is saved and the window stays up.
  ASSERT_EQ(program->boxes.size(), 1u);
  EXPECT_EQ(program->boxes[0].text, Msg_Text(Ctx(), msg::desc64));
  EXPECT_EQ(program->boxes[0].title, Msg_Text(Ctx(), msg::title));
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "update"), "QD-2080,QW-500");  // nothing written
  EXPECT_EQ(Agent().saved_update, "");
  EXPECT_TRUE(w->isVisible());
  // Tick all writes downselect back to 1 and ticks every box again.
  Click(w, "img_AllSelect");
  EXPECT_EQ(Catalog_Read(Ctx(), "QW-500", "downselect"), "1");
  EXPECT_TRUE(Child<QCheckBox>(w, "Check1(0)")->isChecked());
}

TEST_F(DownloadWindowsTest, EmptyListNeverShowsAndTheReadyNoticeFollows) {
  // The only entry is written with download "1", which leaves no row to list: the window is never
  // shown, the phase goes straight to Downloaded and the ready popup comes up.
  Entry("QD-2080", 1, 3000, "text", "1");
  Serve();
  EXPECT_EQ(Open(), nullptr);
  EXPECT_NE(Log().find("User_Process_Current = downloaded\r\n"), std::string::npos);
  EXPECT_EQ(Agent().download_phase, Download_Phase::Downloaded);
  ASSERT_NE(program->Popup(), nullptr);
  EXPECT_EQ(Agent().popup_kind, Popup_Kind::Down_End);
  EXPECT_FALSE(Agent().dismissed);
}

TEST_F(DownloadWindowsTest, UnreachableServerAtStartKeepsTheWindow) {
  Entry("QD-2080", 1, 3000);
  // A dead address makes the probe fail: the box joins desc60 and desc61 with a blank line, the
  // log gets desc61, and the window stays open for another try.
  Agent().site_address = test::Dead_Address();
  Frm_Down* w = Open();
  ASSERT_NE(w, nullptr);
  Click(w, "lbl_Start");
  // The probe answers asynchronously, so the test waits for the box rather than checking right
  // after the click.
  ASSERT_TRUE(test::Eventually([&] { return !program->boxes.empty(); }, 60000));  // the probe's answer
  EXPECT_TRUE(w->isVisible());
  EXPECT_NE(Log().find("download error = " + Msg_Text(Ctx(), msg::desc61) + "\r\n"), std::string::npos);
  ASSERT_EQ(program->boxes.size(), 1u);
  EXPECT_EQ(program->boxes[0].text, Msg_Text(Ctx(), msg::desc60) + "\r\n\r\n" + Msg_Text(Ctx(), msg::desc61));
  EXPECT_EQ(program->boxes[0].title, Msg_Text(Ctx(), msg::title));
}

TEST_F(DownloadWindowsTest, LongDescriptionsPushTheRowsBelowDown) {
  // "$$$" separates description lines, which the label shows joined by CRLF.
  Entry("QD-2080", 1, 3000, "first$$$second$$$third");
  Entry("QW-500", 2, 2000, "one line");
  Frm_Down* w = Open();
  ASSERT_NE(w, nullptr);
  QLabel* label0 = Child<QLabel>(w, "lbl_label(0)");
  EXPECT_EQ(label0->text().toStdString(), "Description : first\r\nsecond\r\nthird");
  QLabel* one_line = Child<QLabel>(w, "lbl_label(1)");
  // Three lines of text, with 2 px of slack for rounding.
  EXPECT_GE(label0->height(), 3 * one_line->height() - 2);  // three lines
  // The next row starts 360 twips (24 pixels) below the description's last line.
  EXPECT_EQ(Child(w, "Check1(1)")->y(), label0->y() + label0->height() + 24);
  // The separator shape sits 10 twips above the next row: the label's bottom in pixels, times 15
  // for twips, plus 360, minus 10, converted back with Px.
  EXPECT_EQ(Child(w, "Shape1(1)")->y(), Px((label0->y() + label0->height()) * 15 + 360 - 10));
  // Each subtitle sits 6 px below its row's tick box.
  EXPECT_EQ(Child(w, "lbl_SubTitle(1)")->y(), Child(w, "Check1(1)")->y() + 6);
}

TEST_F(DownloadWindowsTest, ScrollingMovesByWholeRowsInsideTheBox) {
  for (int i = 1; i <= 4; ++i) Entry("M" + std::to_string(i), i, 1000, "a$$$b$$$c");
  Frm_Down* w = Open();
  ASSERT_NE(w, nullptr);
  QScrollBar* bar = Child<QScrollBar>(w, "VScroll1");
  EXPECT_TRUE(bar->isEnabled());
  // The maximum is the row count less one (4 rows give 3), so each step of the bar moves one whole
  // row.
  EXPECT_EQ(bar->maximum(), 3);
  // At value 2, rows 0 and 1 are hidden and row 2 moves to the top, its tick box at 120 twips and
  // its subtitle at 210.
  bar->setValue(2);
  EXPECT_FALSE(Child(w, "Check1(0)")->isVisible());
  EXPECT_FALSE(Child(w, "lbl_label(1)")->isVisible());
  EXPECT_TRUE(Child(w, "Check1(2)")->isVisible());
  EXPECT_TRUE(Child(w, "Check1(3)")->isVisible());
  EXPECT_EQ(Child(w, "Check1(2)")->y(), Px(120));
  EXPECT_EQ(Child(w, "lbl_SubTitle(2)")->y(), Px(210));
  // Rows are children of the box: what lies below it is cut off at its edge.
  EXPECT_EQ(Child(w, "Check1(3)")->parentWidget(), Child(w, "Picture1"));
  EXPECT_EQ(Child(w, "Picture1")->geometry(), QRect(41, 127, 544, 167));
}

TEST_F(DownloadWindowsTest, DescriptionsAreShownAsText) {
  Entry("QD-2080", 1, 3000, "<b>bold</b><img src=x>");
  Frm_Down* w = Open();
  ASSERT_NE(w, nullptr);
  QLabel* label = Child<QLabel>(w, "lbl_label(0)");
  // Plain text format keeps markup in a catalogue description from being rendered; the tags show
  // as typed.
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text().toStdString(), "Description : <b>bold</b><img src=x>");
}

TEST_F(DownloadWindowsTest, SkinSwitchAndCloseMark) {
  Entry("QD-2080", 1, 3000);
  Frm_Down* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(Child<QLabel>(w, "img_Plus")->pixmap().isNull());
  // The skin switch toggles user_skin between "def" and "plus"; the default skin leaves both
  // pictures empty.
  Click(w, "img_Skin");
  EXPECT_EQ(Setting("userinfo", "user_skin"), "def");
  EXPECT_TRUE(Child<QLabel>(w, "img_Plus")->pixmap().isNull());
  EXPECT_TRUE(Child<QLabel>(w, "img_Skin")->pixmap().isNull());
  Click(w, "img_Skin");
  EXPECT_EQ(Setting("userinfo", "user_skin"), "plus");
  EXPECT_FALSE(Child<QLabel>(w, "img_Plus")->pixmap().isNull());

  // The close mark dismisses the batch and unloads the window without touching the catalogue's
  // update list.
  Click(w, "img_Exit");
  EXPECT_TRUE(Agent().dismissed);
  EXPECT_EQ(program->Download_Window(), nullptr);
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "update"), "QD-2080");
}

TEST_F(DownloadWindowsTest, LayoutFollowsTheLanguage) {
  Entry("QD-2080", 1, 3000);
  struct Case {
    const char* lang;
    int label2_top;
    int button_point;
    int label_offset;
  };
  // Per language: Label2's top, the point size of the button captions, and how far each caption
  // sits below its button picture.
  const Case cases[] = {
      {"eng", 66, 10, 6}, {"kor", 78, 10, 6}, {"ptg", 66, 9, 7}, {"fra", 78, 9, 7}, {"jpn", 78, 10, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    Ctx().Lang_Code_Set(c.lang);
    Frm_Down* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Child(w, "Label2")->y(), c.label2_top);
    EXPECT_EQ(Child(w, "img_Start")->geometry(), QRect(455, 324, 123, 27));  // 6825,4860 in twips
    QLabel* all_s = Child<QLabel>(w, "lbl_AllS");
    EXPECT_EQ(all_s->font().pointSize(), c.button_point);
    EXPECT_EQ(all_s->y() - Child(w, "img_AllSelect")->y(), c.label_offset);
    const bool jpn = std::string(c.lang) == "jpn";
    EXPECT_EQ(Child(w, "lbl_Title")->font().families().contains("MS PGothic"), jpn);
    // Deleted so the next Open builds a fresh window laid out for the next language.
    delete w;
  }
}

// Runs fn once, from the event loop, as soon as the progress window is up.
void When_Progress_Shows(Frm_Down_Tmp* progress, std::function<void()> fn) {
  // The timer is a child of the progress window, so it goes away with the window even if the
  // window never shows.
  auto* poll = new QTimer(progress);
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, progress, [poll, progress, fn] {
    if (!progress->isVisible()) return;
    // Stopped before fn runs, so fn runs once even if it spins the event loop (a click, say) while
    // the timer is still due.
    poll->stop();
    poll->deleteLater();
    fn();
  });
  poll->start();
}

TEST_F(DownloadWindowsTest, ProgressWindowHidesAndComesBackWhileTheBatchGoesOn) {
  Entry("QD-2080", 1, 300000);
  // The server is started with a delay so the 300000-byte package is still downloading when the
  // progress window is handled.
  server = std::make_unique<test::Fw_Server>(box.Path("server"), std::vector<std::string>{"--delay", "300"});
  ASSERT_TRUE(server->Started());
  Agent().site_address = server->Base_Url();
  Frm_Down* w = Open();
  ASSERT_NE(w, nullptr);
  Frm_Down_Tmp* progress = program->Progress_Window();
  bool hidden = false, back = false;
  When_Progress_Shows(progress, [&] {
    EXPECT_EQ(progress->findChild<QLabel*>("lbl_label")->text().toStdString(), Msg_Text(Ctx(), msg::desc21));
    QTest::mouseClick(progress->findChild<QLabel*>("img_OK"), Qt::LeftButton);
    // OK only hides the window: the batch stays in the Downloading phase.
    hidden = !progress->isVisible() && Agent().download_phase == Download_Phase::Downloading;
    program->Window()->Tray().Left_Click();  // the tray shows it again during a batch
    back = progress->isVisible();
    QTest::mouseClick(progress->findChild<QLabel*>("img_Exit"), Qt::LeftButton);
  });
  Click(w, "lbl_Start");
  ASSERT_TRUE(Batch_Over());
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(back);
  EXPECT_FALSE(progress->isVisible());
  // Slot 1's package is all 'b', so a wrong or cut-short body fails here.
  EXPECT_EQ(test::Read_File(Package("QD-2080")), std::string(300000, 'b'));
  EXPECT_NE(Log().find("QD-2080 download = ok\r\nUser_Process_Current = downloaded\r\n"), std::string::npos);
  EXPECT_EQ(progress->findChild<QLabel*>("lbl_Per")->text().toStdString(), "100 %");
  EXPECT_EQ(progress->findChild<QLabel*>("Pic_PicPrg")->width(), Frm_Down_Tmp::kBarFullWidth);
  // 300000 bytes are shown as 293.0 KB (300000 / 1024 ≈ 292.97).
  EXPECT_EQ(progress->findChild<QLabel*>("lbl_downPro")->text().toStdString(),
            Msg_Text(Ctx(), msg::desc23) + " ( 1 / 1 => 293.0 KB )");
}

TEST_F(DownloadWindowsTest, TrayCancelStopsTheBatch) {
  Entry("QD-2080", 1, 300000);
  Entry("QW-500", 2, 1000);
  server = std::make_unique<test::Fw_Server>(box.Path("server"), std::vector<std::string>{"--delay", "300"});
  ASSERT_TRUE(server->Started());
  Agent().site_address = server->Base_Url();
  Frm_Down* w = Open();
  ASSERT_NE(w, nullptr);
  // Cancelling from the tray ends the program once, resets the current setting to "start", writes
  // no downloaded line and never fetches the second package.
  When_Progress_Shows(program->Progress_Window(), [&] { program->Window()->Tray().Cancel(); });
  Click(w, "lbl_Start");
  ASSERT_TRUE(Batch_Over());
  EXPECT_EQ(program->ended, 1);
  EXPECT_EQ(Setting("userinfo", "current"), "start");
  EXPECT_EQ(Log().find("User_Process_Current = downloaded"), std::string::npos);
  EXPECT_FALSE(fs::exists(Package("QW-500")));
}

// Pictures of both windows as a user sees them, under three languages, for a person to look at.
TEST_F(DownloadWindowsTest, RendersBothWindowsToPictures) {
  Entry("QD-2080", 1, 2400000, "Improves reading of dual-layer discs.$$$Fixes a rare tray jam.");
  Entry("QW-500", 2, 1800000, "Faster writing of CD-R media.");
  Entry("QX-10", 3, 900000, "Stability fixes.");
  for (const char* lang : {"eng", "kor", "jpn"}) {
    SCOPED_TRACE(lang);
    Ctx().Lang_Code_Set(lang);
    // Each language's description is copied from the English one, so every window in the pictures
    // has description text.
    for (const auto& section : {"QD-2080", "QW-500", "QX-10"})
      EXPECT_TRUE(Catalog_Write(Ctx(), section, lang, Catalog_Read(Ctx(), section, "eng")));
    Frm_Down* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(test::Picture_Saved(*w, QSize(627, 383), "frmDown_" + std::string(lang)));
    delete w;

    // Built directly and filled with fixed texts and a 42 % bar, so its picture does not depend on
    // a download in progress.
    Frm_Down_Tmp progress(Ctx(), Agent(), *program);
    progress.Label_Set(Msg_Text(Ctx(), msg::desc21));
    progress.Title_Set(Msg_Text(Ctx(), msg::desc1) + " : QD-2080, " + Msg_Text(Ctx(), msg::desc69) + " 1.05");
    progress.Down_Pro_Set(Msg_Text(Ctx(), msg::desc23) + " ( 1 / 3 => 2.29 MB )");
    progress.Close_Caption_Set(Msg_Text(Ctx(), msg::butt6));
    progress.Percent_Set("42 %");
    progress.Down_Size_Set("2.0 MB / 4.86 MB");
    progress.Progress_Set(42, 100);
    progress.Bar_Visible_Set(true);
    EXPECT_TRUE(test::Picture_Saved(progress, QSize(500, 327), "frmDownTmp_" + std::string(lang)));
  }
}

TEST(ListRowsTest, TitleLinesByWindowAndLanguage) {
  test::Sandbox box;
  ASSERT_TRUE(test::Install_Product(box));
  box.Ctx().System_Folders_Get();
  Install_Folder_Load(box.Ctx());
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "QD-2080", "model", "QD-2080"));
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "QD-2080", "ver", "1.05"));
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "QD-2080", "filesize", "1536"));
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "QD-2080", "ita", "uno$$$due"));
  box.Ctx().Lang_Code_Set("ita");
  Row_Texts down = List_Row_Texts(box.Ctx(), "QD-2080", 0, List_Window::Down);
  Row_Texts detail = List_Row_Texts(box.Ctx(), "QD-2080", 1, List_Window::Detail);
  const std::string version = Msg_Text(box.Ctx(), msg::desc50) + " 1.05";
  // The download window's title line carries the size (1536 bytes give 1.5 KB) and numbers from
  // index 0 as "1.".
  EXPECT_EQ(down.subtitle, "1. " + Msg_Text(box.Ctx(), msg::desc1) + " : QD-2080, " + version + ", " +
                               Msg_Text(box.Ctx(), msg::desc27) + " 1.5 KB");
  // The detail window's title line stops after the version, and its description splits on "$$$"
  // like the download window's.
  EXPECT_EQ(detail.subtitle, "2. " + Msg_Text(box.Ctx(), msg::desc1) + " : QD-2080, " + version);  // no size
  EXPECT_EQ(detail.label, Msg_Text(box.Ctx(), msg::desc75) + " : uno\r\ndue");
  box.Ctx().Lang_Code_Set("eng");
  // In English the same detail line reads with the English labels.
  EXPECT_EQ(List_Row_Texts(box.Ctx(), "QD-2080", 0, List_Window::Detail).subtitle,
            "1. Model : QD-2080, Firmware version 1.05");
}

}  // namespace
}  // namespace quelta
