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

TEST(GroupWordTest, AdminForRootAndAdminGroups) {
  struct Case {
    uid_t uid;
    const char* primary;
    std::vector<std::string> groups;
    const char* word;
  };
  const Case cases[] = {
      {0, "root", {"root"}, "ADMIN"},
      {0, "staff", {}, "ADMIN"},
      {1000, "alice", {"alice", "sudo"}, "ADMIN"},
      {1000, "alice", {"wheel"}, "ADMIN"},
      {1000, "users", {"users", "admin"}, "ADMIN"},
      {1000, "alice", {"alice", "cdrom", "plugdev"}, "alice"},
      {1000, "users", {"Sudo", "sudoers", "wheels"}, "users"},
      {65534, "nogroup", {}, "nogroup"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(privtest::Group_Word(c.uid, c.primary, c.groups), c.word) << c.uid << " " << c.primary;
}

class PrivtestTest : public ::testing::Test {
 protected:
  std::string Settings() const { return box.Windows() + "/queltafwup.ini"; }
  std::string Group() const {
    return platform::Profile_Get(Settings(), "LOGON", "GROUP", 127).value_or("<missing>");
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
  ASSERT_EQ(QProcess::execute(QString::fromStdString(test::Bin_Dir() + "/privtest"), {}), 0);

  // What id says about this user, independently of the tool.
  QStringList groups = QString::fromStdString(Id({"-Gn"})).split(' ');
  bool admin =
      Id({"-u"}) == "0" || groups.contains("sudo") || groups.contains("wheel") || groups.contains("admin");
  EXPECT_EQ(Group(), admin ? "ADMIN" : Id({"-gn"}));
}

TEST_F(PrivtestTest, PlainUserGetsItsPrimaryGroup) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody || !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs root, a nobody user and setpriv";
  const group* primary = ::getgrgid(nobody->pw_gid);
  ASSERT_NE(primary, nullptr);
  std::string expected = primary->gr_name;

  EXPECT_TRUE(platform::Profile_Set(Settings(), "LOGON", "GROUP", "0"));
  fs::permissions(box.Root(), fs::perms(0755));
  fs::permissions(box.Windows(), fs::perms(0777));
  int rc =
      QProcess::execute("/usr/bin/setpriv", {"--reuid=" + QString::number(nobody->pw_uid),
                                             "--regid=" + QString::number(nobody->pw_gid), "--clear-groups",
                                             QString::fromStdString(test::Bin_Dir() + "/privtest")});
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(Group(), expected);
  EXPECT_NE(Group(), "ADMIN");
}

}  // namespace
}  // namespace quelta
