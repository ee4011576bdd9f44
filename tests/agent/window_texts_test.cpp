/*
 * Checks that each window's text setter fills labels, found by object name, with the message for
 * each key, and that Start_Texts_Set spaces its note lines by language. Window_With and Text build
 * and read bare QWidget windows, so only the setters run.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include "agent/window_texts.h"
#include "common/messages.h"
#include "tests/agent/agent_fixture.h"

namespace quelta {
namespace {

// A stand-in window holding labels of the given names.
std::unique_ptr<QWidget> Window_With(std::initializer_list<const char*> names) {
  auto w = std::make_unique<QWidget>();
  for (const char* name : names) {
    auto* label = new QLabel(w.get());
    label->setObjectName(name);
    // The 300 by 14 size is what the spacing test counts from: each note line is 14 high, and
    // Image4's width grows from Label9's 300.
    label->resize(300, 14);
  }
  return w;
}

std::string Text(QWidget& w, const char* name) { return w.findChild<QLabel*>(name)->text().toStdString(); }

class WindowTextsTest : public test::Agent_Fixture {};

TEST_F(WindowTextsTest, EachWindowGetsItsKeys) {
  struct Case {
    // Each setter takes the context for language and messages and the window whose named children
    // it fills.
    void (*set)(const Program_Context&, QWidget&);
    std::vector<std::pair<const char*, const char*>> texts;
  };
  const Case cases[] = {
      {Down_Texts_Set,
       {{"Label2", "desc68"}, {"lbl_AllS", "desc62"}, {"lbl_AllC", "desc63"}, {"lbl_Start", "butt4"}}},
      {Detail_Texts_Set,
       {{"Label1", "desc8"}, {"lbl_AllS", "desc62"}, {"lbl_AllC", "desc63"}, {"lbl_Start", "butt3"}}},
      {Start_Texts_Set,
       {{"Label1", "desc8"},
        {"Label2", "desc9"},
        {"Label9", "desc10"},
        {"Label4", "desc10-1"},
        {"Label5", "desc10-2"},
        {"Label6", "desc86"},
        {"Label7", "desc10-3"},
        {"Label8", "desc10-4"},
        {"lbl_Det", "butt5"},
        {"lbl_OK", "butt3"}}},
      {Updating_Texts_Set, {{"Label1", "desc12"}, {"Label2", "desc13"}}},
      {End_Texts_Set, {{"Label1", "desc14"}, {"Label2", "desc15"}, {"lbl_OK", "butt1"}}},
  };
  for (const auto& c : cases) {
    auto w = std::make_unique<QWidget>();
    // These labels keep their default size, because only the text is checked here.
    for (auto [name, key] : c.texts) {
      auto* label = new QLabel(w.get());
      label->setObjectName(name);
    }
    c.set(Ctx(), *w);
    for (auto [name, key] : c.texts) {
      // A key that yields empty text would match an unfilled label, so the message must exist
      // first.
      ASSERT_FALSE(Msg_Text(Ctx(), Msg_Key{key}).empty()) << key;
      EXPECT_EQ(Text(*w, name), Msg_Text(Ctx(), Msg_Key{key})) << name;
    }
  }
}

TEST_F(WindowTextsTest, NoteLinesAreSpacedByTheLanguage) {
  // Gap is the space between note lines in pixels for each language.
  for (auto [lang, gap] : {std::pair{"kor", 14}, {"jpn", 13}, {"deu", 11}, {"fra", 8}, {"ita", 4}}) {
    Ctx().Lang_Code_Set(lang);
    auto w = Window_With(
        {"Label4", "Label5", "Label6", "Label7", "Label8", "Label9", "Image4", "Shape1", "Shape5"});
    Start_Texts_Set(Ctx(), *w);
    int expected = 104;  // 1560 twips
    for (const char* line : {"Label4", "Label5", "Label6", "Label7", "Label8"}) {
      EXPECT_EQ(w->findChild<QWidget*>(line)->y(), expected) << lang << " " << line;
      // Each line starts one label height plus the gap below the last. For kor that gives 104,
      // 132, 160, 188 and 216.
      expected += 14 + gap;
    }
    // Shape1 sits 2 below the first note line and Shape5 2 below the last, so both follow the
    // language's spacing.
    EXPECT_EQ(w->findChild<QWidget*>("Shape1")->y(), 104 + 2);
    EXPECT_EQ(w->findChild<QWidget*>("Shape5")->y(), w->findChild<QWidget*>("Label8")->y() + 2);
    EXPECT_EQ(w->findChild<QWidget*>("Image4")->width(), 300 + 10);  // Label9 and 150 twips
  }
}

}  // namespace
}  // namespace quelta
