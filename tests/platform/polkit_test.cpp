// What the platform asks of polkit: pkcheck's answer about the installer's action, and the
// text agent that asks for a password on the terminal. Stand-ins take the real programs' places
// through their variables and record how they were started.
#include <gtest/gtest.h>

#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/auth_agent.h"
#include "platform/elevation.h"
#include "platform/terminal.h"
#include "tests/support/eventually.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

using platform::Polkit_Answer;

// A variable set for one test, and unset again.
class Variable_Set {
 public:
  Variable_Set(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~Variable_Set() { ::unsetenv(name_); }
  Variable_Set(const Variable_Set&) = delete;
  Variable_Set& operator=(const Variable_Set&) = delete;

 private:
  const char* name_;
};

std::string Script(const test::Sandbox& box, const std::string& name, const std::string& body) {
  const std::string path = box.Write(name, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// The process's start as the kernel's stat line has it, read apart from the product's code.
std::string Start_Of_This_Process() {
  QProcess awk;
  awk.start("awk", {"{print $22}", QString("/proc/%1/stat").arg(::getpid())});
  awk.waitForFinished(10000);
  return awk.readAllStandardOutput().trimmed().toStdString();
}

// A password is asked on the terminal only by its foreground: a background job that asked
// would be stopped by the terminal and wait there for nobody.
TEST(PolkitTest, OnlyTheTerminalsForegroundCountsAsOnATerminal) {
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The session's leader is its terminal's foreground; a group of its own is a background job.
    const int foreground = platform::Stdin_Is_Terminal() ? 1 : 0;
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      ::_exit(platform::Stdin_Is_Terminal() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(job, &status, 0);
    const int background = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    ::_exit(foreground * 2 + background);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);  // foreground yes, background no
}

TEST(PolkitTest, AProcessIsNamedByPidStartAndUser) {
  const std::string pid = std::to_string(::getpid());
  const std::string start = Start_Of_This_Process();
  ASSERT_FALSE(start.empty());
  EXPECT_EQ(platform::Polkit_Process(::getpid()), pid + "," + start);
  EXPECT_EQ(platform::Polkit_Process(::getpid(), 1000u), pid + "," + start + ",1000");
  // A process that is not there: its pid alone, never a start taken for a uid.
  EXPECT_EQ(platform::Polkit_Process(0x3FFFFFFF, 1000u), std::to_string(0x3FFFFFFF));
}

// pkcheck's exit codes, asked without interaction; a pkcheck that hangs is ended at the bound.
TEST(PolkitTest, PkcheckAnswers) {
  test::Sandbox box;
  struct Case {
    const char* body;  // nullptr: no such program
    Polkit_Answer answer;
  };
  const Case cases[] = {
      {"exit 0\n", Polkit_Answer::Yes},
      {"exit 2\n", Polkit_Answer::Challenge},
      {"exit 1\n", Polkit_Answer::No},
      {"exit 3\n", Polkit_Answer::No},
      {"exit 127\n", Polkit_Answer::Unknown},
      {"kill -9 $$\n", Polkit_Answer::Unknown},
      {"exec sleep 30\n", Polkit_Answer::Unknown},
      {nullptr, Polkit_Answer::Unknown},
  };
  const std::string args = box.Path("pkcheck.args");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body ? c.body : "missing");
    fs::remove(args);
    const std::string program =
        c.body ? Script(box, "pkcheck", "echo \"$@\" > '" + args + "'\necho said; echo asked >&2\n" + c.body)
               : box.Path("no-pkcheck");
    Variable_Set command("QUELTA_PKCHECK_COMMAND", program);
    EXPECT_EQ(platform::Polkit_Check("org.example.act", 1000), c.answer);
    if (c.body) {
      EXPECT_EQ(test::Read_File(args), "--action-id org.example.act --process " +
                                           platform::Polkit_Process(::getpid(), ::getuid()) + "\n");
    }
  }
}

// The text agent: started for this process beside any agent the session has, ready once it
// closes the pipe it was given; one that ends first, is missing or never registers is given
// up with why, and none is left running.
TEST(PolkitTest, TextAgentReadyOrGivenUp) {
  test::Sandbox box;
  struct Case {
    const char* name;
    const char* body;  // after its start is recorded and its end trapped; nullptr: no program
    bool registered;
    const char* why;  // after the program's path
    bool ended;       // it was ended, not ended by itself
  };
  const Case cases[] = {
      {"registers", "eval \"exec $fd>&-\"\n", true, "", true},
      {"fails", "exit 127\n", false, " ended before it registered (exit code 127)", false},
      {"silent", "", false, " did not register within 1 s", true},
      {"missing", nullptr, false, " could not be started: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string started = box.Path(std::string(c.name) + ".started");
    const std::string ended = box.Path(std::string(c.name) + ".ended");
    const std::string program =
        // The descriptor's number may take two digits, which sh cannot close: bash runs it.
        c.body ? Script(box, c.name,
                        "[ -n \"$BASH_VERSION\" ] || exec /bin/bash \"$0\" \"$@\"\n"
                        "echo \"$@\" >> '" +
                            started +
                            "'\n"
                            "while [ $# -gt 0 ]; do [ \"$1\" = --notify-fd ] && fd=$2; shift; done\n"
                            "trap 'kill $child 2>/dev/null; echo ended >> " +
                            ended + "; exit 0' TERM\n" + c.body + "sleep 30 & child=$!\nwait $child\n")
               : box.Path("no-agent");
    Variable_Set command("QUELTA_TTY_AGENT_COMMAND", program);
    platform::Tty_Auth_Agent agent;
    std::vector<std::pair<bool, std::string>> said;
    QObject::connect(&agent, &platform::Tty_Auth_Agent::ready,
                     [&](bool registered, const std::string& why) { said.emplace_back(registered, why); });
    agent.Start(1000);
    ASSERT_TRUE(test::Eventually([&] { return !said.empty(); }, 10000));
    EXPECT_EQ(said[0].first, c.registered);
    EXPECT_EQ(said[0].second.rfind(c.registered ? "" : program + c.why, 0), 0u) << said[0].second;
    EXPECT_EQ(agent.Running(), c.registered);
    if (c.body) {
      EXPECT_TRUE(std::regex_match(test::Read_File(started),
                                   std::regex("--process " + platform::Polkit_Process(::getpid()) +
                                              " --notify-fd [0-9]+ --fallback\n")))
          << test::Read_File(started);
    }
    agent.End();
    EXPECT_FALSE(agent.Running());
    EXPECT_EQ(test::Read_File(ended), c.ended ? "ended\n" : "");
    EXPECT_EQ(said.size(), 1u);
  }
}

}  // namespace
}  // namespace quelta
