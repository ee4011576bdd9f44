#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QProcess>
#include <filesystem>
#include <functional>
#include <map>
#include <pwd.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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
const char* kOk = "STATUS=OK\r\nERRORCODE=0\r\n";
const uid_t kNobody = 65534;

std::string Result_Ng(int code) { return "STATUS=NG\r\nERRORCODE=" + std::to_string(code) + "\r\n"; }

std::string Sha256_Hex(const std::string& data) {
  return QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class FlashrunTest : public ::testing::Test {
 protected:
  // Runs flashrun in folder (default: the install folder) with extra variables in its environment.
  int Run(const QStringList& args, const std::map<QString, QString>& env = {}, std::string folder = {}) {
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(folder.empty() ? box.Install() : folder));
    QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : env) vars.insert(name, value);
    p.setProcessEnvironment(vars);
    p.start(QString::fromStdString(test::Bin_Dir() + "/flashrun"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
  }
  std::string Result(const std::string& folder) { return test::Read_File(folder + "queltafwup.txt"); }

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

// As the user the package runs in its own folder; as root a private copy runs in a folder
// of its own, gone afterwards.
TEST_F(FlashrunTest, PassesParametersAndRunsInItsFolder) {
  const std::string seen = box.Path("seen.txt");
  std::string package = box.Write(std::string("install/") + kFolder + "fw setup",
                                  "#!/bin/sh\necho \"$(pwd -P)|$#|$*\" > '" + seen + "'\n");
  fs::permissions(package, kExec);
  std::string text = package + " /S \"a b\"";
  // Whole as one argument, or split at every blank (the path's blank too).
  const QStringList calls[] = {{QString::fromStdString(text)}, QString::fromStdString(text).split(' ')};
  for (const auto& call : calls) {
    SCOPED_TRACE(call.join("|").toStdString());
    fs::remove(seen);
    ASSERT_EQ(Run(call), 0);
    const std::string line = test::Read_File(seen);
    const std::string folder = line.substr(0, line.find('|'));
    if (::geteuid() == 0) {
      EXPECT_EQ(folder.rfind("/var/lib/quelta/", 0), 0u) << folder;
      EXPECT_FALSE(fs::exists(folder));
    } else {
      EXPECT_EQ(folder, fs::canonical(box.Install() + kFolder).string());
    }
    EXPECT_EQ(line.substr(folder.size()), "|2|/S a b\n");
    EXPECT_EQ(Result(box.Install()), kOk);
  }
  EXPECT_FALSE(fs::exists(box.Install() + kFolder + "queltafwup.txt"));
}

TEST_F(FlashrunTest, NoParameterText) {
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(test::Read_File(box.Install() + "queltafwup.txt"), "STATUS=NG\r\nERRORCODE=1001\r\n");
}

// The options lead; the result goes to --work, not the working directory; the digest may
// come in either case; what follows the package path belongs to the package.
TEST_F(FlashrunTest, LeadingOptionsNameTheWorkFolderAndTheCatalogueValues) {
  const std::string seen = box.Path("seen.txt");
  const std::string script = "#!/bin/sh\necho \"$*\" > '" + seen + "'\n";
  const std::string package = box.Write(std::string("install/") + kFolder + "fw.sh", script);
  const std::string elsewhere = box.Path("elsewhere/");
  fs::create_directories(elsewhere);
  const QStringList args = {"--work",
                            QString::fromStdString(box.Install()),
                            "--size",
                            QString::number(script.size()),
                            "--sha256",
                            QString::fromStdString(Sha256_Hex(script)).toUpper(),
                            QString::fromStdString(package),
                            "--size",
                            "1"};
  EXPECT_EQ(Run(args, {}, elsewhere), 0);
  EXPECT_EQ(test::Read_File(seen), "--size 1\n");
  EXPECT_EQ(Result(box.Install()), kOk);
  EXPECT_FALSE(fs::exists(elsewhere + "queltafwup.txt"));
}

TEST_F(FlashrunTest, MalformedOptionsRunNothing) {
  const std::string marker = box.Path("ran");
  const QString package = QString::fromStdString(
      box.Write(std::string("install/") + kFolder + "fw.sh", "#!/bin/sh\ntouch '" + marker + "'\n"));
  const QString work = QString::fromStdString(box.Install());
  const std::string elsewhere = box.Path("elsewhere/");
  fs::create_directories(elsewhere);
  struct Bad {
    const char* name;
    QStringList args;
    bool result_in_work;  // else in the working directory: no usable --work
  };
  const Bad cases[] = {
      {"unknown option", {"--work", work, "--force", package}, true},
      {"work without a value", {"--work"}, false},
      {"relative work folder", {"--work", "install", package}, false},
      {"size not a number", {"--work", work, "--size", "12k", package}, true},
      {"negative size", {"--size", "-5", "--work", work, package}, true},
      {"size beyond 64 bits", {"--work", work, "--size", "18446744073709551616", package}, true},
      {"size without a value", {"--work", work, "--size"}, true},
      {"digest one digit short", {"--work", work, "--sha256", QString(63, 'a'), package}, true},
      {"digest not hexadecimal", {"--work", work, "--sha256", QString(63, 'a') + "g", package}, true},
      {"option given twice", {"--work", work, "--size", "5", "--size", "5", package}, true},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(box.Install() + "queltafwup.txt");
    fs::remove(elsewhere + "queltafwup.txt");
    EXPECT_EQ(Run(c.args, {}, elsewhere), 1);
    EXPECT_EQ(Result(c.result_in_work ? box.Install() : elsewhere), Result_Ng(1009));
    EXPECT_FALSE(fs::exists(marker));
  }
}

// A link planted where the result goes is replaced; the file it points to stays as it was.
TEST_F(FlashrunTest, LinkAtTheResultFileIsReplacedNotFollowed) {
  const std::string package = box.Write(std::string("install/") + kFolder + "fw.sh", "#!/bin/sh\n");
  const std::string target = box.Write("target.txt", "keep");
  fs::create_symlink(target, box.Install() + "queltafwup.txt");
  EXPECT_EQ(Run({"--work", QString::fromStdString(box.Install()), QString::fromStdString(package)},
                {{"PKEXEC_UID", QString::number(kNobody)}}),
            0);
  EXPECT_EQ(test::Read_File(target), "keep");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(box.Install() + "queltafwup.txt")));
  EXPECT_EQ(Result(box.Install()), kOk);
}

