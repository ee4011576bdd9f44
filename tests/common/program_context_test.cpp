#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "common/activity_log.h"
#include "common/messages.h"
#include "common/settings.h"
#include "tests/support/local_moment.h"
#include "tests/support/sandbox.h"

namespace quelta {
namespace {

// Two programs' contexts in one process: each reads its own message table in its own
// language, writes its own settings, and logs by its own clock into its own folder.
TEST(ProgramContextTest, TwoContextsKeepApart) {
  test::Sandbox first;
  test::Sandbox second;
  first.Write("install/msg_lang.ini", "[eng_msg]\ntitle=First\n[kor_msg]\ntitle=Cheot\n");
  second.Write("install/msg_lang.ini", "[eng_msg]\ntitle=Second\n[kor_msg]\ntitle=Dul\n");
  first.Ctx().Lang_Code_Set("kor");
  EXPECT_EQ(Msg_Text(first.Ctx(), msg::title), "Cheot");
  EXPECT_EQ(Msg_Text(second.Ctx(), msg::title), "Second");

  ASSERT_TRUE(Setting_Write(first.Ctx(), setting::userinfo_opt, "1"));
  ASSERT_TRUE(Setting_Write(second.Ctx(), setting::userinfo_opt, "3"));
  EXPECT_EQ(Setting_Read(first.Ctx(), setting::userinfo_opt), "1");
  EXPECT_EQ(Setting_Read(second.Ctx(), setting::userinfo_opt), "3");

  first.Ctx().clock = [] { return test::Local_Moment(2008, 3, 14); };
  Log_Folder_Make(first.Ctx());
  Log_Folder_Make(second.Ctx());
  Log_Write(first.Ctx(), "first line");
  Log_Write(second.Ctx(), "second line");
  EXPECT_EQ(test::Read_File(first.Install() + "fwlog/fwlog_080314.dat"), "first line\r\n");
  EXPECT_EQ(test::Read_File(Log_File_Path(second.Ctx(), second.Ctx().Now())), "second line\r\n");
  EXPECT_EQ(Time_Text(first.Ctx()), "12:00:00");
}

// State goes where the user may keep it: the install folder when the user owns it, else the
// user's data folder; a folder under /usr is the package manager's even for root, who owns it.
TEST(ProgramContextTest, WorkFolderByOwner) {
  test::Sandbox box;
  Program_Context& ctx = box.Ctx();
  ctx.Install_Folder_Set(box.Install());
  EXPECT_EQ(ctx.work_folder, box.Install());
  ctx.Install_Folder_Set("/usr/lib");
  EXPECT_EQ(ctx.install_folder, "/usr/lib/");
  EXPECT_EQ(ctx.work_folder, box.Path("data/quelta/"));
  EXPECT_TRUE(std::filesystem::is_directory(ctx.work_folder));
}

// The skin's look: "def", or "plus" for anything else, an empty choice included.
TEST(ProgramContextTest, SkinChoice) {
  Program_Context ctx;
  EXPECT_FALSE(ctx.Skin_Is_Def());
  ctx.Skin_Set("DEF");
  EXPECT_TRUE(ctx.Skin_Is_Def());
  ctx.Skin_Set("");
  EXPECT_EQ(ctx.skin, "plus");
}

}  // namespace
}  // namespace quelta
