// The shipped texts: the message table, the consent notices and the site address file.
// They are read through the programs' own readers, so a layout slip shows up here and
// not as an empty label on a user's screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/settings.h"
#include "platform/profile.h"
#include "tests/support/sandbox.h"

namespace quelta {
namespace {

const std::vector<std::string> kCodes = {"kor", "eng", "jpn", "ptg", "esn", "deu", "plk", "fra", "ita"};

// Longest tray tip: the tip field holds 64 characters with the terminator.
constexpr size_t kTipBytes = 63;

// Every key the programs look up.
std::set<std::string> Required_Keys() {
  std::set<std::string> keys = {"title",    "homepage", "menu201",  "menu202",  "butt1",
                                "desc10-1", "desc10-2", "desc10-3", "desc10-4", "desc72-0"};
  auto add = [&](const std::string& prefix, int first, int last) {
    for (int i = first; i <= last; ++i) keys.insert(prefix + std::to_string(i));
  };
  add("menu", 1, 8);
  add("butt", 3, 8);
  const std::pair<int, int> desc_ranges[] = {{1, 4},   {8, 10},  {12, 15}, {20, 21},   {23, 23},  {27, 29},
                                             {33, 34}, {37, 40}, {45, 56}, {58, 58},   {60, 66},  {68, 71},
                                             {73, 73}, {75, 78}, {81, 92}, {201, 203}, {301, 314}};
  for (const auto& [first, last] : desc_ranges) add("desc", first, last);
  return keys;
}

std::string Table() { return test::Data_Dir() + "/" + kMessageFileName; }

// Strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool Valid_Utf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra;
    unsigned long cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    const unsigned long least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Key names of each section, in file order, as the profile reader sees them.
std::map<std::string, std::vector<std::string>> Keys_By_Section(const std::string& content) {
  std::map<std::string, std::vector<std::string>> out;
  std::string section;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    std::string line = Trim(content.substr(pos, nl == std::string::npos ? nl : nl - pos));
    pos = nl == std::string::npos ? content.size() : nl + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      section = Lower(Trim(line.substr(1, line.find(']') - 1)));
      continue;
    }
    size_t eq = line.find('=');
    if (eq != std::string::npos) out[section].push_back(Lower(Trim(line.substr(0, eq))));
  }
  return out;
}

TEST(MessageTableTest, HoldsOneSectionPerLanguage) {
  std::vector<std::string> sections = platform::Profile_Sections(Table());
  std::vector<std::string> expected;
  for (const auto& code : kCodes) expected.push_back(code + "_msg");
  std::sort(sections.begin(), sections.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sections, expected);
}

TEST(MessageTableTest, EveryKeyReadsWholeAndIsValidText) {
  Program_Context ctx;
  ctx.Install_Folder_Set(test::Data_Dir());
  for (const auto& code : kCodes) {
    ctx.Lang_Code_Set(code);
    for (const auto& key : Required_Keys()) {
      // Read without the program's limit, to see what the limit would cut.
      std::optional<std::string> full = platform::Profile_Get(Table(), code + "_msg", key, 4096);
      ASSERT_TRUE(full.has_value()) << code << "/" << key << " is missing";
      EXPECT_FALSE(full->empty()) << code << "/" << key;
      EXPECT_LE(full->size(), kDataBuffer - 1) << code << "/" << key << ": " << *full;
      EXPECT_TRUE(Valid_Utf8(*full)) << code << "/" << key;
      EXPECT_EQ(Msg_Text(ctx, Msg_Key{key.c_str()}), *full) << code << "/" << key;
    }
  }
}

TEST(MessageTableTest, SectionsHoldTheSameKeysOnce) {
  std::set<std::string> required = Required_Keys();
  auto sections = Keys_By_Section(platform::File_Read_All(Table()));
  for (const auto& code : kCodes) {
    const std::vector<std::string>& keys = sections[code + "_msg"];
    std::set<std::string> unique(keys.begin(), keys.end());
    EXPECT_EQ(unique.size(), keys.size()) << code << " repeats a key";
    EXPECT_EQ(unique, required) << code;
  }
}

TEST(MessageTableTest, FileIsPlainUtf8WithLineFeeds) {
  std::string content = platform::File_Read_All(Table());
  ASSERT_FALSE(content.empty());
  EXPECT_NE(content.substr(0, 3), "\xEF\xBB\xBF") << "byte order mark";
  EXPECT_EQ(content.find('\r'), std::string::npos);
  EXPECT_TRUE(Valid_Utf8(content));
}

