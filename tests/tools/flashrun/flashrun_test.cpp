#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QProcess>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <set>
#include <sched.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "common/release_signature.h"
#include "tests/support/eventually.h"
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
const char* kCopies = "/var/lib/quelta";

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

// What a package learns of its drive. QUELTA_DRIVE_ROOT, a variable of the programs' own, is
// none of them.
const char* const kDriveVariables[] = {"QUELTA_DRIVE", "QUELTA_DRIVE_MODEL", "QUELTA_DRIVE_FIRMWARE",
                                       "QUELTA_DRIVE_SERIAL"};

// The drive variables among the lines of a package's `env`.
std::map<std::string, std::string> Drive_Variables(const std::vector<std::string>& env) {
  std::map<std::string, std::string> told;
  for (const std::string& line : env)
    for (const char* name : kDriveVariables)
      if (line.rfind(std::string(name) + "=", 0) == 0) told[name] = line.substr(std::strlen(name) + 1);
  return told;
}

// A drive as the package should be told of it.
std::map<std::string, std::string> Told(const std::string& node, const std::string& model,
                                        const std::string& firmware, const std::string& serial) {
  return {{"QUELTA_DRIVE", node},
          {"QUELTA_DRIVE_MODEL", model},
          {"QUELTA_DRIVE_FIRMWARE", firmware},
          {"QUELTA_DRIVE_SERIAL", serial}};
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

gid_t Group_Of(uid_t uid) {
  const passwd* user = ::getpwuid(uid);
  return user ? user->pw_gid : static_cast<gid_t>(-1);
}

// Gives path (and all below it, links themselves) to the user.
void Give(const std::string& path, uid_t uid) {
  const gid_t gid = Group_Of(uid);
  ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path))
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
}

// The firmware record of the package folder kFolder for a package of these bytes.
Firmware_Record Record_For(const std::string& bytes, const std::string& filename = "fw.sh",
                           const std::string& filepar = "") {
  return {"QD 2080",         "1.05",  "",       "",       filename, std::to_string(bytes.size()),
          Sha256_Hex(bytes), filepar, "240101", "120000", "0"};
}

