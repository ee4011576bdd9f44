#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>

#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

const char* kFolder = "update/QD 2080-240101120000/";

struct Case {
  const char* name;
  std::string package;   // relative to the install folder
  const char* contents;  // nullptr: no file
  fs::perms mode;
  const char* result;
  int exit_code;
};

const fs::perms kExec = fs::perms(0755);
const fs::perms kPlain = fs::perms(0644);

class FlashrunTest : public ::testing::Test {
 protected:
  int Run(const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(box.Install()));
    p.start(QString::fromStdString(test::Bin_Dir() + "/flashrun"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
  }
  test::Sandbox box;
};

TEST_F(FlashrunTest, RunsThePackageAndWritesTheOutcome) {
  const std::string pkg = std::string(kFolder) + "fw setup";
  const Case cases[] = {
      {"ok", pkg, "#!/bin/sh\n", kExec, "STATUS=OK\r\nERRORCODE=0\r\n", 0},
      {"failed", pkg, "#!/bin/sh\nexit 21\n", kExec, "STATUS=NG\r\nERRORCODE=21\r\n", 1},
      {"killed", pkg, "#!/bin/sh\nkill -9 $$\n", kExec, "STATUS=NG\r\nERRORCODE=1109\r\n", 1},
      {"missing", pkg, nullptr, kExec, "STATUS=NG\r\nERRORCODE=1002\r\n", 1},
      {"outside update", "tools/fw.sh", "#!/bin/sh\n", kExec, "STATUS=NG\r\nERRORCODE=1003\r\n", 1},
      {"dot-dot out of update", "update/../fw.sh", "#!/bin/sh\n", kExec, "STATUS=NG\r\nERRORCODE=1003\r\n",
       1},
      {"downloaded, no execute bit", pkg, "#!/bin/sh\n", kPlain, "STATUS=OK\r\nERRORCODE=0\r\n", 0},
      {"not a program", pkg, "plain text\n", kExec, "STATUS=NG\r\nERRORCODE=1005\r\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(box.Install() + "update");
    fs::remove(box.Install() + "queltafwup.txt");
    std::string package = box.Install() + c.package;
    if (c.contents) {
      box.Write("install/" + c.package, c.contents);
      fs::permissions(package, c.mode);
    }
    EXPECT_EQ(Run({QString::fromStdString(package)}), c.exit_code);
    EXPECT_EQ(test::Read_File(box.Install() + "queltafwup.txt"), c.result);
  }
}

TEST_F(FlashrunTest, PassesParametersAndRunsInThePackageFolder) {
  std::string package = box.Write(std::string("install/") + kFolder + "fw setup",
                                  "#!/bin/sh\necho \"$PWD|$#|$*\" > seen.txt\n");
  fs::permissions(package, kExec);
  std::string text = package + " /S \"a b\"";
  // Whole as one argument, or split at every blank (the path's blank too).
  const QStringList calls[] = {{QString::fromStdString(text)}, QString::fromStdString(text).split(' ')};
  for (const auto& call : calls) {
    fs::remove(box.Install() + kFolder + "seen.txt");
    ASSERT_EQ(Run(call), 0) << call.join("|").toStdString();
    std::string folder = fs::canonical(box.Install() + kFolder).string();
    EXPECT_EQ(test::Read_File(box.Install() + kFolder + "seen.txt"), folder + "|2|/S a b\n");
    EXPECT_EQ(test::Read_File(box.Install() + "queltafwup.txt"), "STATUS=OK\r\nERRORCODE=0\r\n");
  }
  EXPECT_FALSE(fs::exists(box.Install() + kFolder + "queltafwup.txt"));
}

TEST_F(FlashrunTest, NoParameterText) {
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(test::Read_File(box.Install() + "queltafwup.txt"), "STATUS=NG\r\nERRORCODE=1001\r\n");
}

}  // namespace
}  // namespace quelta
