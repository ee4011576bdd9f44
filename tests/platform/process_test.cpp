// Programs run as jobs followed by their signals, the blocking run for the drive tools, and
// the end of a process, all with real processes in a sandbox.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

#include "platform/elevation.h"
#include "platform/process.h"
#include "tests/support/eventually.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace quelta::platform {
namespace {

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Gone, or a zombie nobody has reaped yet.
bool Gone(const std::string& pid) {
  const std::string stat = test::Read_File("/proc/" + Trimmed(pid) + "/stat");
  return stat.empty() || stat.find(") Z ") != std::string::npos;
}

class ProcessJobTest : public ::testing::Test {
 protected:
  // Runs a job to its end; the result, or nullopt when no end came within 10 s.
  std::optional<Run_Result> Run(const std::string& program, const std::vector<std::string>& args,
                                int timeout_ms = -1) {
    Process_Job job;
    std::optional<Run_Result> got;
    int ends = 0;
    job.Start(program, args, box.Root(), timeout_ms);
    // Connected after Start: the end still comes, from the event loop.
    QObject::connect(&job, &Process_Job::finished, [&](const Run_Result& r) {
      got = r;
      ++ends;
    });
    if (!test::Eventually([&] { return ends > 0; }, 10000)) return std::nullopt;
    QSignalSpy more(&job, &Process_Job::finished);
    EXPECT_FALSE(more.wait(100));  // once only
    EXPECT_EQ(ends, 1);
    return got;
  }
  test::Sandbox box;
};

TEST_F(ProcessJobTest, EndsWithWhatTheRunCameTo) {
  const std::string plain = box.Write("not-a-program", "text");
  const std::string pid_file = box.Path("child.pid");
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    int timeout_ms;
    bool started, finished;
    int exit_code;
  };
  const Case cases[] = {
      // One argument with blanks and quotes, no shell to split it; run in the folder given.
      {"exit code",
       "/bin/sh",
       {"-c", "printf '%s' \"$(pwd -P)|$0\" > where.txt; exit 3", "a \"b\"  c"},
       -1,
       true,
       true,
       3},
      {"killed by a signal", "/bin/sh", {"-c", "kill -9 $$"}, -1, true, true, -1},
      {"missing program", box.Path("no-such-tool"), {}, -1, false, false, -1},
      {"not a program", plain, {}, -1, false, false, -1},
      // Past its bound the whole group goes, what the program started included.
      {"out of time",
       "/bin/sh",
       {"-c", "sleep 300 & echo $! > " + pid_file + "; wait"},
       300,
       true,
       false,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = Run(c.program, c.args, c.timeout_ms);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->started, c.started);
    EXPECT_EQ(result->finished, c.finished);
    EXPECT_EQ(result->exit_code, c.exit_code);
    EXPECT_EQ(result->error.empty(), c.started);
  }
  EXPECT_EQ(test::Read_File(box.Path("where.txt")), fs::canonical(box.Root()).string() + "|a \"b\"  c");
  const std::string child = test::Read_File(pid_file);
  ASSERT_FALSE(child.empty());
  EXPECT_TRUE(test::Eventually([&] { return Gone(child); }, 2000));
}

// A job that lets go of its program, or is destroyed, never ends it: it runs to its end.
TEST_F(ProcessJobTest, ALetGoProgramRunsToItsEnd) {
  for (const bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed ? "destroyed" : "detached");
    const std::string marker = box.Path(destroyed ? "destroyed.txt" : "detached.txt");
    auto job = std::make_unique<Process_Job>();
    QSignalSpy ended(job.get(), &Process_Job::finished);
    job->Start("/bin/sh", {"-c", "echo $$ > " + marker + ".pid; sleep 1; echo done > " + marker});
    ASSERT_TRUE(test::Eventually([&] { return !test::Read_File(marker + ".pid").empty(); }, 5000));
    EXPECT_TRUE(job->Running());
    if (destroyed) {
      job.reset();
    } else {
      job->Detach();
      EXPECT_FALSE(job->Running());
    }
    EXPECT_FALSE(Gone(test::Read_File(marker + ".pid")));
    EXPECT_TRUE(test::Eventually([&] { return test::Read_File(marker) == "done\n"; }, 5000));
    EXPECT_TRUE(test::Eventually([&] { return Gone(test::Read_File(marker + ".pid")); }, 2000));
    EXPECT_EQ(ended.count(), 0);
  }
}