class FlashrunTest : public ::testing::Test {
 protected:
  // Starts program with args in folder (default: the install folder), with extra variables in
  // its environment and in_child run in its process before it starts; standard error is kept
  // for Finish when keep_errors, else shown.
  void Start(QProcess& p, const std::string& program, const QStringList& args,
             const std::map<QString, QString>& env, const std::string& folder, std::function<void()> in_child,
             bool keep_errors = false) {
    p.setWorkingDirectory(Q(folder.empty() ? box.Install() : folder));
    QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : env) vars.insert(name, value);
    p.setProcessEnvironment(vars);
    p.setProcessChannelMode(keep_errors ? QProcess::ForwardedOutputChannel : QProcess::ForwardedChannels);
    if (in_child) p.setChildProcessModifier(in_child);
    p.start(Q(program), args);
  }
  int Finish(QProcess& p, std::string* errors = nullptr) {
    const bool ended = p.waitForFinished(60000);
    if (errors) *errors = p.readAllStandardError().toStdString();
    if (!ended || p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
  }

  // Runs the build's flashrun as an ordinary user: the test's own, or, when the test runs as
  // root, the throw-away user, who is given the sandbox for it.
  int Run(const QStringList& args, const std::map<QString, QString>& env = {}, std::string folder = {}) {
    std::function<void()> as_user;
    if (::geteuid() == 0) {
      Give(box.Root(), kNobody);
      const gid_t group = Group_Of(kNobody);
      as_user = [group] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(kNobody) != 0) ::_exit(99);
      };
    }
    QProcess p;
    Start(p, test::Bin_Dir() + "/flashrun", args, env, folder, as_user);
    return Finish(p);
  }
  std::string Result(const std::string& folder) { return test::Read_File(folder + "queltafwup.txt"); }

  // flashrun as the system installs it: a copy in a folder of root's, with release.keys beside
  // it holding the pairs' public keys (none: no release.keys). The sandbox becomes reachable
  // for the caller.
  void Root_Install(const std::vector<Key_Pair>& pairs) {
    fs::permissions(box.Root(), fs::perms(0755));
    const std::string lib = box.Path("lib/");
    fs::remove_all(lib);
    fs::create_directories(lib);
    fs::permissions(lib, fs::perms(0755));
    root_flashrun_ = lib + "flashrun";
    fs::copy_file(test::Bin_Dir() + "/flashrun", root_flashrun_);
    std::string keys;
    for (const Key_Pair& pair : pairs)
      keys += Base64_Text(pair.public_key.data(), pair.public_key.size()) + "\n";
    if (!pairs.empty()) fs::permissions(box.Write("lib/release.keys", keys), kPlain);
    Drive_View_Make(kDriveVendor, kDriveModel, kDriveRevision);
  }
  // Starts that copy as root, where it sees the drive Drive_View_Make made; in_child runs after.
  void Start_Root(QProcess& p, const QStringList& args, const std::map<QString, QString>& env,
                  std::function<void()> in_child = {}, bool keep_errors = false) {
    const std::string block = box.Path("sys/block"), numbers = box.Path("sys/dev/block");
    auto in_view = [block, numbers, in_child] {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(block.c_str(), "/sys/block", nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(numbers.c_str(), "/sys/dev/block", nullptr, MS_BIND, nullptr) != 0)
        ::_exit(98);
      if (in_child) in_child();
    };
    Start(p, root_flashrun_, args, env, {}, in_view, keep_errors);
  }
  // Runs that copy as root, for the throw-away user as pkexec names it; without PKEXEC_UID in
  // env, for root itself, as the agent running as root starts it.
  int Run_Root(const QStringList& args, const std::map<QString, QString>& env = {{"PKEXEC_UID", "65534"}},
               std::string* errors = nullptr, std::function<void()> in_child = {}) {
    QProcess p;
    Start_Root(p, args, env, in_child, errors != nullptr);
    return Finish(p, errors);
  }
  // The arguments the agent gives for record, signed with pair, the drive (drive_, none when
  // empty) and the parameter text.
  QStringList Root_Args(const std::string& work, const Firmware_Record& record, const Key_Pair& pair,
                        const std::string& text) {
    QStringList args = {"--work",      Q(work),
                        "--record",    Q(Record_Argument(record)),
                        "--signature", Q(Record_Sign(pair.secret_key, record))};
    if (!drive_.empty()) args += QStringList{"--drive", Q(drive_)};
    return args + QStringList{Q(text)};
  }

  // A CD/DVD drive, which this machine lacks, as the kernel shows one to flashrun run as root
  // (Start_Root): its block device node (the SCSI CD-ROM major) in the sandbox, and sysfs's
  // entries for it, which a mount namespace of flashrun's own puts over /sys/block and
  // /sys/dev/block. The node opens to nothing: what the drive would answer itself is missing.
  // Sets drive_ to its node.
  void Drive_View_Make(const std::string& vendor, const std::string& model, const std::string& revision) {
    const std::string device = "sys/block/sr0/device/";
    box.Write(device + "vendor", vendor + "\n");
    box.Write(device + "model", model + "\n");
    box.Write(device + "rev", revision + "\n");
    fs::create_directories(box.Path("sys/dev/block"));
    fs::remove(box.Path("sys/dev/block/11:0"));
    fs::create_symlink("../../block/sr0", box.Path("sys/dev/block/11:0"));
    drive_ = box.Path("dev/sr0");
    fs::create_directories(box.Path("dev"));
    fs::remove(drive_);
    ASSERT_EQ(::mknod(drive_.c_str(), S_IFBLK | 0660, makedev(11, 0)), 0) << drive_;
  }
  // The package as the agent downloads it for the caller: in the caller's own folders.
  std::string Package_Write(const std::string& script, const std::string& name = "fw.sh") {
    const std::string package = box.Write(std::string("install/") + kFolder + name, script);
    fs::permissions(package, kPlain);
    Give(box.Install(), kNobody);
    return package;
  }

  // The drive a run as root is for: of the model of the records Record_For makes.
  static constexpr const char* kDriveVendor = "QD";
  static constexpr const char* kDriveModel = "2080";
  static constexpr const char* kDriveRevision = "1.02";

  test::Sandbox box;
  std::string root_flashrun_;
  std::string drive_;  // the --drive of Root_Args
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

// As the user the package runs in its own folder.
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
    EXPECT_EQ(folder, fs::canonical(box.Install() + kFolder).string());
    EXPECT_EQ(line.substr(folder.size()), "|2|/S a b\n");
    EXPECT_EQ(Result(box.Install()), kOk);
  }
  EXPECT_FALSE(fs::exists(box.Install() + kFolder + "queltafwup.txt"));
}

TEST_F(FlashrunTest, NoParameterText) {
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(test::Read_File(box.Install() + "queltafwup.txt"), "STATUS=NG\r\nERRORCODE=1001\r\n");
}

