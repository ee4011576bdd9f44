/*
 * Tests how the UI language is chosen and how localized text is read. Numeric identifiers and
 * environment variables resolve to a Language, and its three-letter code picks the "<code>_msg"
 * section of msg_lang.ini in the install folder. Each Language also drives layout choices such as
 * the font, the idle tip key, the popup top and the note spacing. The environment tests set
 * variables case after case with no reset in between, so every case sets every variable it depends
 * on.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/messages.h"
#include "common/settings.h"
#include "tests/support/sandbox.h"

namespace quelta {
namespace {

// Identifiers with no matching language, zero included, all fall back to the English code, so no
// identifier yields an empty code.
TEST(LanguageTest, IdentifierMapsToCode) {
  const std::pair<int, const char*> cases[] = {{1031, "deu"}, {2055, "deu"}, {3082, "esn"}, {1034, "esn"},
                                               {1036, "fra"}, {1040, "ita"}, {1041, "jpn"}, {1042, "kor"},
                                               {1045, "plk"}, {2070, "ptg"}, {1046, "eng"},  // Brazil
                                               {1033, "eng"}, {2057, "eng"}, {2052, "eng"},  // Chinese
                                               {1049, "eng"},                                // Russian
                                               {0, "eng"}};
  for (const auto& [id, code] : cases) EXPECT_EQ(Lang_Text(Lang_For(id)), code) << id;
}

// An empty QUELTA_UI_LANGID falls through to the locale variables, where LC_ALL outranks LANG. A
// Brazilian Portuguese locale gives English, while the Portugal locale gives Portuguese.
TEST(LanguageTest, ComesFromTheUiLanguageNotTheRegionalSettings) {
  test::Sandbox box;
  struct Case {
    const char* langid;
    const char* lang;
    const char* lc_all;
    const char* code;
  };
  const Case cases[] = {
      {"1042", "en_US.UTF-8", "", "kor"},  // the identifier wins
      {"", "ko_KR.UTF-8", "", "kor"},
      {"", "ja_JP.UTF-8", "", "jpn"},
      {"", "pt_PT.UTF-8", "", "ptg"},
      {"", "pt_BR.UTF-8", "", "eng"},
      {"", "en_US.UTF-8", "de_DE.UTF-8", "deu"},  // LC_ALL before LANG
      {"", "ru_RU.UTF-8", "", "eng"},
      {"", "", "", "eng"},
  };
  // setenv with overwrite 1 replaces the previous case's value, so the next lookup sees an empty
  // string rather than an unset variable.
  for (const auto& c : cases) {
    ::setenv("QUELTA_UI_LANGID", c.langid, 1);
    ::setenv("LANG", c.lang, 1);
    ::setenv("LC_ALL", c.lc_all, 1);
    EXPECT_EQ(Lang_Text(Ui_Lang_Get()), c.code) << c.langid << " " << c.lang << " " << c.lc_all;
  }
  ::unsetenv("LC_ALL");
}

// Values are trimmed of surrounding blanks and capped at 255 bytes, so the 300-character line
// comes back as 255 'k's. A missing key and a language whose section is absent both read as empty,
// with no fallback to the English section.
TEST(MessagesTest, TextOfTheCurrentLanguageSection) {
  test::Sandbox box;
  // The install folder is pointed at the sandbox so that Msg_Text finds the msg_lang.ini written
  // next.
  box.Ctx().Install_Folder_Set(box.Install());
  box.Write("install/msg_lang.ini", "[kor_msg]\ntitle=  퀠타 펌웨어  \nlong=" + std::string(300, 'k') +
                                        "\n[eng_msg]\ntitle=Quelta Firmware\n");
  const std::tuple<const char*, const char*, std::string> cases[] = {
      {"kor", "title", "퀠타 펌웨어"},
      {"kor", "long", std::string(255, 'k')},
      {"eng", "title", "Quelta Firmware"},
      {"eng", "missing", ""},
      {"jpn", "title", ""},  // no section, no fallback
  };
  for (const auto& [code, key, expected] : cases) {
    // The language code lives on the context, so switching it between lookups sends the same key
    // to another section.
    box.Ctx().Lang_Code_Set(code);
    EXPECT_EQ(Msg_Text(box.Ctx(), Msg_Key{key}), expected) << code << "/" << key;
  }
}

// A set QUELTA_LOCALE_NAME is cut to 48 bytes, so 60 'n' give 48. When it is unset, a non-empty
// name other than "C" still comes back.
TEST(MessagesTest, LocaleLanguageNameIsCut) {
  test::Sandbox box;
  ::setenv("QUELTA_LOCALE_NAME", "Korean", 1);
  EXPECT_EQ(Locale_Lang_Name(), "Korean");
  ::setenv("QUELTA_LOCALE_NAME", std::string(60, 'n').c_str(), 1);
  EXPECT_EQ(Locale_Lang_Name(), std::string(48, 'n'));
  ::unsetenv("QUELTA_LOCALE_NAME");
  EXPECT_FALSE(Locale_Lang_Name().empty());
  EXPECT_NE(Locale_Lang_Name(), "C");  // the POSIX locale of a bare session is English
}

// Only kor shows support items and takes the desc201 tip, and only jpn uses the Japanese font. Top
// and gap vary per language; for example, ita has the smallest gap, 60.
TEST(MessagesTest, LayoutRulesByLanguage) {
  struct Case {
    const char* code;
    bool jpn_font;
    const char* idle_tip;
    bool support;
    int top;
    int gap;
  };
  const Case cases[] = {
      {"kor", false, "desc201", true, 45, 210}, {"eng", false, "desc65", false, 45, 210},
      {"ptg", false, "desc65", false, 45, 210}, {"jpn", true, "desc65", false, 45, 195},
      {"esn", false, "desc65", false, 42, 165}, {"deu", false, "desc65", false, 42, 165},
      {"plk", false, "desc65", false, 45, 165}, {"fra", false, "desc65", false, 45, 120},
      {"ita", false, "desc65", false, 45, 60},
  };
  for (const auto& c : cases) {
    // Parsing the code back and printing it again must round-trip to the same code.
    const std::optional<Language> lang = Language_Of(c.code);
    // ASSERT ends the test here, so an empty optional is never dereferenced below.
    ASSERT_TRUE(lang.has_value()) << c.code;
    EXPECT_EQ(Lang_Text(*lang), c.code);
    EXPECT_EQ(Uses_Jpn_Font(*lang), c.jpn_font) << c.code;
    EXPECT_STREQ(Idle_Tip_Key(*lang).text, c.idle_tip) << c.code;
    EXPECT_EQ(Shows_Support_Items(*lang), c.support) << c.code;
    EXPECT_EQ(Popup_Message_Top(*lang), c.top) << c.code;
    EXPECT_EQ(Note_Line_Gap(*lang), c.gap) << c.code;
  }
  // Codes are read in any case; other words are no language.
  EXPECT_EQ(Language_Of("KOR"), Language::Kor);
  EXPECT_EQ(Language_Of("xyz"), std::nullopt);
  EXPECT_EQ(Language_Of(""), std::nullopt);
}

}  // namespace
}  // namespace quelta
