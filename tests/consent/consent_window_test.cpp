// The consent dialog in this process, offscreen: its start-up, the answers clicked by name,
// the option marks, the notice, the language rules and pictures of the window.
#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <filesystem>

#include "common/messages.h"
#include "common/settings.h"
#include "common/skin_pictures.h"
#include "tests/consent/consent_fixture.h"
#include "tests/support/picture.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

// Counts the times a widget is shown.
class Show_Counter : public QObject {
 public:
  // The filter sees every event sent to the widget from construction on, so only shows after this
  // point are counted.
  explicit Show_Counter(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) ++shown;
    // Returning false passes each event on to the widget untouched; the counter only watches.
    return false;
  }
  int shown = 0;
};

// Each test starts from the fixture's installed product, with a fake corvell in install/ and the
// UI language id 1033.
class ConsentWindowTest : public test::Consent_Fixture {
 protected:
  // Start-up in the language, then Timer1's tick; the window.
  Consent_Window* Open(const char* langid = "1033") {
    ::setenv("QUELTA_UI_LANGID", langid, 1);
    // Assigning a new program replaces any earlier one, so every Open in a loop starts from a
    // fresh Start.
    program = std::make_unique<test::Test_Consent>();
    EXPECT_TRUE(program->Start());
    Consent_Window* w = program->Window();
    // Without a window there is nothing to check; the caller's ASSERT_NE on the result stops the
    // test.
    if (!w) return nullptr;
    EXPECT_TRUE(w->Timer1().isActive());
    // Calling Notice_Show directly does the work of Timer1's tick at once, so the test need not
    // wait for the timer.
    w->Notice_Show();
    return w;
  }
  static void Click(QWidget* w, const char* name) {
    // The control is looked up by object name, and the test fails here if the name is missing.
    QWidget* control = w->findChild<QWidget*>(name);
    ASSERT_NE(control, nullptr) << name;
    // Anything that is not a QAbstractButton gets a real left click at (3, 3), just inside its
    // top-left corner.
    if (auto* button = qobject_cast<QAbstractButton*>(control))
      button->click();  // out of sight: the keyboard's target
    else
      QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(3, 3));
  }
  // This returns a null image when the label shows no picture, which the hover checks rely on.
  static QImage Picture(QWidget* w, const char* name) {
    return w->findChild<QLabel*>(name)->pixmap().toImage();
  }

  std::unique_ptr<test::Test_Consent> program;
};

// Each case writes "x" and "1" to the two settings first, so the reads afterwards prove the dialog
// wrote both. A close after choosing the first answer still records "0", as the fourth case shows.
TEST_F(ConsentWindowTest, EachWayOfAnsweringRecordsItAndStartsTheAgent) {
  struct Case {
    const char* what;
    std::vector<const char*> clicks;
    const char* answer_by;
    const char* info_ok;
  } cases[] = {
      {"OK untouched", {}, "Image2", "1"},
      {"second, then the first again", {"Label4", "Label3"}, "Label2", "1"},
      {"second by its mark, the hidden OK", {"Image7"}, "cmd_Yes", "0"},
      {"close mark after choosing the first", {"Image6"}, "img_Exit", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the agent's record stops Agent_Runs from seeing a run left by the previous case.
    fs::remove(box.Path("install/corvell.ran"));
    EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_info_ok, "x"));
    EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_serverput, "1"));
    Consent_Window* w = Open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    for (const char* name : c.clicks) Click(w, name);
    Click(w, c.answer_by);
    EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_info_ok), c.info_ok);
    EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_serverput), "0");
    // Whatever the way of answering, the program ends exactly once, with code 0.
    EXPECT_EQ(program->ends, std::vector<int>{0});
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(Agent_Runs(), Agent_Line());  // no arguments, in the install folder
  }
}