// As the user the drive may be a simulated one. The package is told of the drive it was
// named for as flashrun reads it, never as the caller's environment says: of two drives of
// one model, each run learns its own node and serial. Named no drive, it is told of none.
TEST_F(FlashrunTest, ThePackageIsToldOfTheDriveItWasNamedFor) {
  struct Simulated {
    const char *name, *model, *revision, *serial;
  };
  const Simulated drives[] = {{"sr0", "QD 2080", "1.02", "QD00123"}, {"sr1", "QD 2080", "1.04", "QD00456"}};
  std::string ini;
  for (const Simulated& d : drives)
    ini += std::string("[") + d.name + "]\nmodel=" + d.model + "\nrev=" + d.revision +
           "\nserial=" + d.serial + "\n";
  const std::string seen = box.Path("env.txt");
  const std::string package =
      box.Write(std::string("install/") + kFolder + "fw.sh", "#!/bin/sh\nenv > '" + seen + "'\n");
  fs::permissions(package, kExec);
  std::map<QString, QString> env = {{"QUELTA_OPTICAL", Q(box.Write("drives.ini", ini))}};
  for (const char* name : kDriveVariables) env[name] = "planted";
  auto told = [](const Simulated& d) {
    return Told(std::string("/dev/") + d.name, d.model, d.revision, d.serial);
  };
  struct Named {
    const char* name;
    QStringList drive;
    int code;
    std::map<std::string, std::string> told;
  };
  const Named cases[] = {
      {"one drive", {"--drive", "/dev/sr0"}, 0, told(drives[0])},
      {"the other drive of that model", {"--drive", "/dev/sr1"}, 0, told(drives[1])},
      {"no drive named", {}, 0, {}},
      {"no drive at that node", {"--drive", "/dev/sr2"}, 1015, {}},
      {"the longest path the option takes, no drive there",
       {"--drive", "/dev/" + QString(250, 'x')},
       1015,
       {}},
  };
  for (const Named& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(seen);
    fs::remove(box.Install() + "queltafwup.txt");
    EXPECT_EQ(Run(c.drive + QStringList{Q(package)}, env), c.code == 0 ? 0 : 1);
    EXPECT_EQ(Result(box.Install()), c.code == 0 ? kOk : Result_Ng(c.code));
    EXPECT_EQ(fs::exists(seen), c.code == 0);
    EXPECT_EQ(Drive_Variables(Lines(test::Read_File(seen))), c.told);
  }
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
  const std::string script = "#!/bin/sh\ntouch '" + marker + "'\n";
  const QString package =
      QString::fromStdString(box.Write(std::string("install/") + kFolder + "fw.sh", script));
  const QString work = QString::fromStdString(box.Install());
  const std::string elsewhere = box.Path("elsewhere/");
  fs::create_directories(elsewhere);
  const Key_Pair pair = Key_Pair_Make();
  const Firmware_Record record = Record_For(script);
  const QString argument = Q(Record_Argument(record));
  const QString signature = Q(Record_Sign(pair.secret_key, record));
  const unsigned char short_signature[63] = {};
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
      {"record not base64",
       {"--work", work, "--record", "no record!", "--signature", signature, package},
       true},
      {"record that is no firmware record",
       {"--work", work, "--record", Q(Base64_Text(reinterpret_cast<const unsigned char*>("model=A\n"), 8)),
        "--signature", signature, package},
       true},
      {"record given twice",
       {"--work", work, "--record", argument, "--record", argument, "--signature", signature, package},
       true},
      {"signature one byte short",
       {"--work", work, "--record", argument, "--signature", Q(Base64_Text(short_signature, 63)), package},
       true},
      {"signature without a value", {"--work", work, "--record", argument, "--signature"}, true},
      {"drive not an absolute path", {"--work", work, "--drive", "sr0", package}, true},
      {"drive empty", {"--work", work, "--drive", "", package}, true},
      {"drive path longer than 255 bytes",
       {"--work", work, "--drive", "/dev/" + QString(251, 'x'), package},
       true},
      {"drive path with a line break",
       {"--work", work, "--drive", "/dev/sr0\nQUELTA_DRIVE=/dev/sr1", package},
       true},
      {"drive path with a control character", {"--work", work, "--drive", "/dev/sr\x01", package}, true},
      {"drive path with DEL", {"--work", work, "--drive", "/dev/sr0\x7f", package}, true},
      {"drive given twice", {"--work", work, "--drive", "/dev/sr0", "--drive", "/dev/sr0", package}, true},
      {"drive without a value", {"--work", work, "--drive"}, true},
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

// A link planted where the result goes is replaced; the file it points to stays as it was:
// as the user, and as root for the caller.
TEST_F(FlashrunTest, LinkAtTheResultFileIsReplacedNotFollowed) {
  const std::string script = "#!/bin/sh\n";
  const std::string package = box.Write(std::string("install/") + kFolder + "fw.sh", script);
  const std::string target = box.Write("target.txt", "keep");
  fs::create_symlink(target, box.Install() + "queltafwup.txt");
  EXPECT_EQ(Run({"--work", QString::fromStdString(box.Install()), QString::fromStdString(package)}), 0);
  EXPECT_EQ(test::Read_File(target), "keep");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(box.Install() + "queltafwup.txt")));
  EXPECT_EQ(Result(box.Install()), kOk);
  if (::geteuid() != 0) return;

  const Key_Pair pair = Key_Pair_Make();
  Root_Install({pair});
  fs::remove(box.Install() + "queltafwup.txt");
  Package_Write(script);
  fs::create_symlink(target, box.Install() + "queltafwup.txt");
  Give(box.Install(), kNobody);
  EXPECT_EQ(Run_Root(Root_Args(box.Install(), Record_For(script), pair, package)), 0);
  EXPECT_EQ(test::Read_File(target), "keep");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(box.Install() + "queltafwup.txt")));
  EXPECT_EQ(Result(box.Install()), kOk);
}

