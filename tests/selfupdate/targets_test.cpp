/*
 * Tests how self-update requests map to folders on disk. Update_Folders_Get builds the platform
 * folders from an install path. File_Target_Of turns a request path and a folder spec into a
 * target with its real folder, its staging folder and a self-replacement flag. Root_Folder maps a
 * staging root name back to its real folder. Every refusal must also fill in the reason text.
 */
#include "selfupdate/targets.h"

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace quelta {
namespace {

// Each folder ends in a slash, so the expected targets below are plain concatenations. The staging
// folder is reused as kStaging.
const Update_Folders kFolders{"/win/", "/win/system/", "/own/", "/drive/", "/drive/Temp/queltafwauto/"};
const std::string kStaging = kFolders.staging;

TEST(UpdateFoldersTest, FoldersOfThePlatformEachEndWithSlash) {
  test::Sandbox box;
  // The install path is given without a trailing slash, and the own folder gains one ("bin"
  // becomes "bin/"). The drive root is compared as returned, so it already ends in a slash.
  const Update_Folders folders = Update_Folders_Get(box.Install() + "bin");
  EXPECT_EQ(folders.windows, box.Windows() + "/");
  EXPECT_EQ(folders.system, box.Windows() + "/system/");
  EXPECT_EQ(folders.own, box.Install() + "bin/");
  EXPECT_EQ(folders.drive_root, box.Drive_Root());
  EXPECT_EQ(folders.staging, box.Drive_Root() + "Temp/queltafwauto/");
}

TEST(FileTargetTest, EveryRootInAnyCaseWithItsSubFolders) {
  struct Case {
    std::string path, spec;
    std::string request_path, file_name, folder, staging;
    bool self = false;
  };
  const std::string long_name(255, 'n');
  // Roots match in any case, while the staging folder keeps the spec's spelling. Backslashes
  // become slashes and surrounding blanks are trimmed. A final "0" segment is dropped, but a "0"
  // followed by more segments stays. Unknown roots fall under the drive root. Only a top-level,
  // lower-case "pellix.new" counts as self-replacement.
  const Case cases[] = {
      {"read_eng.txt", "APP_DIR", "read_eng.txt", "read_eng.txt", "/own/", kStaging + "APP_DIR/"},
      {"image\\logo.jpg", "app_dir\\image", "image/logo.jpg", "logo.jpg", "/own/image/",
       kStaging + "app_dir/image/"},
      {"x.dll", "Sys_Dir", "x.dll", "x.dll", "/win/system/", kStaging + "Sys_Dir/"},
      {"a.ini", "win_dir\\sub\\deeper", "a.ini", "a.ini", "/win/sub/deeper/",
       kStaging + "win_dir/sub/deeper/"},
      {"t\\tool.txt", "Program Files\\Vendor\\Tool", "t/tool.txt", "tool.txt",
       "/drive/Program Files/Vendor/Tool/", kStaging + "Program Files/Vendor/Tool/"},
      {"a.txt", "APP_DIR\\0", "a.txt", "a.txt", "/own/", kStaging + "APP_DIR/"},
      {"a.txt", "APP_DIR\\0\\x", "a.txt", "a.txt", "/own/0/x/", kStaging + "APP_DIR/0/x/"},
      {"a.txt", "APP_DIR/image", "a.txt", "a.txt", "/own/image/", kStaging + "APP_DIR/image/"},
      {" a.txt ", " APP_DIR ", "a.txt", "a.txt", "/own/", kStaging + "APP_DIR/"},
      {"a.txt", "APP_DIR\\" + long_name, "a.txt", "a.txt", "/own/" + long_name + "/",
       kStaging + "APP_DIR/" + long_name + "/"},
      {"pellix.new", "APP_DIR", "pellix.new", "pellix.new", "/own/", kStaging + "APP_DIR/", true},
      {"Pellix.new", "APP_DIR", "Pellix.new", "Pellix.new", "/own/", kStaging + "APP_DIR/"},
      {"bin\\pellix.new", "APP_DIR", "bin/pellix.new", "pellix.new", "/own/", kStaging + "APP_DIR/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + "=" + c.spec);
    std::string why;
    auto target = File_Target_Of(kFolders, c.path, c.spec, &why);
    // ASSERT stops the test here, because the lines below dereference the target.
    ASSERT_TRUE(target) << why;
    EXPECT_EQ(target->request_path, c.request_path);
    EXPECT_EQ(target->file_name, c.file_name);
    EXPECT_EQ(target->folder, c.folder);
    EXPECT_EQ(target->staging, c.staging);
    EXPECT_EQ(target->self_replacement, c.self);
  }
}

TEST(FileTargetTest, NamesThatWouldLeaveTheirFolderAreRefused) {
  const std::string too_long(256, 'n');
  // The refused cases include parent or current-folder segments, leading separators, empty
  // segments, drive letters, control characters and embedded NULs. Blank input is refused too. A
  // segment of 256 characters fails, while 255 passed above.
  const std::pair<std::string, std::string> cases[] = {
      {"..\\x", "APP_DIR"},
      {"a\\..\\..\\x", "APP_DIR"},
      {"x", "APP_DIR\\..\\.."},
      {"x", ".."},
      {".", "APP_DIR"},
      {"x", "APP_DIR\\."},
      {"\\x", "APP_DIR"},
      {"/etc/passwd", "APP_DIR"},
      {"x", "\\APP_DIR"},
      {"x", "/tmp"},
      {"a\\\\b", "APP_DIR"},
      {"x", "APP_DIR\\"},
      {"x", "APP_DIR\\\\sub"},
      {"C:\\x", "APP_DIR"},
      {"x", "C:\\Windows"},
      {"x", "c:"},
      {"a\x01"
       "b",
       "APP_DIR"},
      {std::string("a\0b", 3), "APP_DIR"},
      {"x", "APP\tDIR"},
      {"", "APP_DIR"},
      {"  ", "APP_DIR"},
      {"x", ""},
      {too_long, "APP_DIR"},
      {"x", "APP_DIR\\" + too_long},
  };
  for (const auto& [path, spec] : cases) {
    SCOPED_TRACE(path + "=" + spec);
    std::string why;
    EXPECT_FALSE(File_Target_Of(kFolders, path, spec, &why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(RootFolderTest, StagingNamesMapBackToTheirRoots) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"APP_DIR", "/own/"},
      {"app_dir", "/own/"},
      {"Win_Dir", "/win/"},
      {"SYS_DIR", "/win/system/"},
      {"Program Files", "/drive/Program Files/"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"a/b", std::nullopt},
      {"a\\b", std::nullopt},
      {"C:", std::nullopt},
      {"a\x01", std::nullopt},
      {std::string(256, 'n'), std::nullopt},
  };
  // Only a single valid segment maps to a folder. Separators, dots, drive letters, control
  // characters and over-long names give nullopt.
  for (const auto& [root, folder] : cases) EXPECT_EQ(Root_Folder(kFolders, root), folder) << root;
}

}  // namespace
}  // namespace quelta
