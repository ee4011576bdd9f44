#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "common/activity_log.h"
#include "common/settings.h"
#include "platform/clock.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

std::chrono::system_clock::time_point Local(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Install_Folder_Set(box.Install());
    platform::Clock_Set([this] { return now; });
  }
  void TearDown() override { platform::Clock_Set({}); }
  test::Sandbox box;
  std::chrono::system_clock::time_point now = Local(2008, 3, 14, 23, 59, 58);
};

TEST_F(LogTest, DayFileIsTakenAtEachWrite) {
  Log_Folder_Make();
  Log_Folder_Make();  // an existing folder is fine
  Log_Write("");
  Log_Write("========== start ==========" + Time_Text());
  now = Local(2008, 3, 15, 0, 0, 1);
  Log_Write(std::string("lang=eng") + kLogSep + "os=XP");

  EXPECT_EQ(test::Read_File(box.Install() + "fwlog/fwlog_080314.dat"),
            "\r\n========== start ==========23:59:58\r\n");
  EXPECT_EQ(test::Read_File(box.Install() + "fwlog/fwlog_080315.dat"), "lang=eng\x0Fos=XP\r\n");
  EXPECT_EQ(Log_File_Path(Local(2010, 1, 2, 3, 4, 5)), box.Install() + "fwlog/fwlog_100102.dat");
}

TEST_F(LogTest, ReadOnlyFileIsMadeWritableAndAppended) {
  Log_Folder_Make();
  std::string path = box.Install() + "fwlog/fwlog_080314.dat";
  box.Write("install/fwlog/fwlog_080314.dat", "old\r\n");
  fs::permissions(path, fs::perms::owner_read);
  Log_Write("new");
  EXPECT_EQ(test::Read_File(path), "old\r\nnew\r\n");
  EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(LogTest, MissingFolderLosesTheLineQuietly) {
  Log_Write("lost");
  EXPECT_FALSE(fs::exists(box.Install() + "fwlog"));
}

}  // namespace
}  // namespace quelta