// Run as root for another user: the package's copy runs as root with the record's parameters
// and nothing of flashrun's environment, goes with its folder however the run ends, and the
// user owns the result. --size and --sha256 are the caller's word: the record's are checked.
TEST_F(FlashrunTest, AsRootRunsAPrivateCopyForTheCaller) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const Key_Pair pair = Key_Pair_Make();
  Root_Install({pair});
  const gid_t nobody_group = Group_Of(kNobody);
  const std::string seen = box.Path("seen.txt");
  const std::map<QString, QString> planted = {{"PKEXEC_UID", QString::number(kNobody)},
                                              {"QUELTA_PLANTED", "yes"},
                                              {"QUELTA_DRIVE", "/dev/planted"},
                                              {"QUELTA_DRIVE_SERIAL", "planted"},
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
        "#!/bin/sh\n{ id -u; pwd -P; echo \"$0\"; echo \"$#|$*\"; env; } > '" + seen + "'\n" + e.last_line;
    const std::string package = Package_Write(script);
    const Firmware_Record record = Record_For(script, "fw.sh", "/S \"a b\"");
    const QStringList args = QStringList{"--size", "1", "--sha256", QString(64, 'a')} +
                             Root_Args(box.Install(), record, pair, package + " /S \"a b\"");
    EXPECT_EQ(Run_Root(args, planted), e.exit_code);

    const std::vector<std::string> lines = Lines(test::Read_File(seen));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "0");
    const std::string folder = lines[1];
    EXPECT_EQ(folder.rfind("/var/lib/quelta/flashrun.", 0), 0u) << folder;
    EXPECT_EQ(lines[2], folder + "/fw.sh");
    EXPECT_EQ(lines[3], "2|/S a b");
    EXPECT_FALSE(fs::exists(folder));
    const std::set<std::string> env(lines.begin() + 4, lines.end());
    EXPECT_TRUE(env.count("PATH=/usr/sbin:/usr/bin:/sbin:/bin"));
    EXPECT_TRUE(env.count("HOME=/root"));
    EXPECT_TRUE(env.count("LANG=C.UTF-8"));
    // The drive as flashrun read it, not as the caller said; it gave no serial.
    EXPECT_EQ(Drive_Variables(lines),
              Told(drive_, std::string(kDriveVendor) + " " + kDriveModel, kDriveRevision, ""));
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
  // A copy the system cannot start is told from one that ran.
  const std::string text = "plain text\n";
  EXPECT_EQ(Run_Root(Root_Args(box.Install(), Record_For(text), pair, Package_Write(text))), 1);
  EXPECT_EQ(Result(box.Install()), Result_Ng(1005));
}

