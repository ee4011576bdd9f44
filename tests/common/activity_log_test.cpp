/*
 * Checks that the activity log picks its day file from the context's clock at every write and
 * appends lines ending in CRLF. It also checks that a read-only file is made writable first, and
 * that a line is dropped when the log folder is missing.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "common/activity_log.h"
#include "common/settings.h"
#include "platform/clock.h"
#include "tests/support/local_moment.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures this, so each change to now reaches the next write.
    box.Ctx().clock = [this] { return now; };
  }
  test::Sandbox box;
  // Two seconds before midnight, so moving now three seconds ahead crosses into the next day's
  // file.
  std::chrono::system_clock::time_point now = test::Local_Moment(2008, 3, 14, 23, 59, 58);
};

TEST_F(LogTest, DayFileIsTakenAtEachWrite) {
  Log_Folder_Make(box.Ctx());
  Log_Folder_Make(box.Ctx());  // an existing folder is fine
  // An empty line still gets its CRLF, as the first file's contents show.
  Log_Write(box.Ctx(), "");
  Log_Write(box.Ctx(), "========== start ==========" + Time_Text(box.Ctx()));
  now = test::Local_Moment(2008, 3, 15, 0, 0, 1);
  Log_Write(box.Ctx(), std::string("lang=eng") + kLogSep + "os=XP");

  EXPECT_EQ(test::Read_File(box.Install() + "fwlog/fwlog_080314.dat"),
            "\r\n========== start ==========23:59:58\r\n");
  EXPECT_EQ(test::Read_File(box.Install() + "fwlog/fwlog_080315.dat"), "lang=eng\x0Fos=XP\r\n");
  // The name is fwlog_ followed by the two-digit year, month and day: 2010-01-02 becomes 100102.
  EXPECT_EQ(Log_File_Path(box.Ctx(), test::Local_Moment(2010, 1, 2, 3, 4, 5)),
            box.Install() + "fwlog/fwlog_100102.dat");
}

TEST_F(LogTest, ReadOnlyFileIsMadeWritableAndAppended) {
  Log_Folder_Make(box.Ctx());
  std::string path = box.Install() + "fwlog/fwlog_080314.dat";
  box.Write("install/fwlog/fwlog_080314.dat", "old\r\n");
  fs::permissions(path, fs::perms::owner_read);
  Log_Write(box.Ctx(), "new");
  EXPECT_EQ(test::Read_File(path), "old\r\nnew\r\n");
  EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(LogTest, MissingFolderLosesTheLineQuietly) {
  // Log_Folder_Make is not called, and Log_Write does not create the folder.
  Log_Write(box.Ctx(), "lost");
  EXPECT_FALSE(fs::exists(box.Install() + "fwlog"));
}

}  // namespace
}  // namespace quelta