// Run as root for a caller whose folder the work folder is not, the result stays root's: no
// file of the caller's is planted where the caller may not write.
TEST_F(FlashrunTest, AsRootTheResultIsTheCallersOnlyInTheCallersFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string package = box.Write(std::string("install/") + kFolder + "fw.sh", "#!/bin/sh\n");
  EXPECT_EQ(Run({"--work", QString::fromStdString(box.Install()), QString::fromStdString(package)},
                {{"PKEXEC_UID", QString::number(kNobody)}}),
            0);
  EXPECT_EQ(Result(box.Install()), kOk);
  struct stat st {};
  ASSERT_EQ(::lstat((box.Install() + "queltafwup.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

// Run as root, nothing the caller or anyone else may change after the agent's checks gets
// run: links, folders others may write or own, a package that is not the catalogue's.
TEST_F(FlashrunTest, AsRootRefusesAPackageOthersCouldChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string marker = box.Path("ran");
  const std::string script = "#!/bin/sh\necho package >> '" + marker + "'\n";
  const std::string update = box.Install() + "update";
  const std::string folder = box.Install() + kFolder;
  const std::string moved = box.Path("moved");
  const std::string other = box.Write("other.sh", "#!/bin/sh\necho other >> '" + marker + "'\n");
  fs::permissions(other, kExec);
  auto link_in_place = [&](const std::string& path) {
    fs::rename(path, moved);
    fs::create_symlink(moved, path);
  };
  struct Refusal {
    const char* name;
    std::function<void(const std::string& package)> change;
    QStringList options;
    int code;
  };
  const Refusal cases[] = {
      {"package swapped for a link to another program",
       [&](const std::string& package) {
         fs::remove(package);
         fs::create_symlink(other, package);
       },
       {},
       1006},
      {"package folder a link",
       [&](const std::string&) { link_in_place(folder.substr(0, folder.size() - 1)); },
       {},
       1006},
      {"update folder a link", [&](const std::string&) { link_in_place(update); }, {}, 1006},
      {"package folder writable by all",
       [&](const std::string&) { fs::permissions(folder, fs::perms(0777)); },
       {},
       1006},
      {"update folder writable by its group",
       [&](const std::string&) { fs::permissions(update, fs::perms(0775)); },
       {},
       1006},
      {"package writable by all",
       [&](const std::string& package) { fs::permissions(package, fs::perms(0666)); },
       {},
       1006},
      {"package folder of another user",
       [&](const std::string&) { ASSERT_EQ(::chown(folder.c_str(), 4242, 0), 0); },
       {},
       1006},
      {"size not the catalogue's",
       [](const std::string&) {},
       {"--size", QString::number(script.size() + 1)},
       1007},
      {"digest not the catalogue's",
       [](const std::string&) {},
       {"--sha256", QString::fromStdString(Sha256_Hex(script + "\n"))},
       1007},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(update);
    fs::remove_all(moved);
    fs::remove(marker);
    fs::remove(box.Install() + "queltafwup.txt");
    const std::string package = box.Write(std::string("install/") + kFolder + "fw.sh", script);
    c.change(package);
    const QStringList args = QStringList{"--work", QString::fromStdString(box.Install())} + c.options +
                             QStringList{QString::fromStdString(package)};
    EXPECT_EQ(Run(args), 1);
    EXPECT_EQ(Result(box.Install()), Result_Ng(c.code));
    EXPECT_FALSE(fs::exists(marker)) << test::Read_File(marker);
  }
  // The package given directly deeper down is no package of the agent's either.
  fs::remove_all(update);
  const std::string deeper = box.Write(std::string("install/") + kFolder + "deeper/fw.sh", script);
  EXPECT_EQ(Run({"--work", QString::fromStdString(box.Install()), QString::fromStdString(deeper)}), 1);
  EXPECT_EQ(Result(box.Install()), Result_Ng(1003));
  EXPECT_FALSE(fs::exists(marker));
}

// Run as root for another user: the package's copy runs as root with nothing of flashrun's
// environment, goes with its folder however the run ends, and the user owns the result.
TEST_F(FlashrunTest, AsRootRunsAPrivateCopyForTheCaller) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd* nobody = ::getpwuid(kNobody);
  ASSERT_NE(nobody, nullptr);
  const gid_t nobody_group = nobody->pw_gid;
  const std::string seen = box.Path("seen.txt");
  const std::map<QString, QString> planted = {{"PKEXEC_UID", QString::number(kNobody)},
                                              {"QUELTA_PLANTED", "yes"},
                                              {"HOME", "/planted"},
                                              {"PATH", "/planted:/usr/bin:/bin"}};
  struct Ending {
    const char* name;
    const char* last_line;
    int exit_code;
    std::string result;
  };
  const Ending endings[] = {
      {"ok", "", 0, kOk},
      {"failed", "exit 21\n", 1, Result_Ng(21)},
      {"killed", "kill -9 $$\n", 1, Result_Ng(1109)},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    fs::remove_all(box.Install() + "update");
    fs::remove(seen);
    const std::string script =
        std::string("#!/bin/sh\n{ id -u; pwd -P; echo \"$0\"; env; } > \"$1\"\n") + e.last_line;
    const std::string package = box.Write(std::string("install/") + kFolder + "fw.sh", script);
    fs::permissions(package, kPlain);
    // The caller's own folders, as the agent makes them in the user's data folder.
    for (const std::string& path :
         {box.Install(), box.Install() + "update", box.Install() + kFolder, package})
      ASSERT_EQ(::chown(path.c_str(), kNobody, nobody_group), 0);

    EXPECT_EQ(Run({"--work", QString::fromStdString(box.Install()), "--size", QString::number(script.size()),
                   "--sha256", QString::fromStdString(Sha256_Hex(script)), QString::fromStdString(package),
                   QString::fromStdString(seen)},
                  planted),
              e.exit_code);

    const std::vector<std::string> lines = Lines(test::Read_File(seen));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "0");
    const std::string folder = lines[1];
    EXPECT_EQ(folder.rfind("/var/lib/quelta/", 0), 0u) << folder;
    EXPECT_EQ(lines[2], folder + "/fw.sh");
    EXPECT_FALSE(fs::exists(folder));
    const std::set<std::string> env(lines.begin() + 3, lines.end());
    EXPECT_TRUE(env.count("PATH=/usr/sbin:/usr/bin:/sbin:/bin"));
    EXPECT_TRUE(env.count("HOME=/root"));
    EXPECT_TRUE(env.count("LANG=C.UTF-8"));
    for (const std::string& line : env) {
      EXPECT_NE(line.rfind("QUELTA_PLANTED=", 0), 0u);
      EXPECT_NE(line.rfind("PKEXEC_UID=", 0), 0u);
    }

    EXPECT_EQ(Result(box.Install()), e.result);
    struct stat st {};
    ASSERT_EQ(::lstat((box.Install() + "queltafwup.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, nobody_group);
    // The user's file is left as it was: the copy got the execute bit, not the package.
    EXPECT_EQ(fs::status(package).permissions(), kPlain);
  }
}

}  // namespace
}  // namespace quelta