// Run as root, only a record the release key signed runs, and only the package and the
// parameters it names, of its size and digest; without a release key nothing runs at all.
TEST_F(FlashrunTest, AsRootRunsOnlyWhatASignedRecordNames) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const Key_Pair pair = Key_Pair_Make();
  const Key_Pair stranger = Key_Pair_Make();
  const std::string marker = box.Path("ran");
  const std::string script = "#!/bin/sh\necho ran >> '" + marker + "'\n";
  const std::string rewritten = "#!/bin/sh\necho rewritten >> '" + marker + "'\n";
  const std::string keys = box.Path("lib/release.keys");
  // What the agent would pass for the package, changed by each case.
  struct Call {
    Firmware_Record record;
    std::string signature;
    std::string text;
    QStringList options;
    bool with_record = true;
  };
  // A record the key signed, of another run than this one.
  auto signed_for = [&](Call& c) { c.signature = Record_Sign(pair.secret_key, c.record); };
  struct Refusal {
    const char* name;
    std::function<void(Call&)> change;
    int code;
  };
  const Refusal cases[] = {
      {"the record's own run", [](Call&) {}, 0},
      {"signed by a key not installed",
       [&](Call& c) { c.signature = Record_Sign(stranger.secret_key, c.record); }, 1013},
      {"record rewritten after signing to match a rewritten package",
       [&](Call& c) {
         Package_Write(rewritten);
         c.record.filesize = std::to_string(rewritten.size());
         c.record.sha256 = Sha256_Hex(rewritten);
       },
       1013},
      {"package rewritten, the caller's size and digest rewritten too",
       [&](Call& c) {
         Package_Write(rewritten);
         c.options = {"--size", QString::number(rewritten.size()), "--sha256", Q(Sha256_Hex(rewritten))};
       },
       1007},
      {"record of another file",
       [&](Call& c) {
         c.record.filename = "other.sh";
         signed_for(c);
       },
       1013},
      {"record of another package folder",
       [&](Call& c) {
         c.record.time = "130000";
         signed_for(c);
       },
       1013},
      {"other parameters", [&](Call& c) { c.text += " /force"; }, 1013},
      {"the record's parameters left out",
       [&](Call& c) {
         c.record.filepar = "/S";
         signed_for(c);
       },
       1013},
      {"no record", [&](Call& c) { c.with_record = false; }, 1013},
      {"no signature", [&](Call& c) { c.signature.clear(); }, 1013},
      {"no release.keys", [&](Call&) { fs::remove(keys); }, 1012},
      {"release.keys others may write", [&](Call&) { fs::permissions(keys, fs::perms(0666)); }, 1012},
      {"release.keys of another user", [&](Call&) { ASSERT_EQ(::chown(keys.c_str(), 4242, 0), 0); }, 1012},
      {"release.keys holds no key", [&](Call&) { box.Write("lib/release.keys", "no key\n"); }, 1012},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    Root_Install({pair});
    fs::remove_all(box.Install() + "update");
    fs::remove(marker);
    fs::remove(box.Install() + "queltafwup.txt");
    const std::string package = Package_Write(script);
    Call call{Record_For(script), "", package, {}, true};
    call.signature = Record_Sign(pair.secret_key, call.record);
    c.change(call);
    QStringList args = QStringList{"--work", Q(box.Install()), "--drive", Q(drive_)} + call.options;
    if (call.with_record) args += QStringList{"--record", Q(Record_Argument(call.record))};
    if (!call.signature.empty()) args += QStringList{"--signature", Q(call.signature)};
    EXPECT_EQ(Run_Root(args + QStringList{Q(call.text)}), c.code == 0 ? 0 : 1);
    EXPECT_EQ(Result(box.Install()), c.code == 0 ? kOk : Result_Ng(c.code));
    EXPECT_EQ(test::Read_File(marker), c.code == 0 ? "ran\n" : "");
  }
}

// Run as root, a package runs only for the drive it was named for, and only when that is a
// real CD/DVD drive's own block device node and the drive is still of the record's model:
// nothing the caller's environment says counts, and none named is no drive either.
TEST_F(FlashrunTest, AsRootRunsOnlyForARealDriveOfTheRecordsModel) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const Key_Pair pair = Key_Pair_Make();
  Root_Install({pair});
  const std::string drive = drive_;
  const std::string marker = box.Path("ran");
  const std::string script = "#!/bin/sh\necho ran >> '" + marker + "'\n";
  const std::string simulated =
      box.Write("drives.ini", std::string("[sr0]\nmodel=") + kDriveVendor + " " + kDriveModel + "\n");
  struct Named {
    const char* name;
    std::function<std::string()> drive;  // the --drive to give; empty: none
    std::string vendor, model;           // the drive's, as sysfs gives them
    std::string record_model;
    int code;
  };
  const std::string vendor = kDriveVendor, model = kDriveModel;
  const std::string record_model = Record_For(script).model;
  auto node = [&](const char* name, dev_t device) {
    const std::string path = box.Path(std::string("dev/") + name);
    fs::remove(path);
    EXPECT_EQ(::mknod(path.c_str(), S_IFBLK | 0600, device), 0) << path;
    return path;
  };
  auto the_drive = [&] { return drive; };
  const Named cases[] = {
      {"the drive", the_drive, vendor, model, record_model, 0},
      {"the drive's model in other case, the record's between blanks", the_drive, "qd", model,
       "  " + record_model + " ", 0},
      {"no drive named", [] { return std::string(); }, vendor, model, record_model, 1015},
      {"the drive now of another model", the_drive, vendor, "2081", record_model, 1015},
      {"/dev/null", [] { return std::string("/dev/null"); }, vendor, model, record_model, 1015},
      {"a regular file", [&] { return box.Write("dev/file", ""); }, vendor, model, record_model, 1015},
      {"a link to the drive's node",
       [&] {
         fs::remove(box.Path("dev/cdrom"));
         fs::create_symlink(drive, box.Path("dev/cdrom"));
         return box.Path("dev/cdrom");
       },
       vendor, model, record_model, 1015},
      {"a loop device's node", [&] { return node("loop0", makedev(7, 0)); }, vendor, model, record_model,
       1015},
      {"a node of the CD-ROM major no drive stands behind", [&] { return node("sr5", makedev(11, 5)); },
       vendor, model, record_model, 1015},
      {"a drive only the caller's simulation file knows", [] { return std::string("/dev/sr0"); }, vendor,
       model, record_model, 1015},
  };
  for (const Named& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(box.Install() + "update");
    fs::remove(marker);
    fs::remove(box.Install() + "queltafwup.txt");
    Drive_View_Make(c.vendor, c.model, kDriveRevision);
    drive_ = c.drive();
    Firmware_Record record = Record_For(script);
    record.model = c.record_model;
    std::string errors;
    EXPECT_EQ(Run_Root(Root_Args(box.Install(), record, pair, Package_Write(script)),
                       {{"PKEXEC_UID", QString::number(kNobody)}, {"QUELTA_OPTICAL", Q(simulated)}}, &errors),
              c.code == 0 ? 0 : 1)
        << errors;
    EXPECT_EQ(Result(box.Install()), c.code == 0 ? kOk : Result_Ng(c.code));
    EXPECT_EQ(test::Read_File(marker), c.code == 0 ? "ran\n" : "");
    // The reason is told.
    if (c.code != 0) {
      EXPECT_NE(errors.find("flashrun: "), std::string::npos);
    }
  }
  // Root's own call gains nothing from its environment: its simulated drive counts, as the
  // agent running as root on a machine of simulated drives has it.
  fs::remove(marker);
  fs::remove_all(box.Install() + "update");
  drive_ = "/dev/sr0";
  const std::string package = Package_Write(script);
  Give(box.Install(), 0);  // root's own folder, as root's agent has it
  EXPECT_EQ(Run_Root(Root_Args(box.Install(), Record_For(script), pair, package),
                     {{"QUELTA_OPTICAL", Q(simulated)}}),
            0);
  EXPECT_EQ(test::Read_File(marker), "ran\n");
}

