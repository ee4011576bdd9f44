// corvell's text mode as a user runs it: the real program in the sandbox, without a display,
// against fwserver on loopback, with a stand-in for the firmware installer.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <filesystem>
#include <regex>
#include <sstream>
#include <tuple>

#include "common/settings.h"
#include "install/install_records.h"
#include "tests/agent/agent_fixture.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/signing.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

const std::string kPackage = "#!/bin/sh\necho flashing\nexit 0\n";
const std::string kSize = std::to_string(kPackage.size());

struct Run_End {
  int code = -1;
  std::string out, err;
};

class TextModeTest : public test::Agent_Fixture {
 protected:
  void SetUp() override {
    Agent_Fixture::SetUp();
    test::Simulated_Drives(box, test::kTwoDrives);  // QD-2080 at 1.02, QW-500 at 2.00
    box.Write("server/fwdrv/check.dat", "ok\n");
    box.Write("server/fwdrv/qd/qd2080.sh", kPackage);
    Catalog("1.05");
    // The stand-in installer talks, and leaves the result the test chose once the file "go"
    // exists.
    test::Install_Script(box, "flashrun",
                         "echo flashing\nfor a; do last=$a; done\necho \"$last\" >> '" +
                             box.Path("flashrun.args") + "'\n" + "while [ ! -f '" + box.Path("go") +
                             "' ]; do sleep 0.05; done\n" + "cp '" + box.Path("result.txt") + "' '" +
                             box.Install() + "queltafwup.txt'\n");
    box.Write("go", "");
    box.Write("result.txt", "STATUS=OK\r\n");
    // The maker's release key, without which nothing runs as root.
    test::Release_Keys_Write(box, {release});
  }
  void TearDown() override {
    server.reset();
    Agent_Fixture::TearDown();
  }
  // The server's catalogue: QD-2080 at the given version, QW-500 current.
  void Catalog(const std::string& qd_version, const std::string& qd_extra = "") {
    box.Write("server/catalog.ini", "[a]\nmodel=QD-2080\nver=" + qd_version +
                                        "\nverfield=0\nfolder=qd\nfilename=qd2080.sh\nfilesize=" + kSize +
                                        "\ndate=20261120\ntime=103000\nfilepar=--all\nreboot=0\nsha256=" +
                                        test::Sha256_Hex(kPackage) + "\n" + qd_extra +
                                        "[b]\nmodel=QW-500\nver=2.00\nverfield=0\nfolder=qw\nfilename=qw.sh\n"
                                        "filesize=10\nsha256=" +
                                        std::string(64, 'b') + "\ndate=20261101\ntime=090000\n");
  }
  // The maker signs every record with the release key, away from the server.
  void Release_Sign() {
    const test::Run_Output out = test::Fwserver_Run(
        {"sign-release", "--key", test::Sign_Key_Write(box, release, "release.key"), box.Path("server")});
    ASSERT_EQ(out.code, 0) << out.out;
  }
  void Serve(const std::vector<std::string>& options = {}) {
    if (!signed_by_hand) Release_Sign();
    server = std::make_unique<test::Fw_Server>(box.Path("server"), options);
    ASSERT_TRUE(server->Started());
    test::Point_At(box, server->Base_Url());
  }
  std::string Package_File() const { return box.Install() + "update/QD-2080-20261120103000/qd2080.sh"; }

  // The process, started without any display: a program that needed one could not start.
  void Start(QProcess& corvell, const QStringList& args) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    corvell.setProcessEnvironment(env);
    corvell.start(QString::fromStdString(box.Install() + "corvell"), args);
    ASSERT_TRUE(corvell.waitForStarted(10000));
  }
  static Run_End Ended(QProcess& corvell) {
    EXPECT_TRUE(corvell.waitForFinished(120000));
    return {corvell.exitStatus() == QProcess::NormalExit ? corvell.exitCode() : -1,
            corvell.readAllStandardOutput().toStdString(), corvell.readAllStandardError().toStdString()};
  }
  Run_End Run(const QStringList& args) const {
    QProcess corvell;
    Start(corvell, args);
    return Ended(corvell);
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  const Key_Pair release = Key_Pair_Make();
  bool signed_by_hand = false;  // the test signed the catalogue as it wants it
  std::unique_ptr<test::Fw_Server> server;
};

const std::string kTableHead = "Slot  Model    Firmware  Update      Size\n";

struct List_Case {
  const char* name;
  const char* qd_version;  // the server's
  int code;
  const char* table;  // after the heading
  const char* log;    // the check's line
};

