// A packaged agent has no setup step: the user's first start writes the per-user set-up for
// the folder corvell runs from, and later starts leave it alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/settings.h"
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
  fs::remove(Settings_File());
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
  Setting_Write("userinfo", "opt", "3");
  Setting_Write("userinfo", "where_set", "");
  Start_Agent();
  EXPECT_EQ(Setting("userinfo", "opt"), "3");
  EXPECT_EQ(Setting("autoplay", "inst_path"), box.Install());
  EXPECT_EQ(Autostart(), entry);
}

}  // namespace
}  // namespace quelta
