#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/profile.h"
#include "tests/support/sandbox.h"
#include "tools/privtest/group_word.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

using platform::Polkit_Answer;

// Root and the administrator groups are administrators without a question to polkit; anyone
// else is one when polkit lets the user install, at once or with an administrator's password.
TEST(GroupWordTest, AdminGroupsThenPolkit) {
  struct Case {
    uid_t uid;
    const char* primary;
    std::vector<std::string> groups;
    Polkit_Answer polkit;
    bool asked;
    const char* word;
  };
  const Case cases[] = {
      {0, "root", {"root"}, Polkit_Answer::No, false, "ADMIN"},
      {0, "staff", {}, Polkit_Answer::No, false, "ADMIN"},
      {1000, "alice", {"alice", "sudo"}, Polkit_Answer::No, false, "ADMIN"},
      {1000, "alice", {"wheel"}, Polkit_Answer::Unknown, false, "ADMIN"},
      {1000, "users", {"users", "admin"}, Polkit_Answer::No, false, "ADMIN"},
      {1000, "alice", {"alice", "cdrom", "plugdev"}, Polkit_Answer::Challenge, true, "ADMIN"},
      {1000, "alice", {"alice"}, Polkit_Answer::Yes, true, "ADMIN"},
      {1000, "alice", {"alice", "cdrom", "plugdev"}, Polkit_Answer::No, true, "alice"},
      {1000, "users", {"Sudo", "sudoers", "wheels"}, Polkit_Answer::Unknown, true, "users"},
      {65534, "nogroup", {}, Polkit_Answer::No, true, "nogroup"},
  };
  for (const auto& c : cases) {
    bool asked = false;
    EXPECT_EQ(privtest::Group_Word(c.uid, c.primary, c.groups,
                                   [&] {
                                     asked = true;
                                     return c.polkit;
                                   }),
              c.word)
        << c.uid << " " << c.primary;
    EXPECT_EQ(asked, c.asked) << c.uid << " " << c.primary;
  }
}

class PrivtestTest : public ::testing::Test {
 protected:
  std::string Settings() const { return box.Windows() + "/queltafwup.ini"; }
  std::string Group() const {
    return platform::Profile_Get(Settings(), "LOGON", "GROUP", 127).value_or("<missing>");
  }
  // A pkcheck that records how it was asked (in a folder anyone may write) and ends with the
  // code given.
  std::string Asked() const { return box.Path("asked/pkcheck.args"); }
  QProcessEnvironment Pkcheck_Answering(int code) const {
    const std::string script = box.Write(
        "pkcheck", "#!/bin/sh\necho \"$@\" >> '" + Asked() + "'\nexit " + std::to_string(code) + "\n");
    fs::permissions(script, fs::perms(0755));
    fs::create_directories(box.Path("asked"));
    fs::permissions(box.Path("asked"), fs::perms::all);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUELTA_PKCHECK_COMMAND", QString::fromStdString(script));
    return env;
  }
  // privtest's exit code, run after the command given (setpriv, say).
  static int Privtest(const QProcessEnvironment& env, QStringList command = {}) {
    command << QString::fromStdString(test::Bin_Dir() + "/privtest");
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(command.takeFirst(), command);
    if (!run.waitForFinished(60000)) return -1;
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
  }
  test::Sandbox box;
};

std::string Id(const QStringList& args) {
  QProcess p;
  p.start("id", args);
  p.waitForFinished(10000);
  return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().toStdString();
}

TEST_F(PrivtestTest, WritesTheWordOfTheRealUser) {
  EXPECT_TRUE(platform::Profile_Set(Settings(), "LOGON", "GROUP", "0"));
  ASSERT_EQ(Privtest(Pkcheck_Answering(1)), 0);  // polkit says no

  // What id says about this user, independently of the tool.
  QStringList groups = QString::fromStdString(Id({"-Gn"})).split(' ');
  bool admin =
      Id({"-u"}) == "0" || groups.contains("sudo") || groups.contains("wheel") || groups.contains("admin");
  EXPECT_EQ(Group(), admin ? "ADMIN" : Id({"-gn"}));
  EXPECT_EQ(fs::exists(Asked()), !admin);  // polkit is asked only when the groups do not say
}

// A user in no administrator group: an administrator once polkit would ask for a password
// (a local, active session), refused where polkit says no (a remote or inactive one), or
// where it gives no answer. polkit is asked about the installer's action for privtest itself.
TEST_F(PrivtestTest, APlainUserIsWhatPolkitSays) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody || !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs root, a nobody user and setpriv";
  const group* primary = ::getgrgid(nobody->pw_gid);
  ASSERT_NE(primary, nullptr);
  fs::permissions(box.Root(), fs::perms(0755));
  fs::permissions(box.Windows(), fs::perms(0777));
  const QStringList as_nobody = {"/usr/bin/setpriv", "--reuid=" + QString::number(nobody->pw_uid),
                                 "--regid=" + QString::number(nobody->pw_gid), "--clear-groups"};
  struct Case {
    int pkcheck;  // its exit code
    std::string word;
  };
  const Case cases[] = {{2, "ADMIN"}, {0, "ADMIN"}, {1, primary->gr_name}, {127, primary->gr_name}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pkcheck);
    fs::remove(Asked());
    EXPECT_TRUE(platform::Profile_Set(Settings(), "LOGON", "GROUP", "0"));
    ASSERT_EQ(Privtest(Pkcheck_Answering(c.pkcheck), as_nobody), 0);
    EXPECT_EQ(Group(), c.word);
    // One question, without interaction, about a process of nobody's.
    const std::string asked = test::Read_File(Asked());
    const std::string head = "--action-id org.quelta.flashrun --process ";
    const std::string tail = "," + std::to_string(nobody->pw_uid) + "\n";
    ASSERT_EQ(asked.rfind(head, 0), 0u) << asked;
    EXPECT_EQ(asked.find('\n'), asked.size() - 1) << asked;
    EXPECT_EQ(asked.substr(asked.size() - tail.size()), tail) << asked;
  }
}

}  // namespace
}  // namespace quelta