// Run as root, nothing the caller or anyone else may change after the agent's checks gets
// run: links, folders others may write or own, a package that is not the record's.
TEST_F(FlashrunTest, AsRootRefusesAPackageOthersCouldChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const Key_Pair pair = Key_Pair_Make();
  Root_Install({pair});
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
  Firmware_Record larger = Record_For(script);
  larger.filesize = std::to_string(script.size() + 1);
  Firmware_Record other_digest = Record_For(script);
  other_digest.sha256 = Sha256_Hex(script + "\n");
  struct Refusal {
    const char* name;
    std::function<void(const std::string& package)> change;
    Firmware_Record record;
    int code;
  };
  const Refusal cases[] = {
      {"package swapped for a link to another program",
       [&](const std::string& package) {
         fs::remove(package);
         fs::create_symlink(other, package);
       },
       Record_For(script), 1006},
      {"package folder a link",
       [&](const std::string&) { link_in_place(folder.substr(0, folder.size() - 1)); }, Record_For(script),
       1006},
      {"update folder a link", [&](const std::string&) { link_in_place(update); }, Record_For(script), 1006},
      {"package folder writable by all",
       [&](const std::string&) { fs::permissions(folder, fs::perms(0777)); }, Record_For(script), 1006},
      {"update folder writable by its group",
       [&](const std::string&) { fs::permissions(update, fs::perms(0775)); }, Record_For(script), 1006},
      {"package writable by all",
       [&](const std::string& package) { fs::permissions(package, fs::perms(0666)); }, Record_For(script),
       1006},
      {"package folder of another user",
       [&](const std::string&) { ASSERT_EQ(::chown(folder.c_str(), 4242, 0), 0); }, Record_For(script), 1006},
      {"size not the record's", [](const std::string&) {}, larger, 1007},
      {"digest not the record's", [](const std::string&) {}, other_digest, 1007},
      // The record names a package deeper down: no package of the agent's either.
      {"package below the package folder",
       [&](const std::string&) { box.Write(std::string("install/") + kFolder + "deeper/fw.sh", script); },
       Record_For(script, "deeper/fw.sh"), 1003},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(update);
    fs::remove_all(moved);
    fs::remove(marker);
    fs::remove(box.Install() + "queltafwup.txt");
    const std::string package = box.Write(std::string("install/") + kFolder + "fw.sh", script);
    c.change(package);
    // The caller is root itself: the agent running as root.
    EXPECT_EQ(
        Run_Root(Root_Args(box.Install(), c.record, pair, box.Install() + kFolder + c.record.filename), {}),
        1);
    EXPECT_EQ(Result(box.Install()), Result_Ng(c.code));
    EXPECT_FALSE(fs::exists(marker)) << test::Read_File(marker);
  }
}

