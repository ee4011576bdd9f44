/*
 * Tests the process helpers against real child processes: matching by executable name, finding and
 * killing every process of a name, and running a tool with a time bound. It also covers closing
 * another process's window, the one-copy lock and opening a URL through a configured handler.
 * Spawned processes are copies of sleep under unique names, so name matches cannot hit unrelated
 * processes.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <QProcess>
#include <filesystem>

#include "common/process_utils.h"
#include "common/settings.h"
#include "platform/events.h"
#include "platform/instance.h"
#include "tests/support/sandbox.h"
#include "tests/support/eventually.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

// Gives each test a sandbox whose install folder receives the copied executables.
class ProcessTest : public ::testing::Test {
 protected:
  // A copy of sleep under another name, so the test owns every process of that name.
  std::string Sleeper(const std::string& name) {
    std::string path = box.Install() + name;
    // overwrite_existing lets a name be reused within a run without copy_file throwing.
    fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
    return path;
  }
  test::Sandbox box;
};

// Both sides are compared in lower case against the end of the path, so MyFlashRun matches
// flashrun but flashrun2 does not. A name longer than the path, or an empty name, matches nothing.
TEST(ExeNameTest, MatchesByLowerCaseEnding) {
  struct Case {
    const char* exe;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"/opt/q/flashrun", "flashrun", true},   {"flashrun", "FLASHRUN", true},
      {"/opt/q/MyFlashRun", "flashrun", true}, {"/opt/q/flashrun2", "flashrun", false},
      {"/opt/q/corvell", "", false},           {"run", "flashrun", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Exe_Name_Matches(c.exe, c.name), c.match) << c.exe << " " << c.name;
}

// Two copies run, so Process_Kill must end all of them, not just the first one found. Afterwards
// both find and kill report false because nothing of that name is left.
TEST_F(ProcessTest, FindAndKillEveryCopy) {
  std::string exe = Sleeper("qtestcorvell");
  QProcess a, b;
  a.start(QString::fromStdString(exe), {"30"});
  b.start(QString::fromStdString(exe), {"30"});
  ASSERT_TRUE(a.waitForStarted());
  ASSERT_TRUE(b.waitForStarted());

  EXPECT_TRUE(Process_Find("qtestcorvell"));
  EXPECT_TRUE(Process_Find("QTESTCORVELL"));
  // An empty name is refused by both helpers instead of matching every process.
  EXPECT_FALSE(Process_Find(""));
  EXPECT_FALSE(Process_Kill(""));
  EXPECT_TRUE(Process_Kill("qtestcorvell"));
  for (QProcess* p : {&a, &b}) {
    // The kill lands asynchronously, so each child gets up to 5000 ms to be seen exiting before
    // its state is checked.
    if (p->state() != QProcess::NotRunning) p->waitForFinished(5000);
    EXPECT_EQ(p->state(), QProcess::NotRunning);
  }
  EXPECT_FALSE(Process_Find("qtestcorvell"));
  EXPECT_FALSE(Process_Kill("qtestcorvell"));
}

TEST_F(ProcessTest, ShellWaitReportsEndAndStartFailure) {
  // The shell's exit status 3 comes back in exit_code, and pwd shows that the tool ran in the
  // install folder.
  auto done = Shell_Wait(box.Ctx(), "/bin/sh", {"-c", "pwd > where.txt; exit 3"});
  EXPECT_TRUE(done.started);
  EXPECT_TRUE(done.finished);
  EXPECT_EQ(done.exit_code, 3);
  // Tools run in the install folder.
  EXPECT_EQ(test::Read_File(box.Install() + "where.txt"), fs::canonical(box.Install()).string() + "\n");

  // A missing file and a non-executable file both fail to start, and the missing one also fills
  // error.
  auto missing = Shell_Wait(box.Ctx(), box.Install() + "no-such-tool");
  EXPECT_FALSE(missing.started);
  EXPECT_FALSE(missing.error.empty());

  std::string plain = box.Write("install/not-a-program", "text");
  EXPECT_FALSE(Shell_Wait(box.Ctx(), plain).started);
}

TEST_F(ProcessTest, ShellWaitRunsNoEventsAndHonoursItsBound) {
  bool ran = false;
  // The timer is due well before the 0.3 s sleep ends, so ran staying false shows that Shell_Wait
  // blocks without processing Qt events.
  QTimer::singleShot(50, [&] { ran = true; });
  auto r = Shell_Wait(box.Ctx(), Sleeper("qtestsleeper"), {"0.3"});
  EXPECT_TRUE(r.finished);
  EXPECT_FALSE(ran);  // no event loop inside the wait: the timer runs only afterwards

  // With a bound of 200, the 30-second sleeper is reported started but not finished, and it has
  // already been ended by the time Shell_Wait returns.
  auto hung = Shell_Wait(box.Ctx(), Sleeper("qtesthung"), {"30"}, 200);
  EXPECT_TRUE(hung.started);
  EXPECT_FALSE(hung.finished);
  EXPECT_FALSE(Process_Find("qtesthung"));  // a tool past its bound is ended

  // What a hung tool started is ended with it.
  const std::string pid_file = box.Path("child.pid");
  // The shell records its background child's pid and then waits on it. When the bound ends the
  // shell, the child must end too, which the /proc check confirms.
  auto parent = Shell_Wait(box.Ctx(), "/bin/sh", {"-c", "sleep 300 & echo $! > " + pid_file + "; wait"}, 300);
  EXPECT_FALSE(parent.finished);
  const std::string child = test::Read_File(pid_file);
  ASSERT_FALSE(child.empty());
  // Gone, or at most a zombie nobody has reaped yet (the kill takes a moment to land).
  auto ended = [&] {
    std::string stat = test::Read_File("/proc/" + Trim(child) + "/stat");
    // An empty read means the pid no longer exists, and ") Z " in the stat line marks a zombie;
    // both count as ended.
    return stat.empty() || stat.find(") Z ") != std::string::npos;
  };
  EXPECT_TRUE(test::Eventually(ended, 2000));
}

TEST_F(ProcessTest, WindowCloseReachesAnotherProcess) {
  std::string marker = box.Path("closed.txt");
  QProcess target;
  // The helper opens a window with the given title and writes "closed" to the marker when asked to
  // close. Its "ready" line shows the window exists before any request is sent.
  target.start(CLOSE_TARGET, {"Quelta Firmware Main Tray", QString::fromStdString(marker)});
  ASSERT_TRUE(target.waitForReadyRead(10000));
  ASSERT_EQ(target.readLine().trimmed(), "ready");

  Window_Close("Some Other Title");  // no such window: returns, nothing happens
  EXPECT_FALSE(fs::exists(marker));

  // The marker is read with no waiting, so Window_Close must return only after the target has
  // handled the close.
  Window_Close("Quelta Firmware Main Tray");
  // The request returns only after the receiver has handled it.
  EXPECT_EQ(test::Read_File(marker), "closed");
  if (target.state() != QProcess::NotRunning) target.waitForFinished(5000);
  EXPECT_EQ(target.state(), QProcess::NotRunning);
  EXPECT_EQ(target.exitCode(), 0);
}

// Another_Copy_Running answers per program name and settings folder. Under a second Sandbox the
// same name reads as not running, and a second lock on the held name fails within its wait of 100.
TEST_F(ProcessTest, OneLockPerProgramAndSettingsFolder) {
  EXPECT_FALSE(platform::Another_Copy_Running("corvell"));
  platform::Instance_Lock first("corvell");
  ASSERT_TRUE(first.Try_Acquire());
  EXPECT_TRUE(platform::Another_Copy_Running("corvell"));
  EXPECT_FALSE(platform::Another_Copy_Running("pellix"));
  {
    test::Sandbox other;  // another settings folder is another installation
    EXPECT_FALSE(platform::Another_Copy_Running("corvell"));
  }
  platform::Instance_Lock second("corvell");
  EXPECT_FALSE(second.Try_Acquire(100));
}

TEST_F(ProcessTest, ShellOpenUsesTheConfiguredHandler) {
  std::string out = box.Path("opened.txt");
  // The handler writes its first argument to a file. The URL with a space and a semicolon must
  // arrive as one unchanged argument, neither split nor run by a shell.
  std::string opener = box.Write("opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" > " + out + "\n");
  fs::permissions(opener, fs::perms::owner_all);
  ::setenv("QUELTA_OPEN_COMMAND", opener.c_str(), 1);
  ASSERT_TRUE(Shell_Open(box.Ctx(), "https://example.test/a b;rm -rf x"));
  // Shell_Open returns without waiting, so the test polls until the trailing newline shows the
  // handler's write is complete.
  EXPECT_TRUE(test::Eventually([&] { return test::Read_File(out).ends_with("\n"); }, 2000));
  EXPECT_EQ(test::Read_File(out), "https://example.test/a b;rm -rf x\n");
}

}  // namespace
}  // namespace quelta