TEST(MessageTableTest, TrayTipsFitTheTipField) {
  // Tips shown as they stand, and the download tip that follows the title and the percent.
  const char* plain[] = {"title", "desc65", "desc70", "desc81", "desc87", "desc88", "desc201", "desc203"};
  for (const auto& code : kCodes) {
    std::string section = code + "_msg";
    for (const char* key : plain) {
      std::string tip = Ini_Read(Table(), section, key, kDataBuffer);
      EXPECT_LE(tip.size(), kTipBytes) << code << "/" << key << ": " << tip;
    }
    std::string progress = Ini_Read(Table(), section, "title", kDataBuffer) + " 100% " +
                           Ini_Read(Table(), section, "desc66", kDataBuffer);
    EXPECT_LE(progress.size(), kTipBytes) << code << ": " << progress;
  }
}

TEST(MessageTableTest, PiecesComposeWithTheirValues) {
  // Captions that the programs follow with " : ", " = ", " ", " => " or " ( " and a value.
  const char* captions[] = {"desc1", "desc12", "desc23", "desc27", "desc40", "desc45", "desc48", "desc50",
                            "desc69", "desc72-0", "desc75", "desc85",
                            // the causes of an update that could not be completed, before " => " and a file
                            "desc302", "desc303", "desc304", "desc305", "desc306", "desc307", "desc308",
                            "desc309"};
  const std::string endings[] = {":", ".", "\xEF\xBC\x9A", "\xE3\x80\x82"};  // also full-width
  for (const auto& code : kCodes) {
    std::string section = code + "_msg";
    for (const char* key : captions) {
      std::string text = Ini_Read(Table(), section, key, kDataBuffer);
      for (const auto& end : endings)
        EXPECT_FALSE(text.ends_with(end)) << code << "/" << key << " ends its caption: " << text;
    }
    // desc34 continues a sentence after the quoted drive model.
    std::string rest = Ini_Read(Table(), section, "desc34", kDataBuffer);
    ASSERT_FALSE(rest.empty()) << code;
    EXPECT_FALSE(rest.front() >= 'A' && rest.front() <= 'Z') << code << ": " << rest;
  }
}

TEST(MessageTableTest, InstructionsNameTheirButtons) {
  // A text that tells the user which button to press must use that button's caption.
  const std::pair<const char*, std::vector<const char*>> cases[] = {
      {"desc9", {"butt3", "butt5"}},  // install prompt: Install or Details
      {"desc68", {"butt4"}},          // download window: Download
      {"desc15", {"butt1"}},          // install summary: OK
      {"desc73", {"butt1"}},          // remove-the-disc box: OK
  };
  for (const auto& code : kCodes) {
    std::string section = code + "_msg";
    for (const auto& [key, buttons] : cases) {
      std::string text = Ini_Read(Table(), section, key, kDataBuffer);
      for (const char* button : buttons) {
        std::string caption = Ini_Read(Table(), section, button, kDataBuffer);
        EXPECT_NE(text.find(caption), std::string::npos)
            << code << "/" << key << " does not name " << button << " (" << caption << "): " << text;
      }
    }
  }
}

TEST(NoticeTest, EveryLanguageHasItsNotice) {
  for (const auto& code : kCodes) {
    std::string path = test::Data_Dir() + "/read_" + code + ".txt";
    ASSERT_TRUE(File_Exists(path)) << path;
    std::string text = platform::File_Read_All(path);
    EXPECT_GT(Trim(text).size(), 200u) << path;
    EXPECT_TRUE(Valid_Utf8(text)) << path;
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF") << path << ": byte order mark";
    // The notice is read line by line with CR LF line ends.
    for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', nl + 1))
      ASSERT_TRUE(nl > 0 && text[nl - 1] == '\r') << path << ": bare line feed at " << nl;
  }
}

TEST(SiteFileTest, FirstLineIsABaseAddress) {
  std::string content = platform::File_Read_All(test::Data_Dir() + "/server.dat");
  std::string site = Trim(content.substr(0, content.find('\n')));
  EXPECT_TRUE(site.starts_with("http://") || site.starts_with("https://")) << site;
  EXPECT_GT(site.size(), std::string("https://").size()) << site;
  EXPECT_NE(site.back(), '/') << "server paths begin with /";
  EXPECT_EQ(site.find_first_of(" \t\r"), std::string::npos) << site;
  EXPECT_LE(site.size(), kSettingsBuffer - 1) << "the settings file keeps 127 bytes";
}

}  // namespace
}  // namespace quelta