// The drive tools' blocking run lets no event run inside it, and still keeps its bound.
TEST_F(ProcessJobTest, BlockingRunHasNoEventLoopOfItsOwn) {
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  const Run_Result done = Process_Run_Wait("/bin/sh", {"-c", "sleep 0.2; exit 4"}, box.Root());
  EXPECT_TRUE(done.finished);
  EXPECT_EQ(done.exit_code, 4);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(test::Eventually([&] { return ran; }, 1000));

  const Run_Result hung = Process_Run_Wait("/bin/sleep", {"30"}, box.Root(), 200);
  EXPECT_TRUE(hung.started);
  EXPECT_FALSE(hung.finished);
  EXPECT_FALSE(Process_Run_Wait(box.Path("no-such-tool"), {}).started);
}

TEST_F(ProcessJobTest, EndingAProcessThatIgnoresTheRequestKillsIt) {
  for (const bool stubborn : {false, true}) {
    SCOPED_TRACE(stubborn ? "ignores TERM" : "ends on TERM");
    Process_Job job;
    const std::string pid_file = box.Path(stubborn ? "stubborn.pid" : "polite.pid");
    job.Start("/bin/sh", {"-c", std::string(stubborn ? "trap '' TERM; " : "") + "echo $$ > " + pid_file +
                                    "; sleep 30 & wait"});
    ASSERT_TRUE(test::Eventually([&] { return !test::Read_File(pid_file).empty(); }, 5000));
    const pid_t pid = static_cast<pid_t>(std::stol(test::Read_File(pid_file)));
    EXPECT_TRUE(Process_End(pid));
    EXPECT_TRUE(Gone(test::Read_File(pid_file)));
    ::kill(-pid, SIGKILL);  // the sleep it left
    // The job learns of the end before it goes, as the run's own jobs do.
    EXPECT_TRUE(test::Eventually([&job] { return !job.Running(); }, 5000));
  }
}

}  // namespace
}  // namespace quelta::platform

namespace quelta::platform {
namespace {

// Run as root, a program is started only when it and every folder on the way to it belong to
// root and nobody else may change them; a sticky folder others may write (as /tmp) is no way
// in. What is refused never starts, by any of the ways a program is started.
TEST(RootRunTest, OnlyWhatRootAloneCanChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  test::Sandbox box;
  constexpr uid_t kUser = 65534;
  const auto mode_755 = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
  struct Case {
    const char* name;
    std::function<void(const std::string& folder, const std::string& program)> make;
    bool runs;
  };
  const Case cases[] = {
      {"root's", [](auto&, auto&) {}, true},
      {"another user's program",
       [](auto&, auto& program) { ASSERT_EQ(::chown(program.c_str(), kUser, 0), 0); }, false},
      {"another user's folder", [](auto& folder, auto&) { ASSERT_EQ(::chown(folder.c_str(), kUser, 0), 0); },
       false},
      {"a program its group may write",
       [&](auto&, auto& program) { fs::permissions(program, mode_755 | fs::perms::group_write); }, false},
      {"a folder anyone may write", [](auto& folder, auto&) { fs::permissions(folder, fs::perms::all); },
       false},
      {"a sticky folder anyone may write",
       [](auto& folder, auto&) { fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit); }, true},
      {"a link to another user's program",
       [&](auto& folder, auto& program) {
         const std::string theirs = folder + "/theirs";
         fs::rename(program, theirs);
         ASSERT_EQ(::chown(theirs.c_str(), kUser, 0), 0);
         fs::create_symlink(theirs, program);
       },
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = box.Path("tools" + std::to_string(++n));
    const std::string marker = box.Path("ran" + std::to_string(n));
    const std::string program =
        box.Write("tools" + std::to_string(n) + "/helper", "#!/bin/sh\ntouch '" + marker + "'\n");
    fs::permissions(folder, mode_755);
    fs::permissions(program, mode_755);
    c.make(folder, program);
    std::string why;
    EXPECT_EQ(Root_May_Run(program, why), c.runs) << why;
    const Run_Result run = Process_Run_Wait(program, {}, {}, 10000);
    EXPECT_EQ(run.started, c.runs) << run.error;
    EXPECT_EQ(fs::exists(marker), c.runs);
    if (!c.runs) {
      EXPECT_EQ(run.error.rfind(kRootRefusal, 0), 0u) << run.error;
      EXPECT_FALSE(Process_Start_Detached(program, {}));
    }
  }
}

}  // namespace
}  // namespace quelta::platform