TEST_F(ConsentWindowTest, OptionMarksFollowEveryClick) {
  Consent_Window* w = Open();
  ASSERT_NE(w, nullptr);
  // Image3 and Image1 serve as the reference "chosen" and "not chosen" pictures for the option
  // marks.
  const QImage on = Picture(w, "Image3"), off = Picture(w, "Image1");
  ASSERT_FALSE(on.isNull());
  ASSERT_NE(on, off);
  EXPECT_EQ(Picture(w, "Image6"), on);  // at load the first answer is chosen
  EXPECT_EQ(Picture(w, "Image7"), off);
  struct Step {
    const char* click;
    bool first;
  } steps[] = {{"Label4", false}, {"Label4", false}, {"Image6", true}, {"Image7", false}, {"Label3", true}};
  // Clicking Label4 twice stays on the second answer. Image6 and Label3 choose the first, and
  // Image7 chooses the second.
  for (const Step& s : steps) {
    Click(w, s.click);
    EXPECT_EQ(w->First_Chosen(), s.first) << s.click;
    EXPECT_EQ(Picture(w, "Image6"), s.first ? on : off) << s.click;
    EXPECT_EQ(Picture(w, "Image7"), s.first ? off : on) << s.click;
  }
  EXPECT_TRUE(program->ends.empty());  // choosing records nothing
}

TEST_F(ConsentWindowTest, TheNoticeIsShownAsPlainTextUnderTheTexts) {
  // The notice uses CRLF, a lone CR and markup. The expected text turns both kinds of break into
  // "\n", drops the final break and keeps the markup as literal characters.
  box.Write("install/read_eng.txt", "<b>Read</b> &amp; <a href=\"x\">this</a>\r\nsecond\rthird\r\n");
  Consent_Window* w = Open();
  ASSERT_NE(w, nullptr);
  auto* notice = w->findChild<QLabel*>("lblTxt");
  EXPECT_EQ(notice->textFormat(), Qt::PlainText);
  EXPECT_EQ(notice->text(), "<b>Read</b> &amp; <a href=\"x\">this</a>\nsecond\nthird");
  // Each label must show the message table's entry for its key in the current language.
  const std::pair<const char*, Msg_Key> texts[] = {{"Label1", msg::desc82},
                                                   {"Label3", msg::desc83},
                                                   {"Label4", msg::desc84},
                                                   {"Label2", msg::butt1},
                                                   {"lbl_Title", msg::title}};
  for (const auto& [name, key] : texts)
    EXPECT_EQ(w->findChild<QLabel*>(name)->text().toStdString(), Msg_Text(box.Ctx(), key)) << name;
  EXPECT_EQ(w->windowTitle().toStdString(), Msg_Text(box.Ctx(), msg::title));
}

TEST_F(ConsentWindowTest, WithoutANoticeNothingIsAgreedToAndTheLogSaysWhy) {
  fs::remove(box.Install() + "read_eng.txt");
  fs::remove_all(box.Ctx().work_folder + "fwlog");  // the line has to make the folder itself
  EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_info_ok, "1"));
  EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_serverput, "1"));
  ::setenv("QUELTA_UI_LANGID", "1033", 1);
  program = std::make_unique<test::Test_Consent>();
  ASSERT_TRUE(program->Start());
  // The counter is attached after Start, so it counts only the shows that Notice_Show could cause.
  Show_Counter shows(program->Window());
  program->Window()->Notice_Show();
  EXPECT_EQ(shows.shown, 0);
  EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_info_ok), "0");
  EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_serverput), "0");
  // The log line names the missing notice file with its full path and ends with CRLF.
  EXPECT_EQ(Log_Text(), "consent = not agreed, no notice to show: " + box.Install() + "read_eng.txt\r\n");
  EXPECT_EQ(program->ends, std::vector<int>{0});
  EXPECT_EQ(Agent_Runs(), Agent_Line());
}