// A sparse file far larger than the record says is refused from its size alone: no private
// folder is even made, so /var never fills.
TEST_F(FlashrunTest, AsRootASparsePackageFarLargerThanItsRecordIsRefusedAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const Key_Pair pair = Key_Pair_Make();
  Root_Install({pair});
  const std::string script = "#!/bin/sh\n";
  const std::string package = Package_Write(script);
  ASSERT_EQ(::truncate(package.c_str(), off_t(64) << 30), 0);
  fs::create_directories(kCopies);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, kCopies, IN_CREATE), 0);

  EXPECT_EQ(Run_Root(Root_Args(box.Install(), Record_For(script), pair, package)), 1);
  EXPECT_EQ(Result(box.Install()), Result_Ng(1007));
  alignas(inotify_event) char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "flashrun made something in " << kCopies;
  ::close(watch);
}

// A package that waits, while it runs, until the test lets it end: it writes its folder to
// started and, at its end, done to finished.
std::string Waiting_Script(const test::Sandbox& box) {
  return "#!/bin/sh\npwd -P > '" + box.Path("started") + "'\ni=0\nwhile [ ! -f '" + box.Path("go") +
         "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\necho done > '" + box.Path("finished") +
         "'\n";
}

// Ctrl-C in the terminal, a hang-up or a polite end: flashrun finishes the run, removes its
// copy and writes the result, and the package in its own session never sees the Ctrl-C.
TEST_F(FlashrunTest, AsRootSignalsDoNotCutTheRunShort) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const Key_Pair pair = Key_Pair_Make();
  Root_Install({pair});
  const std::string script = Waiting_Script(box);
  const std::string package = Package_Write(script);
  QProcess p;
  // In a process group of its own, as a terminal's foreground job is.
  Start_Root(p, Root_Args(box.Install(), Record_For(script), pair, package),
             {{"PKEXEC_UID", QString::number(kNobody)}}, [] { ::setpgid(0, 0); });
  ASSERT_TRUE(p.waitForStarted(30000));
  const pid_t flashrun = static_cast<pid_t>(p.processId());
  ASSERT_TRUE(test::Eventually([&] { return !test::Read_File(box.Path("started")).empty(); }, 30000));
  const std::string folder = Lines(test::Read_File(box.Path("started"))).at(0);
  EXPECT_TRUE(fs::exists(folder));

  EXPECT_EQ(::kill(-flashrun, SIGINT), 0);
  for (int signal : {SIGQUIT, SIGHUP, SIGTERM}) EXPECT_EQ(::kill(flashrun, signal), 0);
  box.Write("go", "");
  EXPECT_EQ(Finish(p), 0);
  EXPECT_EQ(test::Read_File(box.Path("finished")), "done\n");
  EXPECT_EQ(Result(box.Install()), kOk);
  EXPECT_FALSE(fs::exists(folder));
}

// SIGKILL cannot be held back: the copy of a killed run stays until the next run removes it.
// A folder of a process that still runs stays.
TEST_F(FlashrunTest, AsRootACopyLeftByAKilledRunIsRemovedByTheNext) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const Key_Pair pair = Key_Pair_Make();
  Root_Install({pair});
  const std::string script = Waiting_Script(box);
  const std::string package = Package_Write(script);
  const QStringList args = Root_Args(box.Install(), Record_For(script), pair, package);
  const std::string living = std::string(kCopies) + "/flashrun." + std::to_string(::getpid()) + ".living";
  fs::create_directories(living);

  QProcess p;
  Start_Root(p, args, {{"PKEXEC_UID", QString::number(kNobody)}});
  ASSERT_TRUE(test::Eventually([&] { return !test::Read_File(box.Path("started")).empty(); }, 30000));
  const std::string folder = Lines(test::Read_File(box.Path("started"))).at(0);
  p.kill();
  EXPECT_EQ(Finish(p), -1);
  box.Write("go", "");
  ASSERT_TRUE(test::Eventually([&] { return fs::exists(box.Path("finished")); }, 30000));
  EXPECT_TRUE(fs::exists(folder)) << folder;

  EXPECT_EQ(Run_Root(args), 0);
  EXPECT_FALSE(fs::exists(folder)) << folder;
  EXPECT_TRUE(fs::exists(living));
  fs::remove_all(living);
}

