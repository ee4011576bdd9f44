// Writes, renames and removals that fail: each gives its reason, naming the file, and leaves
// exactly one line in the activity log; the settings, catalogue and record writes do the same.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "common/activity_log.h"
#include "common/file_changes.h"
#include "common/settings.h"
#include "platform/clock.h"
#include "tests/support/sandbox.h"
#include "tests/support/write_denied.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

// A small file system that is full, for as long as it lives; Made() is false where this
// machine lets no test mount one.
class Full_Disk {
 public:
  explicit Full_Disk(std::string folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    made_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!made_) return;
    std::FILE* f = std::fopen((folder_ + "/filler").c_str(), "wb");
    const std::string block(4096, 'x');
    while (f && std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    if (f) std::fclose(f);
  }
  ~Full_Disk() {
    if (made_) ::umount(folder_.c_str());
  }
  bool Made() const { return made_; }

 private:
  std::string folder_;
  bool made_ = false;
};

class FileChangesTest : public ::testing::Test {
 protected:
  void SetUp() override { Log_Folder_Make(box.Ctx()); }
  std::string Log() const { return test::Read_File(Log_File_Path(box.Ctx(), box.Ctx().Now())); }
  // The failure named the file and a reason, and the log holds its line once.
  void Expect_Reported(const File_Result& result, const std::string& file, const std::string& reason,
                       const std::string& log_before) {
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.why.find(file), std::string::npos) << result.why;
    EXPECT_NE(result.why.find(reason), std::string::npos) << result.why;
    const std::string added = Log().substr(log_before.size());
    EXPECT_EQ(added, "file error = " + result.why + "\r\n");
  }
  test::Sandbox box;
};

TEST_F(FileChangesTest, AFailedWriteRenameOrRemovalIsReportedOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "the immutable mark and a small file system need root";
  const std::string settings = Settings_File(box.Ctx());
  EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_opt, "1"));
  const std::string catalogue = box.Ctx().work_folder + kCatalogFileName;
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "QD-2080", "ver", "1.05"));

  struct Case {
    const char* what;
    std::string file;  // the file the failure must name
    const char* reason;
    std::function<File_Result()> change;
  } cases[] = {
      {"read-only settings file", settings, "Operation not permitted",
       [this] { return Setting_Write(box.Ctx(), setting::userinfo_opt, "2"); }},
      {"catalogue in a read-only install folder", catalogue, "Operation not permitted",
       [this] { return Catalog_Write(box.Ctx(), "QD-2080", "ver", "1.06"); }},
      {"removal in a read-only install folder", catalogue, "Operation not permitted",
       [&] { return Remove_Logged(box.Ctx(), catalogue); }},
      {"rename in a read-only install folder", catalogue, "Operation not permitted",
       [&] { return Rename_Logged(box.Ctx(), catalogue, catalogue + ".old"); }},
      {"record on a full disk", box.Path("full/fwins.ini"), "No space left on device",
       [&] {
         return Ini_Write(box.Ctx(), box.Path("full/fwins.ini"), "QD-2080", "ret", std::string(8192, 'x'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<test::Write_Denied> denied;
    std::unique_ptr<Full_Disk> full;
    if (c.file == settings) {
      denied = std::make_unique<test::Write_Denied>(settings);
    } else if (c.file == catalogue) {
      denied = std::make_unique<test::Write_Denied>(box.Install().substr(0, box.Install().size() - 1));
    } else {
      full = std::make_unique<Full_Disk>(box.Path("full"));
      if (!full->Made()) {
        ADD_FAILURE() << "no small file system could be mounted";
        continue;
      }
    }
    if (denied) {
      ASSERT_TRUE(denied->Held());
    }
    const std::string log_before = Log();
    Expect_Reported(c.change(), c.file, c.reason, log_before);
  }
  // What was there before stays as it was.
  EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_opt), "1");
  EXPECT_EQ(Catalog_Read(box.Ctx(), "QD-2080", "ver"), "1.05");
}

}  // namespace
}  // namespace quelta