void PrintTo(const List_Case& c, std::ostream* os) { *os << c.name; }

class TextModeListTest : public TextModeTest, public ::testing::WithParamInterface<List_Case> {};

TEST_P(TextModeListTest, OneLinePerDriveAndTheExitCodeSaysWhetherUpdatesWait) {
  const List_Case& c = GetParam();
  Catalog(c.qd_version);
  Serve();
  const Run_End end = Run({"--list"});
  EXPECT_EQ(end.code, c.code) << end.err;
  EXPECT_EQ(end.out, kTableHead + c.table);
  EXPECT_EQ(end.err, "");
  const std::string log = Log();
  EXPECT_NE(log.find("\r\n========== start =========="), std::string::npos) << log;
  EXPECT_NE(log.find("Odd1=QD-2080,1.02\x0FOdd2=QW-500,2.00"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string("internet=True\r\n") + c.log + "\r\n========== e n d =========="),
            std::string::npos)
      << log;
  // A list downloads nothing.
  EXPECT_FALSE(fs::exists(box.Install() + "update"));
}

INSTANTIATE_TEST_SUITE_P(Catalogues, TextModeListTest,
                         ::testing::Values(List_Case{"UpdateOffered", "1.05", 2,
                                                     "1     QD-2080  1.02      1.05        31 bytes\n"
                                                     "2     QW-500   2.00      up to date\n"
                                                     "1 update available.\n",
                                                     "update item check=True"},
                                           List_Case{"UpToDate", "1.02", 0,
                                                     "1     QD-2080  1.02      up to date\n"
                                                     "2     QW-500   2.00      up to date\n"
                                                     "All drives are up to date.\n",
                                                     "update item check=False"}),
                         [](const ::testing::TestParamInfo<List_Case>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(TextModeTest, JsonHoldsTheSameFacts) {
  Serve();
  const Run_End end = Run({"--list", "--json"});
  EXPECT_EQ(end.code, 2);
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(end.out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << end.out;
  const QJsonObject root = doc.object();
  EXPECT_EQ(root["command"].toString(), "list");
  EXPECT_EQ(root["server"].toString().toStdString(), server->Base_Url());
  EXPECT_EQ(root["updates"].toInt(), 1);
  EXPECT_FALSE(root.contains("error"));
  const QJsonArray drives = root["drives"].toArray();
  ASSERT_EQ(drives.size(), 2);
  const QJsonObject qd = drives[0].toObject(), qw = drives[1].toObject();
  EXPECT_EQ(qd["slot"].toInt(), 1);
  EXPECT_EQ(qd["model"].toString(), "QD-2080");
  EXPECT_EQ(qd["firmware"].toString(), "1.02");
  EXPECT_EQ(qd["serial"].toString(), "S1");
  EXPECT_EQ(qd["update"].toObject()["version"].toString(), "1.05");
  EXPECT_EQ(qd["update"].toObject()["size"].toInteger(), static_cast<qint64>(kPackage.size()));
  EXPECT_FALSE(qd.contains("download"));
  EXPECT_EQ(qw["slot"].toInt(), 2);
  EXPECT_EQ(qw["model"].toString(), "QW-500");
  EXPECT_TRUE(qw["update"].isNull());
}

// Without the server, or with a server that answers no catalogue, nothing is listed as up
// to date: the cause goes to stderr, and into the JSON document.
struct Failure_Case {
  const char* name;
  bool dead;                  // nothing listens at the address
  const char* server_option;  // for a running server
  const char* cause;          // after the address
  const char* log;            // the log's line for it
};

void PrintTo(const Failure_Case& c, std::ostream* os) { *os << c.name; }

class TextModeFailureTest : public TextModeTest, public ::testing::WithParamInterface<Failure_Case> {};

TEST_P(TextModeFailureTest, TheCauseOnStderrAndExitOne) {
  const Failure_Case& c = GetParam();
  std::string address;
  if (c.dead) {
    address = test::Dead_Address();
    test::Point_At(box, address);
  } else {
    Serve({"--status", c.server_option});
    address = server->Base_Url();
  }
  for (bool json : {false, true}) {
    SCOPED_TRACE(json);
    const Run_End end = Run(json ? QStringList{"--list", "--json"} : QStringList{"--list"});
    EXPECT_EQ(end.code, 1);
    const std::string cause =
        std::string(c.dead ? "cannot reach the update server " : "the update server ") + address + c.cause;
    EXPECT_EQ(end.err, "corvell: " + cause + "\n");
    if (json)
      EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(end.out))["error"].toString().toStdString(),
                cause);
    else
      EXPECT_EQ(end.out, "");
  }
  EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TextModeFailureTest,
    ::testing::Values(Failure_Case{"NoServer", true, "", "", "internet=False\r\n"},
                      Failure_Case{"NoCatalogue", false, "/corvell/get_model.asp=500",
                                   " gave no firmware catalogue: the reply is no catalogue",
                                   "internet=True\r\n"}),
    [](const ::testing::TestParamInfo<Failure_Case>& info) { return std::string(info.param.name); });

TEST_F(TextModeTest, DownloadFetchesAndChecksThePackageOnce) {
  Serve();
  Run_End end = Run({"--download"});
  EXPECT_EQ(end.code, 0) << end.err;
  EXPECT_EQ(test::Read_File(Package_File()), kPackage);
  EXPECT_EQ(Catalog_Read(Ctx(), "QD-2080", "download"), "1");
  // Into a pipe: a line for the package, then where it lies.
  EXPECT_NE(
      end.out.find("1 update available.\nDownloading 1/1: QD-2080 1.05 (31 bytes)\nSlot 1  QD-2080  1.05  "
                   "downloaded  " +
                   Package_File() + "\n"),
      std::string::npos)
      << end.out;
  EXPECT_EQ(end.out.find('\r'), std::string::npos);
  EXPECT_NE(Log().find(
                "QD-2080 download = start\r\nQD-2080 download = ok\r\nUser_Process_Current = downloaded\r\n"),
            std::string::npos)
      << Log();

  // The next run finds it whole and fetches nothing.
  end = Run({"--download", "--json"});
  EXPECT_EQ(end.code, 0);
  const QJsonObject qd = QJsonDocument::fromJson(QByteArray::fromStdString(end.out))["drives"][0].toObject();
  EXPECT_EQ(qd["download"].toString(), "present");
  EXPECT_EQ(qd["file"].toString().toStdString(), Package_File());
  EXPECT_EQ(Count(Log(), "QD-2080 download = start"), 1u);
}

TEST_F(TextModeTest, APackageThatFailsItsCheckIsNoDownload) {
  // The maker signed a digest the server's package does not have.
  fs::remove(box.Path("server/fwdrv/qd/qd2080.sh"));
  Catalog("1.05", "sha256=" + std::string(64, '0') + "\n");
  Release_Sign();
  signed_by_hand = true;
  box.Write("server/fwdrv/qd/qd2080.sh", kPackage);
  Serve();
  const Run_End end = Run({"--download"});
  EXPECT_EQ(end.code, 1);
  EXPECT_NE(end.out.find("Slot 1  QD-2080  1.05  download failed\n"), std::string::npos) << end.out;
  EXPECT_FALSE(fs::exists(Package_File()));
  EXPECT_NE(Log().find("QD-2080 download = Failure\r\n"), std::string::npos) << Log();
}

// A person at a terminal sees one line rewritten in place; a pipe gets whole lines.
TEST_F(TextModeTest, OnATerminalTheProgressLineIsRewrittenInPlace) {
  Serve();
  QProcess script;  // runs corvell on a pseudo-terminal of its own
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  script.setProcessEnvironment(env);
  script.start("script", {"-q", "-e", "-c",
                          QString::fromStdString("'" + box.Install() + "corvell' --download"), "/dev/null"});
  ASSERT_TRUE(script.waitForStarted(10000));
  const Run_End end = Ended(script);
  EXPECT_EQ(end.code, 0) << end.out;
  EXPECT_NE(end.out.find("\rDownloading 1/1: QD-2080 1.05  100% (31 bytes of 31 bytes)"), std::string::npos)
      << end.out;
  EXPECT_EQ(end.out.find("Downloading 1/1: QD-2080 1.05 (31 bytes)"), std::string::npos) << end.out;
  EXPECT_EQ(test::Read_File(Package_File()), kPackage);
}

struct Install_Case {
  const char* name;
  const char* result;  // what the installer leaves
  int code;
  const char* line;
  const char* log;
  const char* report;
  const char* record;  // fwins.ini ret
};

void PrintTo(const Install_Case& c, std::ostream* os) { *os << c.name; }

class TextModeInstallTest : public TextModeTest, public ::testing::WithParamInterface<Install_Case> {};

// Downloads what is missing, then runs the installer as the windows' run does: the same
// records, history, log lines and report.
TEST_P(TextModeInstallTest, InstallsEachDriveAndRecordsIt) {
  const Install_Case& c = GetParam();
  box.Write("result.txt", c.result);
  Serve();
  const Run_End end = Run({"--install", "--yes"});
  EXPECT_EQ(end.code, c.code) << end.err;
  EXPECT_NE(end.out.find("Installing 1/1: QD-2080 1.05 in slot 1\n"), std::string::npos) << end.out;
  EXPECT_NE(end.out.find(std::string("Slot 1  QD-2080  1.02 -> 1.05  ") + c.line + "\n"), std::string::npos)
      << end.out;
  EXPECT_EQ(test::Read_File(box.Path("flashrun.args")).find(Package_File() + " --all"), 0u)
      << test::Read_File(box.Path("flashrun.args"));

  const std::string log = Log();
  EXPECT_NE(log.find("QD-2080 download = ok\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string("QD-2080 update = user select\r\nQD-2080 update = end\r\n") + c.log),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("User_Process_Current = installed\r\n========== e n d =========="), std::string::npos)
      << log;
  EXPECT_EQ(Record_Read(Ctx(), "QD-2080", "ret"), c.record);
  EXPECT_EQ(Record_Read(Ctx(), "QD-2080", "oldver"), "1.02");
  const std::string history = test::Read_File(box.Install() + kResultListName);
  const std::string sep(1, kResultListSep);
  EXPECT_EQ(history.rfind("model=QD-2080" + sep + "ver=1.05" + sep, 0), 0u) << history;
  EXPECT_NE(history.find(sep + "result=" + c.record + sep), std::string::npos) << history;
  const auto reports = test::Reports_Listed(box.Path("server"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].script, c.report);
  using Items = decltype(test::Listed_Report::items);
  ASSERT_GE(reports[0].items.size(), 3u);
  EXPECT_EQ(Items(reports[0].items.begin(), reports[0].items.begin() + 3),
            (Items{{"u_os", "VISTA"}, {"u_model", "QD-2080"}, {"u_ver", "1.05"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Results, TextModeInstallTest,
    ::testing::Values(
        Install_Case{"Ok", "STATUS=OK\r\n", 0, "OK", "QD-2080 update = OK\r\n", "put_succ_count.asp", "OK"},
        Install_Case{"Failed", "STATUS=NG\r\nERRORCODE=21\r\n", 1, "failed, error code 21",
                     "QD-2080 update = NG\r\nQD-2080 update errcode= 21\r\n", "put_fail_count.asp", "NG"}),
    [](const ::testing::TestParamInfo<Install_Case>& info) { return std::string(info.param.name); });

// A disc in a drive stops the installation, as the install window does; the download is kept.
TEST_F(TextModeTest, ADiscInADriveStopsTheInstallation) {
  test::Simulated_Drives(box,
                         "[sr0]\nmodel=QD-2080\nrev=1.02\nserial=S1\noem=\ndisc=0\ntray=closed\n"
                         "[sr1]\nmodel=QW-500\nrev=2.00\nserial=S2\noem=\ndisc=1\ntray=closed\n");
  Serve();
  const Run_End end = Run({"--install", "--yes"});
  EXPECT_EQ(end.code, 1);
  EXPECT_EQ(end.err, "corvell: a disc is in /dev/sr1: take it out before firmware is written\n");
  EXPECT_EQ(test::Read_File(Package_File()), kPackage);
  EXPECT_FALSE(fs::exists(box.Path("flashrun.args")));
  EXPECT_EQ(Log().find("update = "), std::string::npos) << Log();
}

// A script gets one document on stdout, whatever the installer writes meanwhile.
TEST_F(TextModeTest, InstallJsonIsOneDocument) {
  box.Write("result.txt", "STATUS=NG\r\nERRORCODE=21\r\n");
  Serve();
  const Run_End end = Run({"--install", "--yes", "--json"});
  EXPECT_EQ(end.code, 1);
  EXPECT_NE(end.err.find("flashing\n"), std::string::npos) << end.err;
  QJsonParseError error;
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(end.out), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << end.out;
  EXPECT_EQ(root["command"].toString(), "install");
  EXPECT_FALSE(root["restart_needed"].toBool());
  const QJsonObject qd = root["drives"][0].toObject();
  EXPECT_EQ(qd["download"].toString(), "done");
  EXPECT_EQ(qd["file"].toString().toStdString(), Package_File());
  EXPECT_EQ(qd["install"].toString(), "failed");
  EXPECT_EQ(qd["error_code"].toString(), "21");
  EXPECT_FALSE(root["drives"][1].toObject().contains("install"));
}

// Arguments that are refused before anything is done: no log, no download, no installer.
struct Refusal_Case {
  const char* name;
  std::vector<const char*> args;
  const char* err;  // begins stderr
  bool usage;       // the usage follows
};

void PrintTo(const Refusal_Case& c, std::ostream* os) { *os << c.name; }

class TextModeRefusalTest : public TextModeTest, public ::testing::WithParamInterface<Refusal_Case> {};

TEST_P(TextModeRefusalTest, RefusedBeforeAnything) {
  const Refusal_Case& c = GetParam();
  Serve();
  QStringList args;
  for (const char* arg : c.args) args << arg;
  const Run_End end = Run(args);
  EXPECT_EQ(end.code, 1);
  EXPECT_EQ(end.err.rfind(std::string("corvell: ") + c.err + "\n", 0), 0u) << end.err;
  EXPECT_EQ(end.err.find("Usage: corvell --list") != std::string::npos, c.usage) << end.err;
  EXPECT_EQ(end.out, "");
  EXPECT_EQ(Log(), "");
  EXPECT_FALSE(fs::exists(box.Install() + "update"));
  EXPECT_FALSE(fs::exists(box.Path("flashrun.args")));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, TextModeRefusalTest,
    ::testing::Values(
        Refusal_Case{"InstallWithoutYes",
                     {"--install"},
                     "installing writes firmware to the drives: add --yes to go ahead",
                     false},
        Refusal_Case{"Unknown", {"--list", "--colour"}, "unknown argument --colour", true},
        Refusal_Case{"TwoCommands",
                     {"--download", "--install", "--yes"},
                     "--download and --install cannot go together",
                     true},
        Refusal_Case{"YesWithoutInstall", {"--download", "--yes"}, "--yes goes with --install only", true},
        Refusal_Case{"NoCommand", {"--json"}, "say what to do: --list, --download or --install", true},
        Refusal_Case{"TrayArgumentBeside", {"--list", "auto"}, "unknown argument auto", true}),
    [](const ::testing::TestParamInfo<Refusal_Case>& info) { return std::string(info.param.name); });

// One agent at a time: the text mode does not run beside a tray agent, and no tray agent
// starts while the text mode works.
TEST_F(TextModeTest, ATrayAgentRunningRefusesTheTextMode) {
  Serve();
  test::Agent_Process tray(box);
  tray.Start({"vexarun"});
  ASSERT_TRUE(test::Eventually([&] { return tray.Tray("shown") == "1"; }, 15000));
  const Run_End end = Run({"--list"});
  EXPECT_EQ(end.code, 1);
  EXPECT_EQ(end.err,
            "corvell: corvell is already running (the tray agent or another command): end it first\n");
  EXPECT_EQ(end.out, "");
  EXPECT_TRUE(tray.Running());
  EXPECT_EQ(Log().find("internet="), std::string::npos);
}

TEST_F(TextModeTest, NoTrayAgentStartsWhileTheTextModeInstalls) {
  fs::remove(box.Path("go"));  // the installer waits
  Serve();
  QProcess corvell;
  Start(corvell, {"--install", "--yes"});
  ASSERT_TRUE(test::Eventually([&] { return fs::exists(box.Path("flashrun.args")); }, 60000));

  const std::string where_set = Setting("userinfo", "where_set");
  test::Agent_Process tray(box);
  tray.Start({});
  EXPECT_TRUE(tray.Wait_End(30000));
  EXPECT_EQ(tray.Exit_Code(), 0);
  EXPECT_EQ(Setting("userinfo", "where_set"), where_set);  // it ended before its start-up wrote anything
  EXPECT_EQ(corvell.state(), QProcess::Running);

  box.Write("go", "");
  const Run_End end = Ended(corvell);
  EXPECT_EQ(end.code, 0) << end.err;
  EXPECT_EQ(Record_Read(Ctx(), "QD-2080", "ret"), "OK");
}

// A request to end during the firmware write lets the installer finish and records it; the
// run then ends without success.
TEST_F(TextModeTest, AnEndRequestWaitsForTheInstallerInHand) {
  fs::remove(box.Path("go"));
  Serve();
  QProcess corvell;
  Start(corvell, {"--install", "--yes"});
  ASSERT_TRUE(test::Eventually([&] { return fs::exists(box.Path("flashrun.args")); }, 60000));
  ASSERT_EQ(::kill(static_cast<pid_t>(corvell.processId()), SIGTERM), 0);
  std::string err;
  ASSERT_TRUE(test::Eventually(
      [&] {
        err += corvell.readAllStandardError().toStdString();
        return err.find("\n") != std::string::npos;
      },
      30000));
  EXPECT_EQ(err, "corvell: stopping after the drive being written\n");
  EXPECT_EQ(corvell.state(), QProcess::Running);
  box.Write("go", "");
  const Run_End end = Ended(corvell);
  EXPECT_EQ(end.code, 1);
  EXPECT_EQ(end.err, "corvell: interrupted\n");
  EXPECT_EQ(Record_Read(Ctx(), "QD-2080", "ret"), "OK");
  EXPECT_NE(Log().find("QD-2080 update = end\r\nQD-2080 update = OK\r\n"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("User_Process_Current = installed"), std::string::npos) << Log();
}

// corvell run by a user in no administrator group (nobody) against an install folder that user
// cannot change, as a packaged install is: the firmware installer then goes through the
// elevation command. Its stand-in acts as pkexec does: it runs flashrun only while a text agent
// is registered (no desktop agent answers here), else it ends as pkexec without an agent does.
// privtest is the real one; pkcheck and polkit's text agent are stand-ins that record how they
// were started.
class TextModeUserTest : public TextModeTest {
 protected:
  void SetUp() override {
    TextModeTest::SetUp();
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody || !fs::exists("/usr/bin/setpriv") || !fs::exists("/usr/bin/script"))
      GTEST_SKIP() << "needs root, a nobody user, setpriv and script";
    user_ = {"/usr/bin/setpriv", "--reuid=" + QString::number(nobody->pw_uid),
             "--regid=" + QString::number(nobody->pw_gid), "--clear-groups"};
    // Both drives are offered an update.
    box.Write("server/fwdrv/qw/qw.sh", kPackage);
    std::string catalog;
    for (const auto& [section, model, version, folder, file] :
         {std::tuple{"a", "QD-2080", "1.05", "qd", "qd2080.sh"},
          std::tuple{"b", "QW-500", "2.10", "qw", "qw.sh"}})
      catalog += std::string("[") + section + "]\nmodel=" + model + "\nver=" + version +
                 "\nverfield=0\nfolder=" + folder + "\nfilename=" + file + "\nfilesize=" + kSize +
                 "\ndate=20261120\ntime=103000\nreboot=0\n" + "sha256=" + test::Sha256_Hex(kPackage) + "\n";
    box.Write("server/catalog.ini", catalog);

    box.Install_Program("privtest");
    Script("flashrun",
           "while [ $# -gt 1 ]; do [ \"$1\" = --work ] && work=$2; shift; done\n"
           "echo \"$1\" >> '" +
               Asked("flashrun.args") +
               "'\n"
               "i=0; while [ ! -f '" +
               Asked("go") +
               "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
               "printf 'STATUS=OK\\r\\n' > \"$work/queltafwup.txt\"\n");
    const std::string elevate =
        Script("elevate", "echo $PPID >> '" + Asked("elevated") + "'\n" + "[ -f '" + Asked("agent.started") +
                              "' ] && [ ! -f '" + Asked("agent.ended") + "' ] && exec \"$@\"\nexit 127\n");
    const std::string agent =
        // The descriptor's number may take two digits, which sh cannot close: bash runs it.
        Script("agent",
               "[ -n \"$BASH_VERSION\" ] || exec /bin/bash \"$0\" \"$@\"\n"
               "echo \"$@\" >> '" +
                   Asked("agent.started") + "'\n" +
                   "while [ $# -gt 0 ]; do [ \"$1\" = --notify-fd ] && fd=$2; shift; done\n"
                   "trap 'kill $child 2>/dev/null; echo ended >> " +
                   Asked("agent.ended") +
                   "; exit 0' TERM\neval \"exec $fd>&-\"\nsleep 120 & child=$!\nwait $child\n");
    box.Write("asked/go", "");
    // The install folder is the system's, for everyone to read; what the user writes is the
    // user's.
    for (const char* folder : {"", "install"}) fs::permissions(box.Path(folder), fs::perms(0755));
    for (const auto& entry : fs::recursive_directory_iterator(box.Install())) {
      const bool runs =
          entry.is_directory() || (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
      fs::permissions(entry.path(), runs ? fs::perms(0755) : fs::perms(0644));
    }
    for (const char* folder : {"windows", "drive", "runtime", "config", "data", "home", "asked"}) {
      fs::create_directories(box.Path(folder));
      for (const auto& entry : fs::recursive_directory_iterator(box.Path(folder)))
        ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0) << entry.path();
      ASSERT_EQ(::chown(box.Path(folder).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    env_ = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env_.remove(name);
    env_.insert("HOME", QString::fromStdString(box.Path("home")));
    env_.insert("QUELTA_ELEVATE_COMMAND", QString::fromStdString(elevate));
    env_.insert("QUELTA_TTY_AGENT_COMMAND", QString::fromStdString(agent));
  }
  std::string Asked(const std::string& name) const { return box.Path("asked/" + name); }
  // A stand-in in the install folder that the user may run but not change.
  std::string Script(const std::string& name, const std::string& body) const {
    const std::string path = test::Install_Script(box, name, body);
    fs::permissions(path, fs::perms(0755));
    return path;
  }
  // pkcheck's answer for the user: 2 a password would be asked, 1 no.
  void Pkcheck(int code) {
    env_.insert("QUELTA_PKCHECK_COMMAND",
                QString::fromStdString(Script("pkcheck", "echo \"$@\" >> '" + Asked("pkcheck.args") +
                                                             "'\nexit " + std::to_string(code) + "\n")));
  }
  // corvell as the user; on a pseudo-terminal of its own (what it shows comes on stdout) when
  // terminal, else with pipes.
  void Start_As_User(QProcess& corvell, const QStringList& args, bool terminal) const {
    QStringList command = user_ + QStringList{QString::fromStdString(box.Install() + "corvell")} + args;
    corvell.setProcessEnvironment(env_);
    if (terminal) {
      for (QString& word : command) word = "'" + word + "'";
      corvell.start("/usr/bin/script", {"-q", "-e", "-c", command.join(' '), "/dev/null"});
    } else {
      corvell.start(command.takeFirst(), command);
    }
    ASSERT_TRUE(corvell.waitForStarted(10000));
  }
  Run_End Run_As_User(const QStringList& args, bool terminal = false) const {
    QProcess corvell;
    Start_As_User(corvell, args, terminal);
    return Ended(corvell);
  }
  std::vector<std::string> Lines(const std::string& name) const {
    std::vector<std::string> lines;
    std::istringstream in(test::Read_File(Asked(name)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string User_Log() const {
    std::string log;
    for (const auto& entry : fs::directory_iterator(box.Path("data/quelta/fwlog")))
      log += test::Read_File(entry.path());
    return log;
  }

  QStringList user_;
  QProcessEnvironment env_;
};

struct Terminal_Case {
  const char* name;
  bool agent;      // polkit's text agent is there to start
  bool interrupt;  // an end is asked for while the first drive is written
  int code;
  int elevations;
  std::vector<const char*> shown;  // on the terminal, among the rest
};

void PrintTo(const Terminal_Case& c, std::ostream* os) { *os << c.name; }

class TextModeTerminalTest : public TextModeUserTest, public ::testing::WithParamInterface<Terminal_Case> {};

// On a terminal, a standard account's installation starts the text agent once for the run,
// for corvell's own process, before the first elevation, and ends it when the run ends,
// interrupted or not. Without the agent, the run goes on as one without any agent: 1011.
TEST_P(TextModeTerminalTest, TheTextAgentAsksForTheRun) {
  const Terminal_Case& c = GetParam();
  Pkcheck(2);
  if (!c.agent) env_.insert("QUELTA_TTY_AGENT_COMMAND", QString::fromStdString(box.Path("no-agent")));
  if (c.interrupt) fs::remove(Asked("go"));
  Serve();
  QProcess corvell;
  Start_As_User(corvell, {"--install", "--yes"}, true);
  std::string shown;
  if (c.interrupt) {
    ASSERT_TRUE(test::Eventually([&] { return fs::exists(Asked("flashrun.args")); }, 60000));
    ASSERT_EQ(::kill(std::stoi(Lines("elevated").at(0)), SIGTERM), 0);
    ASSERT_TRUE(test::Eventually(
        [&] {
          shown += corvell.readAllStandardOutput().toStdString();
          return shown.find("stopping after the drive being written") != std::string::npos;
        },
        30000));
    box.Write("asked/go", "");
  }
  const Run_End end = Ended(corvell);
  shown = std::regex_replace(shown + end.out, std::regex("\r\n"), "\n");
  EXPECT_EQ(end.code, c.code) << shown;
  for (const char* part : c.shown) EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;

  // Every elevation came from corvell itself.
  const std::vector<std::string> elevated = Lines("elevated");
  ASSERT_EQ(elevated.size(), static_cast<size_t>(c.elevations));
  for (const std::string& pid : elevated) EXPECT_EQ(pid, elevated[0]);
  if (!c.agent) {
    EXPECT_FALSE(fs::exists(Asked("agent.started")));
    return;
  }
  const std::vector<std::string> started = Lines("agent.started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      started[0], std::regex("--process " + elevated[0] + ",[0-9]+ --notify-fd [0-9]+ --fallback")))
      << started[0];
  EXPECT_EQ(test::Read_File(Asked("agent.ended")), "ended\n");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TextModeTerminalTest,
    ::testing::Values(
        Terminal_Case{"AgentAsks",
                      true,
                      false,
                      0,
                      2,
                      {"Slot 1  QD-2080  1.02 -> 1.05  OK\n", "Slot 2  QW-500   2.00 -> 2.10  OK\n"}},
        Terminal_Case{"EndRequest",
                      true,
                      true,
                      1,
                      1,
                      {"corvell: stopping after the drive being written\n", "corvell: interrupted\n"}},
        Terminal_Case{
            "NoAgent",
            false,
            false,
            1,
            2,
            {"corvell: no password can be asked on this terminal: ", "/no-agent could not be started",
             "Slot 2  QW-500   2.00 -> 2.10  failed, error code 1011\n",
             "corvell: authorization not available (error code 1011): no password could be "
             "asked on this terminal: run corvell --install --yes as root\n"}}),
    [](const ::testing::TestParamInfo<Terminal_Case>& info) { return std::string(info.param.name); });

// Without a terminal nobody can be asked: each drive fails with 1011, and both what corvell
// says and the log say to run it on a terminal or as root.
TEST_F(TextModeUserTest, WithoutATerminalEachDriveFailsWithAdvice) {
  Pkcheck(2);
  Serve();
  const Run_End end = Run_As_User({"--install", "--yes"});
  EXPECT_EQ(end.code, 1) << end.err;
  EXPECT_NE(end.out.find("Slot 1  QD-2080  1.02 -> 1.05  failed, error code 1011\n"), std::string::npos)
      << end.out;
  const std::string advice =
      "no terminal to ask for an administrator's password on: run corvell --install --yes on a terminal, or "
      "as "
      "root";
  EXPECT_NE(end.err.find("corvell: authorization not available (error code 1011): " + advice + "\n"),
            std::string::npos)
      << end.err;
  EXPECT_EQ(Lines("elevated").size(), 2u);
  EXPECT_FALSE(fs::exists(Asked("agent.started")));
  EXPECT_FALSE(fs::exists(Asked("flashrun.args")));
  for (const char* model : {"QD-2080", "QW-500"})
    EXPECT_NE(
        User_Log().find(std::string(model) + " update = authorization not available (" + advice + ")\r\n"),
        std::string::npos)
        << User_Log();
}

// A user polkit refuses (a remote or inactive session) still lists and downloads; installing
// is refused before anything, with why, and nothing is elevated.
TEST_F(TextModeUserTest, ARefusedUserListsAndDownloadsButDoesNotInstall) {
  Pkcheck(1);
  Serve();
  Run_End end = Run_As_User({"--list"});
  EXPECT_EQ(end.code, 2) << end.err;
  EXPECT_NE(end.out.find("2 updates available.\n"), std::string::npos) << end.out;
  end = Run_As_User({"--download"});
  EXPECT_EQ(end.code, 0) << end.err;
  EXPECT_EQ(test::Read_File(box.Path("data/quelta/update/QW-500-20261120103000/qw.sh")), kPackage);
  end = Run_As_User({"--install", "--yes"});
  EXPECT_EQ(end.code, 1);
  EXPECT_EQ(
      end.err,
      "corvell: privtest does not count this user as an administrator, and polkit does not let this session "
      "install firmware (a remote or inactive session): run corvell --install --yes as root\n");
  EXPECT_FALSE(fs::exists(Asked("elevated")));
  EXPECT_FALSE(fs::exists(Asked("agent.started")));
  EXPECT_FALSE(Lines("pkcheck.args").empty());
}

}  // namespace
}  // namespace quelta
