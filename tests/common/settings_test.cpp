/*
 * Tests the INI-style settings store kept as queltafwup.ini in the sandbox's windows folder. Reads
 * are case-insensitive, trimmed and capped in length, and writes change lines in place while
 * keeping every other line of the file. Names and values that would add lines are refused. The
 * install folder lookup and concurrent writers are covered too. An absent file, section or key
 * reads as an empty string.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <fstream>

#include "common/settings.h"
#include "tests/support/sandbox.h"

namespace quelta {
namespace {

// Settings writes raw text over the settings file, so a test starts from exact content.
class SettingsTest : public ::testing::Test {
 protected:
  std::string Settings(const std::string& text) { return box.Write("windows/queltafwup.ini", text); }
  test::Sandbox box;
};

// Catalogue flags are "1" or "0"; a flag written reads back, anything else is neither.
TEST_F(SettingsTest, CatalogueFlagsAreOnOffOrUnset) {
  // Only a trimmed "1" or "0" is a flag; "01" and "yes" read as Unset, the same as an empty value.
  const std::pair<const char*, Flag> cases[] = {
      {"1", Flag::On}, {" 0 ", Flag::Off}, {"", Flag::Unset}, {"01", Flag::Unset}, {"yes", Flag::Unset}};
  for (const auto& [text, flag] : cases) {
    EXPECT_TRUE(Catalog_Write(box.Ctx(), "QD-2080", "download", text));
    EXPECT_EQ(Catalog_Flag(box.Ctx(), "QD-2080", "download"), flag) << text;
  }
  // A written flag is stored as the text "1" or "0" and reads back through Catalog_Read.
  for (bool on : {true, false}) {
    EXPECT_TRUE(Catalog_Flag_Write(box.Ctx(), "QD-2080", "setup", on));
    EXPECT_EQ(Catalog_Read(box.Ctx(), "QD-2080", "setup"), on ? "1" : "0");
  }
}

TEST_F(SettingsTest, FoldersComeFromThePlatformVariables) {
  EXPECT_EQ(box.Ctx().windows_folder, box.Windows());
  // system_folder is the windows folder with /system appended.
  EXPECT_EQ(box.Ctx().system_folder, box.Windows() + "/system");
  EXPECT_EQ(Settings_File(box.Ctx()), box.Windows() + "/queltafwup.ini");
  box.Ctx().Install_Folder_Set("/opt/q");
  // Install_Folder_Set appends the trailing slash that later path joins rely on.
  EXPECT_EQ(box.Ctx().install_folder, "/opt/q/");
}

TEST_F(SettingsTest, ReadsFollowTheProfileRules) {
  std::string korean50;
  // Each character is three UTF-8 bytes, so the 50 characters make 150 bytes, more than the read
  // cap.
  for (int i = 0; i < 50; ++i) korean50 += "한";  // 3 bytes each
  Settings(
      "; comment\n[UserInfo]\r\nSiteName = http://h:1  \r\nempty=\nspaced=  abc  \n"
      "long=" +
      std::string(200, 'x') + "\nkorean=" + korean50 +
      "\n"
      "eq=a=b\n[other]\nsitename=wrong\n");
  // Catalogue reads keep 255 bytes: all 200 'y' and 55 of the 100 'z'.
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "M", "long", std::string(200, 'y') + std::string(100, 'z')));

  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  };
  // Plain reads keep at most 127 bytes. For the Korean value, 127 bytes would split a character,
  // so the cut drops to 126 bytes, or 42 whole characters. The value of eq splits only at its
  // first '=', and the key in [other] is never taken for [UserInfo].
  const Case cases[] = {
      {"userinfo", "sitename", "http://h:1"},  // names without regard to case
      {"USERINFO", "SITENAME", "http://h:1"},
      {"userinfo", "spaced", "abc"},  // surrounding blanks removed
      {"userinfo", "empty", ""},
      {"userinfo", "missing", ""},
      {"missing", "sitename", ""},
      {"userinfo", "long", std::string(127, 'x')},         // 128-byte buffer
      {"userinfo", "korean", korean50.substr(0, 42 * 3)},  // cut at a character boundary
      {"userinfo", "eq", "a=b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Setting_Read(box.Ctx(), c.section, c.key), c.expected) << c.section << "/" << c.key;
  EXPECT_EQ(Catalog_Read(box.Ctx(), "m", "LONG"), std::string(200, 'y') + std::string(55, 'z'));
}

TEST_F(SettingsTest, MissingFileReadsEmptyAndFirstWriteCreatesIt) {
  ASSERT_FALSE(File_Exists(Settings_File(box.Ctx())));
  EXPECT_EQ(Setting_Read(box.Ctx(), "userinfo", "opt"), "");
  EXPECT_TRUE(Setting_Write(box.Ctx(), "userinfo", "opt", "2"));
  EXPECT_TRUE(File_Exists(Settings_File(box.Ctx())));
  EXPECT_EQ(Setting_Read(box.Ctx(), "userinfo", "opt"), "2");
}

TEST_F(SettingsTest, WriteReplacesInPlaceAndKeepsEverythingElse) {
  std::string path = Settings(
      "; settings\r\n[autoplay]\r\ninst_path=/opt/q/\r\n\r\n[userinfo]\r\n; note\r\n"
      "Week_Set=ok\r\nopt=1\r\n\r\n[LOGON]\r\nGROUP=0\r\n");
  // Only the value changes; key spelling, comments, blank lines and CRLF endings all survive. A
  // new key lands after the last key of its section and before the blank line, and a new section
  // goes at the end after an added blank line.
  EXPECT_TRUE(Setting_Write(box.Ctx(), "USERINFO", "week_set", ""));  // empty value keeps the key
  EXPECT_TRUE(
      Setting_Write(box.Ctx(), "userinfo", "current", "start"));  // new key goes to the end of its section
  EXPECT_TRUE(Setting_Write(box.Ctx(), "newsec", "k", "v"));
  EXPECT_EQ(test::Read_File(path),
            "; settings\r\n[autoplay]\r\ninst_path=/opt/q/\r\n\r\n[userinfo]\r\n; note\r\n"
            "Week_Set=\r\nopt=1\r\ncurrent=start\r\n\r\n[LOGON]\r\nGROUP=0\r\n\r\n[newsec]\r\nk=v\r\n");
  EXPECT_EQ(Setting_Read(box.Ctx(), "userinfo", "week_set"), "");
}

TEST_F(SettingsTest, ValuesCannotBreakIntoOtherKeys) {
  // CR and LF inside a value cannot start a new line or section, so LOGON/GROUP stays unset. A key
  // holding '=' and a section holding ']' or a newline are refused outright.
  EXPECT_TRUE(Setting_Write(box.Ctx(), "userinfo", "sitename", "http://h\r\n[LOGON]\r\nGROUP=ADMIN"));
  EXPECT_EQ(Setting_Read(box.Ctx(), "LOGON", "GROUP"), "");
  EXPECT_FALSE(Setting_Write(box.Ctx(), "userinfo", "a=b", "x"));
  EXPECT_FALSE(Setting_Write(box.Ctx(), "bad]\n[x", "k", "x"));
}

TEST_F(SettingsTest, InstallFolderFallsBackToTheProgramFolder) {
  // With no inst_path setting, the install folder falls back to the folder of the running test
  // binary, which holds common_test.
  Install_Folder_Load(box.Ctx());
  EXPECT_EQ(box.Ctx().install_folder.back(), '/');
  EXPECT_TRUE(std::filesystem::exists(box.Ctx().install_folder + "common_test"));
  EXPECT_TRUE(Setting_Write(box.Ctx(), "autoplay", "inst_path", box.Install()));
  Install_Folder_Load(box.Ctx());
  EXPECT_EQ(box.Ctx().install_folder, box.Install());
}

// A read-only file counts as existing, while a directory, a missing path and an empty path do not.
TEST_F(SettingsTest, FileExistsSeesReadOnlyFilesOnly) {
  std::string file = box.Write("ro.txt", "x");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  EXPECT_TRUE(File_Exists(file));
  EXPECT_FALSE(File_Exists(box.Root()));
  EXPECT_FALSE(File_Exists(box.Path("nope")));
  EXPECT_FALSE(File_Exists(""));
}

// Three INI_WRITER processes each write 150 keys under their own prefix while this process
// rewrites LOGON/GROUP 150 times. Every key from every writer must survive, so no write may
// overwrite another's changes, and GROUP ends at 149.
TEST_F(SettingsTest, ConcurrentWritersLoseNothing) {
  std::string path = Settings("[userinfo]\nopt=1\n");
  const int kWrites = 150;
  std::vector<std::unique_ptr<QProcess>> writers;
  for (const char* prefix : {"a", "b", "c"}) {
    auto p = std::make_unique<QProcess>();
    p->start(INI_WRITER, {QString::fromStdString(path), "userinfo", prefix, QString::number(kWrites)});
    writers.push_back(std::move(p));
  }
  for (int i = 0; i < kWrites; ++i)
    EXPECT_TRUE(Setting_Write(box.Ctx(), "LOGON", "GROUP", std::to_string(i)));
  for (auto& p : writers) {
    // The wait is a generous 60000 ms because 450 writes from other processes contend for the same
    // file.
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 0);
  }
  for (const char* prefix : {"a", "b", "c"})
    for (int i = 0; i < kWrites; ++i)
      ASSERT_EQ(Setting_Read(box.Ctx(), "userinfo", prefix + std::to_string(i)), std::to_string(i))
          << prefix << i;
  EXPECT_EQ(Setting_Read(box.Ctx(), "userinfo", "opt"), "1");
  EXPECT_EQ(Setting_Read(box.Ctx(), "LOGON", "GROUP"), std::to_string(kWrites - 1));
  // No temporary file is left behind.
  int files = 0;
  // Only the settings file may remain in the windows folder, so any temporary file used for a
  // write must be gone.
  for (auto& e : std::filesystem::directory_iterator(box.Windows())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace quelta
