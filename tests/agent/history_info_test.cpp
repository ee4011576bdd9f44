// The install history page and window, and the information window, opened from the tray
// menu the way a user opens them.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTextBrowser>
#include <filesystem>

#include "agent/main_window.h"
#include "agent/tray.h"
#include "common/messages.h"
#include "common/settings.h"
#include "install/frm_info.h"
#include "install/frm_ins_cont.h"
#include "install/history_page.h"
#include "install/install_records.h"
#include "tests/agent/agent_fixture.h"
#include "tests/support/picture.h"

namespace quelta {
namespace {

// Joins the fields with kResultListSep and ends the line with CRLF, the form a record takes in the
// result list file. For example, {"model=A", "ver=1"} becomes "model=A", the separator, "ver=1",
// then "\r\n".
std::string Line(const std::vector<std::string>& fields) {
  std::string line;
  for (const auto& f : fields) line += (line.empty() ? "" : std::string(1, kResultListSep)) + f;
  return line + "\r\n";
}

// Each search restarts one character after the last hit, so overlapping matches count: "aaa" holds
// "aa" twice.
size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class HistoryInfoTest : public test::Agent_Fixture {
 protected:
  // Window() runs only after the base fixture is set up, so each test here starts with it already
  // called.
  void SetUp() override {
    Agent_Fixture::SetUp();
    Window();
  }
  // Stores the text as the result list file under "install/" in the test box, where History_Page
  // and the history window read it.
  void History(const std::string& text) { box.Write("install/" + std::string(kResultListName), text); }
};

TEST_F(HistoryInfoTest, RowsOfTheHistoryLines) {
  // Each case pairs a line and a language code with whether it should parse and what the row
  // should hold. The description comes only from the key that matches the language, so a kor-only
  // text reads as empty under eng. Under ita, "071225" comes back as "251207". Keys match in any
  // case and are trimmed. "VER= 2 =x" yields "2", because the value ends at the second "=".
  struct Case {
    const char* what;
    std::string line, lang;
    bool row;
    History_Row want;
  } cases[] = {
      {"a whole line",
       Line({"model=QD-2080", "ver=1.05", "eng=Fix$$$Restart", "result=OK", "date=261213"}),
       "eng",
       true,
       {"QD-2080", "1.05", "Fix$$$Restart", "OK", "261213"}},
      {"written under kor, read under eng",
       Line({"model=QD-2080", "ver=1.05", "kor=고침", "result=NG", "date=261213"}),
       "eng",
       true,
       {"QD-2080", "1.05", "", "NG", "261213"}},
      {"ita turns the date",
       Line({"model=A", "ver=1", "ita=x", "result=ok", "date=071225"}),
       "ita",
       true,
       {"A", "1", "x", "ok", "251207"}},
      {"upper-case keys, blanks, a second =",
       Line({"MODEL = B ", "VER= 2 =x", "result=NG"}),
       "eng",
       true,
       {"B", "2", "", "NG", ""}},
      {"a comment", Line({";model=A", "ver=1"}), "eng", false, {}},
      {"not a model line", Line({"ver=1", "model=A"}), "eng", false, {}},
      {"empty", "", "eng", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The parser takes one line without its terminator. For the empty case, find gives npos and
    // substr keeps the whole empty string.
    std::string line = c.line.substr(0, c.line.find('\r'));
    History_Row row;
    // An accept or reject that differs from the case stops the test here.
    ASSERT_EQ(History_Row_Parse(line, *Language_Of(c.lang), row), c.row);
    // A rejected line leaves the row unset, so its fields are not compared.
    if (!c.row) continue;
    EXPECT_EQ(row.model, c.want.model);
    EXPECT_EQ(row.version, c.want.version);
    EXPECT_EQ(row.description, c.want.description);
    EXPECT_EQ(row.result, c.want.result);
    EXPECT_EQ(row.date, c.want.date);
  }
}

TEST_F(HistoryInfoTest, PageHoldsOneRowPerLineInFileOrderAndEscapesTheTexts) {
  // No file: the header row only.
  std::string page = History_Page(Ctx(), "Cap", Language::Eng);
  // Without a file, the single <tr> is the header row, and desc4 is one of the header texts.
  EXPECT_EQ(Count(page, "<tr>"), 1u);
  EXPECT_NE(page.find(Msg_Text(Ctx(), msg::desc4)), std::string::npos);
  // Fifteen characters, so the page must end exactly with the closed table and html.
  EXPECT_EQ(page.substr(page.size() - 15), "</table></html>");

  // The leading ';' line must make no row, so the three <tr> counted next are the header plus the
  // two records.
  History("; kept by the agent\r\n" +
          Line({"model=QD-2080", "ver=1.05", "eng=Read fix$$$Restart after", "result=ok", "date=261212"}) +
          Line({"model=<i>M</i>", "ver=2&3", "eng=<script>alert(1)</script>", "result=NG", "date=261213"}));
  page = History_Page(Ctx(), "Quelta <b>", Language::Eng);
  EXPECT_EQ(Count(page, "<tr>"), 3u);
  const size_t first = page.find("QD-2080"), second = page.find("&lt;i&gt;M&lt;/i&gt;");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  // The lower-case "ok" still gets the blue success text, and "NG" gets the red failure text.
  EXPECT_NE(page.find("<font color=blue>" + Msg_Text(Ctx(), msg::desc28) + "</font>"), std::string::npos);
  EXPECT_NE(page.find("<font color=red>" + Msg_Text(Ctx(), msg::desc29) + "</font>"), std::string::npos);
  // "$$$" inside a description becomes a line break.
  EXPECT_NE(page.find("Read fix<br>Restart after"), std::string::npos);
  // Markup in any field, and in the title, comes out escaped; the following checks confirm no raw
  // <script or <i> is left.
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("2&amp;3"), std::string::npos);
  EXPECT_NE(page.find("<title>Quelta &lt;b&gt;</title>"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<i>"), std::string::npos);
  // The font depends on the language: arial for Eng, 굴림 for Kor.
  EXPECT_NE(page.find("font-family:arial"), std::string::npos);
  EXPECT_NE(History_Page(Ctx(), "", Language::Kor).find("font-family:굴림"), std::string::npos);
}

TEST_F(HistoryInfoTest, TrayMenuOpensTheHistoryWhichShowsTheTableAsText) {
  History(Line({"model=QD-2080", "ver=1.05", "eng=<b>bold?</b>", "result=OK", "date=261212"}));
  program->Agent_Program::Open_History();
  Frm_Ins_Cont* w = program->History_Window();
  ASSERT_NE(w, nullptr);
  // The text view stays hidden until Page_Show. The timer is stopped so the test calls Page_Show
  // itself instead of waiting for a tick.
  EXPECT_FALSE(w->Web_Result()->isVisible());
  w->Timer1().stop();
  w->Page_Show();
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->Web_Result()->isVisible());
  const std::string text = w->Web_Result()->toPlainText().toStdString();
  EXPECT_NE(text.find("QD-2080"), std::string::npos);
  // The escaped page renders the description's markup as visible text.
  EXPECT_NE(text.find("<b>bold?</b>"), std::string::npos);  // markup shown as text
  EXPECT_EQ(w->findChild<QLabel*>("lbl_label")->text().toStdString(), Msg_Text(Ctx(), msg::desc76));
  program->Agent_Program::Open_History();  // a second opening keeps the one window
  EXPECT_EQ(program->History_Window(), w);
  // The click only schedules deletion, so posted DeferredDelete events are flushed before the
  // window is expected to be gone.
  QTest::mouseClick(w->findChild<QWidget*>("img_OK"), Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(program->History_Window(), nullptr);
}

TEST_F(HistoryInfoTest, InformationWindowListsTheDrivesBySlot) {
  Load_Drives("[sr0]\nmodel=QD-2080\nrev=1.02\n[sr1]\nmodel=QW-500\nrev=2.00\n");
  Drive_Inventory& drives = program->Context().drives;
  // sr1's drive moves to index 2 and index 1 is emptied. Index i is shown as CD(i+1) and the empty
  // slot is skipped, giving CD1 and CD3.
  drives.drive_slots[2] = drives.drive_slots[1];  // slots 1 and 3 only
  drives.drive_slots[1] = {};
  const std::string model = Msg_Text(Ctx(), msg::desc1), version = Msg_Text(Ctx(), msg::desc50);
  EXPECT_EQ(Info_Lines(Ctx(), drives),
            (std::vector<std::string>{"CD1 : " + model + " = QD-2080, " + version + " = 1.02",
                                      "CD3 : " + model + " = QW-500, " + version + " = 2.00"}));
  // An empty inventory gives no lines.
  EXPECT_TRUE(Info_Lines(Ctx(), Drive_Inventory{}).empty());

  // With an empty file version, lbl_Ver holds desc85 followed by a single space.
  EXPECT_TRUE(Setting_Write(Ctx(), setting::userinfo_filever, ""));
  program->Agent_Program::Open_Info();
  Frm_Info* w = program->Info_Window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->findChild<QLabel*>("lbl_Ver")->text().toStdString(), Msg_Text(Ctx(), msg::desc85) + " ");
  // One list entry for each filled slot.
  EXPECT_EQ(w->findChild<QListWidget*>("List1")->count(), 2);
  EXPECT_EQ(w->windowTitle().toStdString(),
            Msg_Text(Ctx(), msg::title) + " - " + Msg_Text(Ctx(), msg::menu4));
  QTest::mouseClick(w->findChild<QWidget*>("cmd_OK"), Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(program->Info_Window(), nullptr);
}

// Pictures of both windows as a user sees them, for a person to look at.
TEST_F(HistoryInfoTest, RendersTheHistoryAndInformationWindowsToPictures) {
  Load_Drives();
  // A non-empty version, so the label shows a value in the pictures.
  EXPECT_TRUE(Setting_Write(Ctx(), setting::userinfo_filever, "1.0.1"));
  History(
      Line({"model=QD-2080", "ver=1.05", "eng=Better reading of scratched discs$$$Restart after installing",
            "kor=긁힌 디스크 읽기 개선", "result=OK", "date=261212"}) +
      Line({"model=QD-4120", "ver=2.10", "eng=Faster writing <b>not bold</b>", "kor=쓰기 속도 개선",
            "result=NG", "date=261213"}));
  // The language is set before each pair of windows is built, and both windows are destroyed at
  // the end of each pass.
  for (const char* lang : {"eng", "kor", "jpn"}) {
    Ctx().Lang_Code_Set(lang);
    Frm_Ins_Cont history(Ctx());
    history.Timer1().stop();
    history.Page_Show();
    // Renders the window at a fixed size and saves it under a name that carries the language, for
    // example "frmInsCont_kor".
    EXPECT_TRUE(test::Picture_Saved(history, QSize(627, 383), "frmInsCont_" + std::string(lang)));
    Frm_Info info(Ctx(), program->Context().drives);
    info.show();
    EXPECT_TRUE(test::Picture_Saved(info, QSize(500, 141), "frmInfo_" + std::string(lang)));
  }
}

}  // namespace
}  // namespace quelta
