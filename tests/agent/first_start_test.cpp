// A packaged agent has no setup step: the user's first start writes the per-user set-up for
// the folder corvell runs from, and later starts leave it alone.
#include <gtest/gtest.h>

#include <filesystem>

#include <grp.h>
#include <unistd.h>

#include <QProcess>

#include "common/activity_log.h"
#include "common/settings.h"
#include "platform/clock.h"
#include "tests/agent/agent_fixture.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

class FirstStartTest : public test::Agent_Fixture {
 protected:
  std::string Autostart() const { return test::Read_File(box.Path("config/autostart/QUELTAODDFU.desktop")); }

  // Starts the real corvell and waits until its start-up has got past the set-up (it records
  // how it was started; the caller clears that first when settings exist).
  void Start_Agent() {
    agent = std::make_unique<test::Agent_Process>(box);
    agent->Start();
    ASSERT_TRUE(test::Eventually([&] { return Setting("userinfo", "where_set") == "icon_run"; }, 20000));
  }

  std::unique_ptr<test::Agent_Process> agent;
};

TEST_F(FirstStartTest, WritesTheSetUpOnceForTheAgentsFolder) {
  fs::remove(Settings_File(Ctx()));
  fs::remove(box.Path("config/autostart/QUELTAODDFU.desktop"));

  Start_Agent();
  EXPECT_EQ(Setting("autoplay", "inst_path"), box.Install());
  EXPECT_EQ(Setting("userinfo", "opt"), "2");
  EXPECT_EQ(Setting("userinfo", "filever"), "1.0.0");
  EXPECT_FALSE(Setting("userinfo", "filedate").empty());
  EXPECT_FALSE(Setting("userinfo", "guid").empty());
  const std::string entry = Autostart();
  EXPECT_NE(entry.find("Exec=" + box.Install() + "corvell vexarun"), std::string::npos) << entry;
  agent.reset();

  // The user's own choices survive the next start, and the entry stays as it was.
  EXPECT_TRUE(Setting_Write(Ctx(), "userinfo", "opt", "3"));
  EXPECT_TRUE(Setting_Write(Ctx(), "userinfo", "where_set", ""));
  Start_Agent();
  EXPECT_EQ(Setting("userinfo", "opt"), "3");
  EXPECT_EQ(Setting("autoplay", "inst_path"), box.Install());
  EXPECT_EQ(Autostart(), entry);
}

// A packaged install folder belongs to the system, not to the user: the agent runs from it
// and keeps the user's state (log, drive list, catalogue, downloads) in the user's own data
// folder, writing nothing into the package's folder. The folder stays root's and the agent
// runs as another user, as a packaged install is used.
TEST_F(FirstStartTest, StateOfAPackagedFolderGoesToTheUsersDataFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "running the agent as another user needs root";
  constexpr uid_t kUser = 65534;
  fs::remove(Settings_File(Ctx()));
  test::Simulated_Drives(box, test::kTwoDrives);
  fs::permissions(box.Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  // Everything of the user's belongs to the user; the install folder stays root's.
  for (const char* folder : {"windows", "config", "data", "runtime", "drive"}) {
    fs::create_directories(box.Path(folder));
    ASSERT_EQ(::chown(box.Path(folder).c_str(), kUser, kUser), 0);
    for (const auto& entry : fs::recursive_directory_iterator(box.Path(folder)))
      ASSERT_EQ(::lchown(entry.path().c_str(), kUser, kUser), 0);
  }
  std::vector<std::string> before;
  for (const auto& entry : fs::recursive_directory_iterator(box.Install())) before.push_back(entry.path());

  // A system without the administrator test, which this other user would fail.
  ::setenv("QUELTA_OS_VERSION", "4.10;1;A;0;1", 1);
  QProcess corvell;
  corvell.setProcessChannelMode(QProcess::ForwardedChannels);
  corvell.setChildProcessModifier([] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(127);
  });
  corvell.start(QString::fromStdString(box.Install() + "corvell"), {});
  ASSERT_TRUE(corvell.waitForStarted(10000));
  ::unsetenv("QUELTA_OS_VERSION");
  const std::string data = box.Path("data/quelta/");
  const std::string day_file = fs::path(Log_File_Path(Ctx(), Ctx().Now())).filename();
  // The log's second line lists the drives, which the probe found through the user's folder.
  EXPECT_TRUE(test::Eventually(
      [&] { return test::Read_File(data + "fwlog/" + day_file).find("Odd1=QD-2080") != std::string::npos; },
      20000));
  EXPECT_TRUE(fs::exists(data + "dummy.txt"));
  EXPECT_EQ(Setting("autoplay", "inst_path"), box.Install());
  corvell.kill();
  corvell.waitForFinished(10000);
  std::vector<std::string> after;
  for (const auto& entry : fs::recursive_directory_iterator(box.Install())) after.push_back(entry.path());
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace quelta