TEST_F(ConsentWindowTest, AnUnsupportedSystemIsToldAndNothingIsWritten) {
  ::setenv("QUELTA_OS_VERSION", "4.10;1;;0;0", 1);  // Windows 98, first edition
  // The settings file is read before Start so that the final comparison proves Start wrote nothing
  // to it.
  const std::string settings = test::Read_File(Settings_File(box.Ctx()));
  program = std::make_unique<test::Test_Consent>();
  EXPECT_FALSE(program->Start());
  ASSERT_EQ(program->boxes.size(), 1u);
  EXPECT_EQ(program->boxes[0].text, Msg_Text(box.Ctx(), msg::desc89));
  EXPECT_EQ(program->boxes[0].title, Msg_Text(box.Ctx(), msg::title));
  EXPECT_EQ(program->boxes[0].icon, Box_Icon::Information);
  EXPECT_EQ(program->Window(), nullptr);
  EXPECT_TRUE(program->ends.empty());  // the answer was never recorded, the agent never started
  EXPECT_EQ(test::Read_File(Settings_File(box.Ctx())), settings);
}

TEST_F(ConsentWindowTest, LanguageDecidesTheHeadingsPlaceAndTheFont) {
  struct Case {
    const char* langid;
    int heading_top;
    bool japanese_font;
  } cases[] = {{"1042", 72, false}, {"2070", 72, false}, {"1036", 72, false},
               {"1033", 78, false}, {"1031", 78, false}, {"1041", 78, true}};
  for (const Case& c : cases) {
    Consent_Window* w = Open(c.langid);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->findChild<QLabel*>("Label1")->pos(), QPoint(152, c.heading_top)) << c.langid;
    // Every listed control must follow the same font rule, not just the heading.
    for (const char* name : {"Label1", "lblTxt", "cmd_Yes", "Label3", "Label4", "lbl_Title", "Label2"})
      EXPECT_EQ(w->findChild<QWidget*>(name)->font().families().value(0) == kJpnFontFamily, c.japanese_font)
          << c.langid << " " << name;
  }
}

TEST_F(ConsentWindowTest, HoverPicturesAndDragging) {
  // The agent's own choice of skin: the dialog keeps its one look.
  ASSERT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_user_skin, "def"));
  Consent_Window* w = Open();
  ASSERT_NE(w, nullptr);
  QWidget* ok = w->findChild<QWidget*>("Image2");
  QTest::mouseMove(ok, QPoint(5, 5));
  EXPECT_EQ(Picture(w, "Image2").isNull(), false);
  QTest::mouseMove(w->findChild<QWidget*>("img_Exit"), QPoint(3, 3));
  EXPECT_EQ(Picture(w, "img_Exit"), Skin_Picture(box.Ctx(), skin::kExitOnPlus).toImage());
  QTest::mouseMove(w, QPoint(300, 60));  // the title strip darkens both
  EXPECT_TRUE(Picture(w, "img_Exit").isNull());
  EXPECT_TRUE(Picture(w, "Image2").isNull());

  w->move(100, 100);
  QWidget* title = w->findChild<QWidget*>("lbl_Title");
  // Pressing at (5, 5) and releasing at (25, 15) drags by (20, 10), so the window moves from (100,
  // 100) to (120, 110).
  QTest::mousePress(title, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(title, QPoint(25, 15));
  QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(25, 15));
  EXPECT_EQ(w->pos(), QPoint(120, 110));
  // A press on an answer chooses it and leaves the window where it is.
  QWidget* second = w->findChild<QWidget*>("Label4");
  // The same kind of press and move on an answer label must not move the window; it only chooses
  // the second answer.
  QTest::mousePress(second, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(second, QPoint(30, 10));
  QTest::mouseRelease(second, Qt::LeftButton, {}, QPoint(30, 10));
  EXPECT_EQ(w->pos(), QPoint(120, 110));
  EXPECT_FALSE(w->First_Chosen());
}

// Pictures of the dialog as the user sees it, for a person to look at.
TEST_F(ConsentWindowTest, RendersTheWindowToPictures) {
  // Each language shown here is saved as a picture under its three-letter code.
  for (auto [langid, lang] : {std::pair{"1042", "kor"}, {"1033", "eng"}, {"1041", "jpn"}}) {
    Consent_Window* w = Open(langid);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(test::Picture_Saved(*w, QSize(627, 383), "norrid_" + std::string(lang)));
  }
}

}  // namespace
}  // namespace quelta