// Descriptors flashrun was handed are closed before anything runs: the package has its
// standard input (empty), output and error, and nothing else of flashrun's caller.
TEST_F(FlashrunTest, AsRootThePackageInheritsOnlyItsStandardStreams) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const Key_Pair pair = Key_Pair_Make();
  Root_Install({pair});
  const std::string listing = box.Path("fds.txt");
  // exec: the shell's own descriptors go, and ls lists what the package itself holds.
  const std::string script = "#!/bin/sh\nexec ls -l /proc/self/fd > '" + listing + "'\n";
  const std::string package = Package_Write(script);
  const std::string inherited = box.Write("inherited.txt", "secret");
  // Handed over as a caller hands them: open in this process, without close-on-exec, at a
  // low number and a high one.
  const int low = ::open(inherited.c_str(), O_RDONLY);
  ASSERT_GE(low, 0);
  const int high = ::fcntl(low, F_DUPFD, 300);
  ASSERT_GE(high, 300);
  const int ran = Run_Root(Root_Args(box.Install(), Record_For(script), pair, package),
                           {{"PKEXEC_UID", QString::number(kNobody)}});
  ::close(low);
  ::close(high);
  ASSERT_EQ(ran, 0);
  std::map<int, std::string> fds;
  for (const std::string& line : Lines(test::Read_File(listing))) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const size_t number = line.rfind(' ', arrow - 1) + 1;
    fds[std::stoi(line.substr(number, arrow - number))] = line.substr(arrow + 4);
  }
  ASSERT_TRUE(fds.count(0) && fds.count(1) && fds.count(2)) << test::Read_File(listing);
  EXPECT_EQ(fds[0], "/dev/null");
  for (const auto& [fd, target] : fds) {
    if (fd <= 2) continue;
    // ls's own look at the list.
    EXPECT_EQ(target.rfind("/proc/", 0), 0u) << fd << " -> " << target;
  }
  for (const auto& [fd, target] : fds) EXPECT_NE(target, inherited) << fd;
}

// As root the result goes only into the caller's own work folder: any other gets nothing and
// nothing runs, and one the caller cannot reach answers as one that is not there.
TEST_F(FlashrunTest, AsRootWritesOnlyIntoTheCallersOwnWorkFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const Key_Pair pair = Key_Pair_Make();
  Root_Install({pair});
  const std::string marker = box.Path("ran");
  const std::string script = "#!/bin/sh\necho ran >> '" + marker + "'\n";
  Package_Write(script);
  const std::string hidden = box.Path("hidden");
  struct Folder {
    const char* name;
    std::string work;  // ends with "/"
    uid_t owner;
  };
  const Folder cases[] = {
      {"root's", box.Path("roots/"), 0},
      {"another user's", box.Path("others/"), 4242},
      {"a link to the caller's own", box.Path("link/"), kNobody},
      {"the caller's, in a folder the caller may not enter", hidden + "/work/", kNobody},
      {"not there", box.Path("nowhere/"), kNobody},
  };
  fs::create_symlink(box.Install(), box.Path("link"));
  fs::create_directories(hidden);
  fs::permissions(hidden, fs::perms(0700));
  for (const Folder& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.work != box.Path("link/") && c.work != box.Path("nowhere/")) {
      box.Write(c.work.substr(box.Root().size() + 1) + kFolder + "fw.sh", script);
      Give(c.work, c.owner);
    }
    fs::remove(box.Install() + "queltafwup.txt");
    std::string errors;
    EXPECT_EQ(Run_Root(Root_Args(c.work.substr(0, c.work.size() - 1), Record_For(script), pair,
                                 c.work + kFolder + "fw.sh"),
                       {{"PKEXEC_UID", QString::number(kNobody)}}, &errors),
              2)
        << errors;
    EXPECT_FALSE(fs::exists(c.work + "queltafwup.txt"));
    EXPECT_FALSE(fs::exists(box.Install() + "queltafwup.txt"));
    EXPECT_FALSE(fs::exists(marker));
  }
}

// A package below a folder the caller may not enter reads as a package that is not there,
// in the code and the words: root looks with the caller's rights.
TEST_F(FlashrunTest, AsRootAPathTheCallerCannotReachReadsAsAMissingOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const Key_Pair pair = Key_Pair_Make();
  Root_Install({pair});
  const std::string marker = box.Path("ran");
  const std::string script = "#!/bin/sh\necho ran >> '" + marker + "'\n";
  const std::string folder = box.Install() + kFolder;
  const std::string package = folder + "fw.sh";
  struct Hidden {
    const char* name;
    bool folder_there, package_there;
  };
  const Hidden cases[] = {
      {"package in a folder of root's the caller may not enter", true, true},
      {"no package in that folder", true, false},
      {"no such folder", false, false},
  };
  std::vector<std::string> said;
  for (const Hidden& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(box.Install() + "update");
    fs::remove(box.Install() + "queltafwup.txt");
    Package_Write(script);
    if (!c.package_there) fs::remove(package);
    if (!c.folder_there) fs::remove_all(folder);
    if (c.folder_there) {
      Give(folder, 0);
      fs::permissions(folder, fs::perms(0700));
    }
    std::string errors;
    EXPECT_EQ(Run_Root(Root_Args(box.Install(), Record_For(script), pair, package),
                       {{"PKEXEC_UID", QString::number(kNobody)}}, &errors),
              1);
    EXPECT_EQ(Result(box.Install()), Result_Ng(1002));
    EXPECT_FALSE(fs::exists(marker));
    said.push_back(errors);
  }
  EXPECT_EQ(said[0], said[1]);
}

}  // namespace
}  // namespace quelta
