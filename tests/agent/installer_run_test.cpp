// The installer run end to end in this process: questions answered by the test, a fake
// flashrun that writes the result file a test chose, the records, the log and the reports
// it leaves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/settings.h"
#include "common/signed_reply.h"
#include "agent/window_texts.h"
#include "common/messages.h"
#include "install/frm_msg_show.h"
#include "install/frm_update_start.h"
#include "install/frm_updating.h"
#include <QLabel>
#include "install/install_records.h"
#include "install/install_summary.h"
#include "platform/profile.h"
#include "tests/agent/agent_fixture.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/signing.h"
#include "tests/support/picture.h"
#include "tests/support/write_denied.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

class InstallerRunTest : public test::Agent_Fixture {
 protected:
  void SetUp() override {
    Agent_Fixture::SetUp();
    Window();
    Load_Drives(
        "[sr0]\nmodel=A\nrev=1.00\n[sr1]\nmodel=B\nrev=2.00\n[sr2]\nmodel=C\nrev=3.00\nserial=SC\n"
        "[sr3]\nmodel=D\nrev=4.00\n");
    // The fake installer answers with the result file named after the package it was given
    // (its parameter text comes last, after the options).
    test::Install_Script(box, "flashrun",
                         "for a; do last=$a; done\n"
                         "echo \"$last\" >> \"" +
                             box.Path("flashrun.args") +
                             "\"\n"
                             "base=$(basename \"${last%% *}\" .sh)\n"
                             "[ -f \"" +
                             box.Path("results") + "/$base\" ] && cp \"" + box.Path("results") +
                             "/$base\" queltafwup.txt\nexit 0\n");
    fs::create_directories(box.Path("results"));
    // The maker's release key signs every entry, as a run as root requires.
    test::Release_Keys_Write(box, {maker});
    // Reports go to a real server, which keeps them.
    fs::create_directories(box.Path("server"));
    server = std::make_unique<test::Fw_Server>(box.Path("server"));
    ASSERT_TRUE(server->Started());
    Agent().site_address = server->Base_Url();
    Agent().os_code = Os_Code::Os_XP;
  }
  std::vector<test::Listed_Report> Reports() const { return test::Reports_Listed(box.Path("server")); }
  // A downloaded, chosen entry; result is the installer's result file for it ("" for none).
  void Entry(const std::string& model, int slot, const std::string& result, bool package = true) {
    const std::string body = "#!/bin/sh\nexit 0\n";
    for (auto [k, v] :
         std::initializer_list<std::pair<const char*, std::string>>{{"model", model},
                                                                    {"ver", "9.0" + std::to_string(slot)},
                                                                    {"filename", model + ".sh"},
                                                                    {"filesize", std::to_string(body.size())},
                                                                    {"sha256", test::Sha256_Hex(body)},
                                                                    {"date", "20261120"},
                                                                    {"time", "103000"},
                                                                    {"filepar", slot == 1 ? "/S" : ""},
                                                                    {"eng", model + " fix$$$second"},
                                                                    {"download", "1"},
                                                                    {"setupselect", "1"},
                                                                    {"setup", "0"},
                                                                    {"runsetup", "0"}})
      EXPECT_TRUE(Catalog_Write(Ctx(), model, k, v));
    test::Section_Sign(Ctx(), model, maker);
    if (package) box.Write("install/update/" + model + "-20261120103000/" + model + ".sh", body);
    if (!result.empty()) box.Write("results/" + model, result);
    const std::string update = Catalog_Read(Ctx(), "update", "update"),
                      seq = Catalog_Read(Ctx(), "update", "up_seq");
    EXPECT_TRUE(Catalog_Write(Ctx(), "update", "update", update.empty() ? model : update + "," + model));
    EXPECT_TRUE(Catalog_Write(Ctx(), "update", "up_seq",
                              seq.empty() ? std::to_string(slot) : seq + "," + std::to_string(slot)));
  }
  // The run window, its run started.
  Frm_Updating* Run_Started() {
    auto* w = new Frm_Updating(Ctx(), Agent(), *program, program->Context().drives);
    w->Timer1().stop();
    if (rights) w->Job().Rights_Set(*rights);
    w->Run();
    return w;
  }
  // The run to its end.
  void Run() {
    QSignalSpy done(&Run_Started()->Job(), &Install_Run::finished);
    ASSERT_TRUE(done.wait(60000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // A run cut short after A: only A's report went, and neither the run's end nor the summary came.
  void Expect_Cut_After_A(const QSignalSpy& finished) {
    EXPECT_EQ(Reports(), (std::vector<test::Listed_Report>{
                             {"put_succ_count.asp", {{"u_os", "XP"}, {"u_model", "A"}, {"u_ver", "9.01"}}}}));
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(program->opened.empty());
    EXPECT_EQ(Log().find("User_Process_Current = installed"), std::string::npos);
    EXPECT_EQ(Setting("userinfo", "current"), "installing");
  }
  // An installer that marks its start (with its process id) and its end in the results
  // folder, and takes a while in between.
  void Slow_Installer() {
    const std::string results = box.Path("results");
    test::Install_Script(box, "flashrun",
                         "for a; do last=$a; done\necho \"$last\" >> \"" + box.Path("flashrun.args") +
                             "\"\n" + "base=$(basename \"${last%% *}\" .sh)\n" + "echo $$ > \"" + results +
                             "/$base.started\"\nsleep 1.5\n" + "[ -f \"" + results + "/$base\" ] && cp \"" +
                             results + "/$base\" queltafwup.txt\n" + "echo done > \"" + results +
                             "/$base.done\"\nexit 0\n");
  }
  bool Started(const std::string& model) const {
    return fs::exists(box.Path("results/" + model + ".started"));
  }
  std::string Done(const std::string& model) const {
    return test::Read_File(box.Path("results/" + model + ".done"));
  }
  // Gone, or a zombie nobody has reaped yet.
  bool Gone(const std::string& model) const {
    std::string pid = test::Read_File(box.Path("results/" + model + ".started"));
    if (!pid.empty() && pid.back() == '\n') pid.pop_back();
    const std::string stat = test::Read_File("/proc/" + pid + "/stat");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
  }

  const Key_Pair maker = Key_Pair_Make();
  std::unique_ptr<test::Fw_Server> server;
  // How the run starts flashrun; found as the product finds it when unset.
  std::optional<platform::Installer_Rights> rights;
};

// An ordinary user's run goes through the elevation command. Stand-ins for it: one that
// runs flashrun, one the user dismissed (126), one without any authorization (127), and none
// at all. A refusal fails that drive with a code of its own and a line naming the cause; the
// next drive is still asked, and the summary counts the failure.
struct Elevation_Case {
  const char* name;
  const char* elevator;  // the stand-in's script; nullptr: no such command
  const char* status;
  const char* code;
  const char* cause;  // the log line after "A update = end", "" when flashrun ran
};

void PrintTo(const Elevation_Case& c, std::ostream* os) { *os << c.name; }

class InstallerElevationTest : public InstallerRunTest,
                               public ::testing::WithParamInterface<Elevation_Case> {};

TEST_P(InstallerElevationTest, RefusalFailsOnlyThatDrive) {
  const Elevation_Case& c = GetParam();
  Entry("A", 1, "STATUS=OK\r\nERRORCODE=0\r\n");
  Entry("B", 2, "STATUS=OK\r\nERRORCODE=0\r\n");
  const std::string elevator =
      c.elevator ? test::Install_Script(box, "elevate", c.elevator) : box.Path("no-such");
  ::setenv("QUELTA_ELEVATE_COMMAND", elevator.c_str(), 1);
  rights = platform::Installer_Rights::Elevated;
  program->drive_answers = {true, true};
  Run();

  EXPECT_EQ(program->questions.size(), 2u);
  const std::string log = Log();
  for (const char* model : {"A", "B"}) {
    SCOPED_TRACE(model);
    EXPECT_EQ(Catalog_Read(Ctx(), model, catalog::setupresult), c.status);
    EXPECT_EQ(Catalog_Read(Ctx(), model, catalog::errcode), c.code);
    const std::string m = model;
    const std::string lines = *c.cause ? m + " update = end\r\n" + m + " update = " + c.cause
                                       : m + " update = end\r\n" + m + " update = " + c.status;
    EXPECT_NE(log.find(lines), std::string::npos) << log;
  }
  const Install_Summary summary = Install_Summary_Scan(Ctx());
  EXPECT_EQ(summary.any_failure, std::string(c.status) == "NG");
  EXPECT_EQ(summary.any_success, std::string(c.status) == "OK");
}

INSTANTIATE_TEST_SUITE_P(
    Elevators, InstallerElevationTest,
    ::testing::Values(Elevation_Case{"runs", "exec \"$@\"\n", "OK", "0", ""},
                      Elevation_Case{"dismissed", "exit 126\n", "NG", "1010", "authorization dismissed\r\n"},
                      Elevation_Case{"unavailable", "exit 127\n", "NG", "1011",
                                     "authorization not available\r\n"},
                      Elevation_Case{"missing", nullptr, "NG", "1011", "authorization not available: "}),
    [](const ::testing::TestParamInfo<Elevation_Case>& info) { return std::string(info.param.name); });

// A package flashrun must never get: without a release key nothing runs as root (neither
// through the elevation command nor directly), with one only a record it signed runs, and an
// agent running as root never starts a flashrun another user can change. Each drive ends NG
// with a code of its own, the next drive is still asked, and the user is told once a run.
struct Refusal_Case {
  const char* name;
  platform::Installer_Rights rights;
  std::function<void(test::Sandbox& box, const Program_Context& ctx)> make;
  const char* code;
  const char* cause;        // the log line after "A update = end"
  const Msg_Key* told;      // the message box's text, nullptr for none
  bool needs_root = false;  // to give a file to another user
};

void PrintTo(const Refusal_Case& c, std::ostream* os) { *os << c.name; }

class InstallerRefusalTest : public InstallerRunTest, public ::testing::WithParamInterface<Refusal_Case> {};

TEST_P(InstallerRefusalTest, NothingRunsAndEachDriveFails) {
  const Refusal_Case& c = GetParam();
  if (c.needs_root && ::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  Entry("A", 1, "STATUS=OK\r\n");
  Entry("B", 2, "STATUS=OK\r\n");
  c.make(box, Ctx());
  // The elevation command marks its call: it must never come.
  ::setenv(
      "QUELTA_ELEVATE_COMMAND",
      test::Install_Script(box, "elevate", "echo called >> '" + box.Path("elevated") + "'\nexec \"$@\"\n")
          .c_str(),
      1);
  rights = c.rights;
  program->drive_answers = {true, true};
  Run();

  EXPECT_EQ(program->questions.size(), 2u);
  EXPECT_FALSE(fs::exists(box.Path("elevated")));
  EXPECT_FALSE(fs::exists(box.Path("flashrun.args")));
  const std::string log = Log();
  for (const char* model : {"A", "B"}) {
    SCOPED_TRACE(model);
    EXPECT_EQ(Catalog_Read(Ctx(), model, catalog::setupresult), "NG");
    EXPECT_EQ(Catalog_Read(Ctx(), model, catalog::errcode), c.code);
    EXPECT_NE(log.find(std::string(model) + " update = end\r\n" + model + " update = " + c.cause),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(Reports().size(), 2u);
  if (!c.told) {
    EXPECT_TRUE(program->boxes.empty());
    return;
  }
  ASSERT_EQ(program->boxes.size(), 1u);
  EXPECT_EQ(program->boxes[0].text, Msg_Text(Ctx(), *c.told));
}

const auto kNoReleaseKey = [](test::Sandbox& box, const Program_Context&) {
  fs::remove(box.Install() + kReleaseKeysName);
};

INSTANTIATE_TEST_SUITE_P(
    Refusals, InstallerRefusalTest,
    ::testing::Values(
        Refusal_Case{"NoReleaseKeyElevated", platform::Installer_Rights::Elevated, kNoReleaseKey, "1012",
                     "refused: no release key installed, firmware cannot be verified", &msg::desc312},
        Refusal_Case{"NoReleaseKeyAsRoot", platform::Installer_Rights::Root, kNoReleaseKey, "1012",
                     "refused: no release key installed, firmware cannot be verified", &msg::desc312},
        Refusal_Case{"SignedByAnotherKey", platform::Installer_Rights::Elevated,
                     [](test::Sandbox& box, const Program_Context&) {
                       test::Release_Keys_Write(box, {Key_Pair_Make()});
                     },
                     "1013", "refused: record signature not from an installed release key", &msg::desc313},
        Refusal_Case{"DigestRewrittenAfterSigning", platform::Installer_Rights::Root,
                     [](test::Sandbox& box, const Program_Context& ctx) {
                       // Code running as the user swaps the package and its digest after the download.
                       const std::string other = "#!/bin/sh\nexit 9\n";
                       for (const std::string model : {"A", "B"}) {
                         box.Write("install/update/" + model + "-20261120103000/" + model + ".sh", other);
                         ASSERT_TRUE(Catalog_Write(ctx, model, catalog::sha256, test::Sha256_Hex(other)));
                       }
                     },
                     "1013", "refused: record signature not from an installed release key", &msg::desc313},
        Refusal_Case{"InstallerAnotherUserMayChange", platform::Installer_Rights::Root,
                     [](test::Sandbox& box, const Program_Context&) {
                       ASSERT_EQ(::chown((box.Install() + "flashrun").c_str(), 65534, 65534), 0);
                     },
                     "1014", "refused: ", nullptr, true}),
    [](const ::testing::TestParamInfo<Refusal_Case>& info) { return std::string(info.param.name); });

// A user's own install folder is never elevated: flashrun runs as the user, and the log says
// once that writing firmware needs root.
TEST_F(InstallerRunTest, AUsersOwnFolderRunsAsTheUserAndSaysSoOnce) {
  Entry("A", 1, "STATUS=OK\r\n");
  Entry("B", 2, "STATUS=OK\r\n");
  ::setenv("QUELTA_ELEVATE_COMMAND", box.Path("no-such").c_str(), 1);
  rights = platform::Installer_Rights::User_Only;
  program->drive_answers = {true, true};
  Run();
  EXPECT_EQ(Catalog_Read(Ctx(), "A", catalog::setupresult), "OK");
  EXPECT_EQ(Catalog_Read(Ctx(), "B", catalog::setupresult), "OK");
  const std::string log = Log();
  const std::string line = "flashrun = runs as this user: writing firmware needs root";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
}

TEST_F(InstallerRunTest, EachDriveIsAskedRunRecordedAndReported) {
  Entry("A", 1, "; installer\r\nSTATUS=OK\r\n");
  Entry("B", 2, "STATUS=OK\r\n");
  Entry("C", 3, "Status = NG\r\nERR CODE = 21\r\n");
  Entry("D", 4, "", /*package=*/false);
  program->drive_answers = {true, false, true, true};
  EXPECT_TRUE(Setting_Write(Ctx(), setting::userinfo_info_ok, "1"));
  Run();

  ASSERT_EQ(program->questions.size(), 4u);
  EXPECT_EQ(program->questions[0].index, 1);
  EXPECT_EQ(program->questions[3].index, 4);
  EXPECT_EQ(program->questions[2].run_count, 4);
  EXPECT_EQ(program->questions[2].model, "C");
  const std::string package_a = box.Install() + "update/A-20261120103000/A.sh";
  EXPECT_EQ(test::Read_File(box.Path("flashrun.args")),
            package_a + " /S\n" + box.Install() + "update/C-20261120103000/C.sh\n");

  const std::string log = Log();
  EXPECT_NE(log.find("A update = user select\r\nA update = end\r\nA update = OK\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("B update = user unselect\r\n"), std::string::npos);
  EXPECT_NE(log.find("C update = user select\r\nC update = end\r\nC update = NG\r\nC update errcode= 21\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("D update = update file not found\r\nUser_Process_Current = installed\r\n"),
            std::string::npos);

  EXPECT_EQ(Catalog_Read(Ctx(), "A", "runsetup"), "1");
  EXPECT_EQ(Catalog_Read(Ctx(), "A", "setup"), "1");
  EXPECT_EQ(Catalog_Read(Ctx(), "A", "setupresult"), "OK");
  EXPECT_EQ(Catalog_Read(Ctx(), "B", "runsetup"), "0");
  EXPECT_EQ(Catalog_Read(Ctx(), "B", "setup"), "0");
  EXPECT_EQ(Catalog_Read(Ctx(), "C", "errcode"), "21");
  EXPECT_EQ(Catalog_Read(Ctx(), "D", "runsetup"), "0");
  EXPECT_EQ(Record_Read(Ctx(), "C", "ret"), "NG");
  EXPECT_EQ(Record_Read(Ctx(), "C", "upver"), "");
  EXPECT_EQ(Record_Read(Ctx(), "C", "oldver"), "3.00");
  EXPECT_EQ(Record_Read(Ctx(), "A", "upver"), "9.01");

  const std::string date = Catalog_Read(Ctx(), "A", "setupdate");
  ASSERT_EQ(date.size(), 6u);
  const char sep = kResultListSep;
  EXPECT_EQ(test::Read_File(box.Install() + kResultListName),
            "model=A" + std::string(1, sep) + "ver=9.01" + sep + "eng=A fix$$$second" + sep + "result=OK" +
                sep + "date=" + date + "\r\nmodel=C" + sep + "ver=9.03" + sep + "eng=C fix$$$second" + sep +
                "result=NG" + sep + "date=" + date + "\r\n");
  EXPECT_EQ(Setting("userinfo", "current"), "installed");
  EXPECT_EQ(program->opened, std::vector<std::string>{"summary 4"});

  // One report per installer run: none for the declined drive or the missing package.
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], (test::Listed_Report{"put_succ_count.asp",
                                             {{"u_os", "XP"}, {"u_model", "A"}, {"u_ver", "9.01"}}}));
  EXPECT_EQ(reports[1].script, "put_fail_info.asp");
  using Items = decltype(test::Listed_Report::items);
  const Items& fail = reports[1].items;
  ASSERT_GE(fail.size(), 4u);
  EXPECT_EQ(Items(fail.begin(), fail.begin() + 4),
            (Items{{"u_os", "XP"}, {"u_model", "C"}, {"u_ver", "9.03"}, {"u_err", "21"}}));
  // The profile names the drive being installed: slot 3.
  EXPECT_NE(std::find(fail.begin(), fail.end(), Items::value_type{"u_oddsn", "SC"}), fail.end());
}

// flashrun is told which drive each package is for. A drive pulled out after the inventory
// fails its own item with a code of its own and a line naming it; nothing runs for it, and
// the next drive is still asked and written.
TEST_F(InstallerRunTest, EachPackageNamesItsDriveAndAGoneDriveFailsOnlyItsItem) {
  test::Install_Script(box, "flashrun",
                       "echo \"$*\" >> \"" + box.Path("flashrun.args") + "\"\n" +
                           "echo 'STATUS=OK' > queltafwup.txt\necho 'ERRORCODE=0' >> queltafwup.txt\n");
  Entry("A", 1, "");
  Entry("B", 2, "");
  Entry("C", 3, "");
  test::Simulated_Drives(box, "[sr1]\nmodel=B\nrev=2.00\n[sr4]\nmodel=C\nrev=3.00\nserial=SC\n");
  program->drive_answers = {true, true, true};
  Run();

  EXPECT_EQ(program->questions.size(), 3u);
  EXPECT_EQ(Catalog_Read(Ctx(), "A", catalog::setupresult), "NG");
  EXPECT_EQ(Catalog_Read(Ctx(), "A", catalog::errcode), "1015");
  EXPECT_NE(Log().find("A update = end\r\nA update = drive not connected: A 1.00\r\n"), std::string::npos)
      << Log();
  for (const char* model : {"B", "C"})
    EXPECT_EQ(Catalog_Read(Ctx(), model, catalog::setupresult), "OK") << model;
  const std::string args = test::Read_File(box.Path("flashrun.args"));
  EXPECT_EQ(args.find("A.sh"), std::string::npos) << args;
  EXPECT_NE(args.find("--drive /dev/sr1 " + box.Install() + "update/B-20261120103000/B.sh"),
            std::string::npos)
      << args;
  EXPECT_NE(args.find("--drive /dev/sr4 " + box.Install() + "update/C-20261120103000/C.sh"),
            std::string::npos)
      << args;
}

TEST_F(InstallerRunTest, MissingResultFileAndAnEmptyRun) {
  Entry("A", 1, "");
  Run();
  EXPECT_NE(Log().find("A update = end\r\nA update = File not found " + box.Install() + "queltafwup.txt\r\n"),
            std::string::npos);
  EXPECT_EQ(Catalog_Read(Ctx(), "A", "setupresult"), "");
  EXPECT_EQ(test::Read_File(box.Install() + kResultListName), "");  // opened, nothing written
  // No result is a failure, reported without details when the user has not agreed to them.
  EXPECT_EQ(Reports(), (std::vector<test::Listed_Report>{
                           {"put_fail_count.asp", {{"u_os", "XP"}, {"u_model", "A"}, {"u_ver", "9.01"}}}}));
  program->opened.clear();

  // A run with nothing to do asks nothing and ends at once.
  program->questions.clear();
  Run();
  EXPECT_TRUE(program->questions.empty());
  EXPECT_EQ(program->opened, std::vector<std::string>{"summary 0"});
}

// A result the run before left, which cannot be removed, says nothing of the next drive.
TEST_F(InstallerRunTest, AResultLeftThatCannotBeRemovedIsNoResult) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can keep a file from its folder's owner";
  Entry("A", 1, "");  // the installer writes no result
  const std::string left = box.Write("install/queltafwup.txt", "STATUS=OK\r\n");
  test::Write_Denied kept(left);
  ASSERT_TRUE(kept.Held());
  Run();
  const std::string log = Log();
  EXPECT_NE(log.find("A update = cannot remove " + left + ": "), std::string::npos) << log;
  EXPECT_NE(log.find("A update = end\r\nA update = result not written " + left + "\r\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("A update = OK"), std::string::npos) << log;
  EXPECT_EQ(Catalog_Read(Ctx(), "A", "setupresult"), "");
  EXPECT_EQ(Reports(), (std::vector<test::Listed_Report>{
                           {"put_fail_count.asp", {{"u_os", "XP"}, {"u_model", "A"}, {"u_ver", "9.01"}}}}));
}

// The agent ends while the first installer runs: that package still ends as every package
// does (recorded and reported), the second is neither asked about nor started, and the run
// neither ends its list nor opens the summary.
TEST_F(InstallerRunTest, StoppedWhileTheInstallerRunsEndsAfterThatPackage) {
  Slow_Installer();
  Entry("A", 1, "STATUS=OK\r\n");
  Entry("B", 2, "STATUS=OK\r\n");
  Frm_Updating* w = Run_Started();
  QPointer<Frm_Updating> window = w;
  QSignalSpy stopped(&w->Job(), &Install_Run::stopped);
  QSignalSpy finished(&w->Job(), &Install_Run::finished);
  ASSERT_TRUE(test::Eventually([&] { return Started("A"); }, 30000));
  EXPECT_TRUE(w->Job().Installer_Running());
  w->Job().Stop();
  EXPECT_FALSE(Gone("A"));
  ASSERT_TRUE(stopped.wait(30000));
  EXPECT_EQ(Done("A"), "done\n");  // ran to its end

  EXPECT_EQ(program->questions.size(), 1u);
  EXPECT_EQ(test::Read_File(box.Path("flashrun.args")), box.Install() + "update/A-20261120103000/A.sh /S\n");
  EXPECT_FALSE(Started("B"));
  const std::string log = Log();
  EXPECT_NE(log.find("A update = user select\r\nA update = end\r\nA update = OK\r\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("B update"), std::string::npos) << log;
  EXPECT_EQ(Catalog_Read(Ctx(), "A", "setup"), "1");
  EXPECT_EQ(Record_Read(Ctx(), "A", "ret"), "OK");
  EXPECT_EQ(Catalog_Read(Ctx(), "B", "runsetup"), "0");
  Expect_Cut_After_A(finished);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

// The program ends (its event loop returns) while the second installer runs: the installer
// is not killed but runs to its end, nothing more of the run follows, and the first
// package's report has reached the server.
TEST_F(InstallerRunTest, ProgramEndingWhileTheInstallerRunsLeavesItRunning) {
  Slow_Installer();
  Entry("A", 1, "STATUS=OK\r\n");
  Entry("B", 2, "Status = NG\r\nERR CODE = 21\r\n");
  Entry("C", 3, "STATUS=OK\r\n");
  Frm_Updating* w = Run_Started();
  QPointer<Frm_Updating> window = w;
  QSignalSpy finished(&w->Job(), &Install_Run::finished);
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (Started("B")) QCoreApplication::exit(0);
  });
  watch.start(10);
  QTimer::singleShot(60000, [] { QCoreApplication::exit(1); });
  ASSERT_EQ(QCoreApplication::exec(), 0);
  watch.stop();
  EXPECT_TRUE(window.isNull());  // the program's end took the window and its run
  EXPECT_FALSE(Gone("B"));
  EXPECT_TRUE(test::Eventually([&] { return Done("B") == "done\n"; }, 10000));
  EXPECT_TRUE(test::Eventually([&] { return Gone("B"); }, 5000));

  EXPECT_EQ(program->questions.size(), 2u);
  EXPECT_FALSE(Started("C"));
  const std::string log = Log();
  EXPECT_NE(log.find("A update = end\r\nA update = OK\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("B update = user select\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("B update = end"), std::string::npos) << log;
  EXPECT_EQ(log.find("C update"), std::string::npos) << log;
  EXPECT_EQ(Catalog_Read(Ctx(), "B", "runsetup"), "1");
  EXPECT_EQ(Catalog_Read(Ctx(), "B", "setup"), "0");
  EXPECT_EQ(Catalog_Read(Ctx(), "B", "setupresult"), "");
  Expect_Cut_After_A(finished);
}

TEST_F(InstallerRunTest, ChangedPackageIsNotRun) {
  Entry("A", 1, "STATUS=OK\r\n");
  box.Write("install/update/A-20261120103000/A.sh", "#!/bin/sh\nrm -rf /\n");  // not the catalogue's size
  Run();
  EXPECT_NE(Log().find("A update = update file not found\r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(box.Path("flashrun.args")));
}

}  // namespace
}  // namespace quelta

namespace quelta {
namespace {

// Pictures of the install windows as a user sees them, for a person to look at.
TEST_F(InstallerRunTest, RendersTheInstallWindowsToPictures) {
  Entry("QD-2080", 1, "STATUS=OK\r\n");
  Entry("QW-500", 2, "STATUS=OK\r\n");
  for (const char* lang : {"eng", "kor"}) {
    Ctx().Lang_Code_Set(lang);
    auto save = [&](QWidget& w, const std::string& name) {
      // The install windows are 627 x 383; the drive question is 500 x 327.
      const QSize size = name == "frmMsgShow" ? QSize(500, 327) : QSize(627, 383);
      EXPECT_TRUE(test::Picture_Saved(w, size, name + "_" + std::string(lang)));
    };
    program->Agent_Program::Open_Install();
    Frm_Update_Start* start = program->Install_Window();
    ASSERT_NE(start, nullptr);
    start->Timer1().stop();
    save(*start, "frmUpdate_Start");
    delete start;

    Frm_Msg_Show question(Ctx(), Drive_Question{1, 2, "QD-2080"});
    save(question, "frmMsgShow");

    Frm_Updating run(Ctx(), Agent(), *program, program->Context().drives);
    run.Timer1().stop();
    Updating_Texts_Set(Ctx(), run);
    run.findChild<QLabel*>("Label3")->setText(QString::fromStdString(
        Msg_Text(Ctx(), msg::desc1) + " : QD-2080, " + Msg_Text(Ctx(), msg::desc69) + " 9.01"));
    run.Animation_Step();
    run.Animation_Step();
    save(run, "frmUpdating");
  }
}

}  // namespace
}  // namespace quelta
