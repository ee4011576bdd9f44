/*
 * Runs swaptool in a sandbox against files placed in its install folder, and checks how it
 * replaces pellix with pellix.new and starts the corvell agent. The fixture installs swaptool once
 * per test and writes files with chosen modes. Its shell-script agent records the working
 * directory and the arguments it was given. The tests cover argument and exit-code cases, a first
 * install with no old pellix, and waiting while a process named pellix still runs.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>
#include <filesystem>

#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

class SwaptoolTest : public ::testing::Test {
 protected:
  void SetUp() override { swaptool = box.Install_Program("swaptool"); }
  std::string In(const std::string& name) const { return box.Install() + name; }
  void Place(const std::string& name, const std::string& contents, fs::perms mode) const {
    box.Write("install/" + name, contents);
    fs::permissions(In(name), mode);
  }
  // A stand-in agent that records how it was started.
  void Agent() const {
    // The script writes to a temporary name and then renames it, so corvell.out exists only once
    // its line is complete and is never read half-written.
    Place("corvell", "#!/bin/sh\necho \"$PWD|$*\" > corvell.tmp && mv corvell.tmp corvell.out\n",
          fs::perms(0755));
  }
  bool Agent_Started() const {
    // Polls for up to 10 seconds, because the agent may still be running after swaptool has
    // exited.
    return QTest::qWaitFor([&] { return fs::exists(In("corvell.out")); }, 10000);
  }
  // canonical resolves links so the path matches what $PWD holds inside the script; the agent must
  // get exactly the argument "auto".
  std::string Agent_Call() const { return fs::canonical(box.Install()).string() + "|auto\n"; }
  test::Sandbox box;
  std::string swaptool;
};

TEST_F(SwaptoolTest, SwapsAndStartsTheAgent) {
  struct Case {
    const char* name;
    QStringList args;
    bool new_file, agent;
    int exit_code;
    const char* pellix_after;
    bool agent_started;
  };
  // Exit codes, as these cases show: 0 means swapped and started, 1 means pellix.new was missing
  // but the agent still started, 2 means a bad or missing argument and nothing was done, and 4
  // means swapped but there was no agent.
  const Case cases[] = {
      {"swap", {"auto"}, true, true, 0, "NEW", true},
      {"any case, blanks", {" AUTO "}, true, true, 0, "NEW", true},
      {"no pellix.new", {"auto"}, false, true, 1, "OLD", true},
      {"wrong argument", {"now"}, true, true, 2, "OLD", false},
      {"no argument", {}, true, true, 2, "OLD", false},
      {"no agent", {"auto"}, true, false, 4, "NEW", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one sandbox, so the previous case's leftovers are removed; pellix is
    // rewritten below each time.
    for (const char* f : {"pellix.new", "corvell", "corvell.out"}) fs::remove(In(f));
    Place("pellix", "OLD", fs::perms(0750));
    if (c.new_file) Place("pellix.new", "NEW", fs::perms(0644));
    if (c.agent) Agent();

    EXPECT_EQ(QProcess::execute(QString::fromStdString(swaptool), c.args), c.exit_code);
    EXPECT_EQ(test::Read_File(In("pellix")), c.pellix_after);
    if (std::string(c.pellix_after) == "NEW") {
      EXPECT_FALSE(fs::exists(In("pellix.new")));
      // The replaced file keeps the old pellix's mode 0750, not the 0644 of pellix.new.
      EXPECT_EQ(fs::status(In("pellix")).permissions(), fs::perms(0750));
    }
    if (c.agent_started) {
      ASSERT_TRUE(Agent_Started());
      EXPECT_EQ(test::Read_File(In("corvell.out")), Agent_Call());
    } else {
      EXPECT_FALSE(fs::exists(In("corvell.out")));
    }
  }
}

TEST_F(SwaptoolTest, NewFileWithoutOldOneBecomesExecutable) {
  Agent();
  Place("pellix.new", "NEW", fs::perms(0600));
  EXPECT_EQ(QProcess::execute(QString::fromStdString(swaptool), {"auto"}), 0);
  EXPECT_EQ(test::Read_File(In("pellix")), "NEW");
  // With no old mode to keep, 0600 becomes 0755.
  EXPECT_EQ(fs::status(In("pellix")).permissions(), fs::perms(0755));
  EXPECT_TRUE(Agent_Started());
}

TEST_F(SwaptoolTest, WaitsUntilPellixHasEnded) {
  // The running pellix is a copy of sleep, so it matches by name.
  fs::copy_file("/bin/sleep", In("pellix"));
  Place("pellix.new", "NEW", fs::perms(0644));
  Agent();
  QProcess pellix;
  pellix.start(QString::fromStdString(In("pellix")), {"600"});
  ASSERT_TRUE(pellix.waitForStarted());

  QProcess swap;
  swap.start(QString::fromStdString(swaptool), {"auto"});
  QByteArray said;
  // Standard error can arrive in pieces, so it is gathered in said until the whole message has
  // appeared.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (said += swap.readAllStandardError()).contains("waiting for pellix"); }, 10000));
  // Past its first look, still waiting: nothing replaced, no agent.
  EXPECT_TRUE(fs::exists(In("pellix.new")));
  EXPECT_FALSE(fs::exists(In("corvell.out")));

  pellix.kill();
  ASSERT_TRUE(pellix.waitForFinished());
  ASSERT_TRUE(swap.waitForFinished(30000));
  EXPECT_EQ(swap.exitCode(), 0);
  EXPECT_EQ(test::Read_File(In("pellix")), "NEW");
  EXPECT_TRUE(Agent_Started());
}

}  // namespace
}  // namespace quelta
