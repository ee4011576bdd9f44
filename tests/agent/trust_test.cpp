// What a server that is taken over, a cache or an attacker on the way can do to a PC, tried
// with the real programs: corvell's text mode against fwserver, with a proxy between them that
// replays and swaps replies. The installation holds the server's online key and the maker's
// release key, as a maker's package does.
#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <QProcess>
#include <chrono>
#include <filesystem>

#include "common/activity_log.h"
#include "common/settings.h"
#include "common/signed_reply.h"
#include "tests/agent/agent_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/replay_proxy.h"
#include "tests/support/signing.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

const std::string kMakersPackage = "#!/bin/sh\necho flashing\nexit 0\n";

struct Trust_Run_End {
  int code = -1;
  std::string out, err;
};

class TrustTest : public test::Agent_Fixture {
 protected:
  void SetUp() override {
    Agent_Fixture::SetUp();
    test::Simulated_Drives(box, test::kTwoDrives);  // QD-2080 at 1.02, QW-500 at 2.00
    box.Write("server/fwdrv/check.dat", "ok\n");
    test::Trusted_Keys_Write(box, {online});
    test::Release_Keys_Write(box, {release});
    // The stand-in installer marks every run.
    test::Install_Script(box, "flashrun", "echo ran >> '" + box.Path("flashrun.ran") + "'\n");
  }
  void TearDown() override {
    proxy.reset();
    server.reset();
    Agent_Fixture::TearDown();
  }
  // QD-2080's record at version, with its package on the server.
  void Catalog(const std::string& version, const std::string& package = kMakersPackage) {
    box.Write("server/fwdrv/qd/qd2080.sh", package);
    box.Write("server/catalog.ini",
              "[a]\nmodel=QD-2080\nver=" + version +
                  "\nverfield=0\nfolder=qd\nfilename=qd2080.sh\nfilesize=" + std::to_string(package.size()) +
                  "\nsha256=" + test::Sha256_Hex(package) +
                  "\ndate=20261120\ntime=103000\nfilepar=--all\nreboot=0\n");
  }
  // The maker signs the catalogue with the release key, away from the server.
  void Release_Sign() {
    const test::Run_Output signed_out = test::Fwserver_Run(
        {"sign-release", "--key", test::Sign_Key_Write(box, release, "release.key"), box.Path("server")});
    ASSERT_EQ(signed_out.code, 0) << signed_out.out;
  }
  // Both files dated so far back that the next change is newer: a reply's version is the time
  // its files changed.
  void Date_Back(int seconds) {
    for (const char* name : {"server/catalog.ini", "server/catalog.sig"})
      if (fs::exists(box.Path(name)))
        fs::last_write_time(box.Path(name), fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
  }
  void Serve() {
    server = std::make_unique<test::Fw_Server>(
        box.Path("server"), std::vector<std::string>{"--sign-key", test::Sign_Key_Write(box, online)});
    ASSERT_TRUE(server->Started());
    proxy = std::make_unique<test::Replay_Proxy>(server->Base_Url());
    test::Point_At(box, proxy->Base_Url());
  }
  // corvell without a display, with the computer's clock moved ahead by faketime when asked.
  Trust_Run_End Run(const QStringList& args, const std::string& clock_ahead = "") const {
    QProcess corvell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    corvell.setProcessEnvironment(env);
    const QString program = QString::fromStdString(box.Install() + "corvell");
    if (clock_ahead.empty())
      corvell.start(program, args);
    else
      corvell.start("faketime", QStringList{"-f", QString::fromStdString(clock_ahead), program} + args);
    EXPECT_TRUE(corvell.waitForStarted(10000));
    EXPECT_TRUE(corvell.waitForFinished(120000));
    return {corvell.exitStatus() == QProcess::NormalExit ? corvell.exitCode() : -1,
            corvell.readAllStandardOutput().toStdString(), corvell.readAllStandardError().toStdString()};
  }

  const Key_Pair online = Key_Pair_Make(), release = Key_Pair_Make();
  std::unique_ptr<test::Fw_Server> server;
  std::unique_ptr<test::Replay_Proxy> proxy;
};

// The online key signs whatever the server says: a record of the attacker's own, with its
// true size and digest, goes out sealed but without the maker's release signature. It is not
// offered, downloaded or run, and the log says why.
TEST_F(TrustTest, ARecordOnlyTheOnlineKeySignedNeverRuns) {
  Catalog("1.05", "#!/bin/sh\ntouch '" + box.Path("owned") + "'\n");
  Serve();
  const Trust_Run_End end = Run({"--install", "--yes"});
  EXPECT_EQ(end.code, 0) << end.err;
  EXPECT_NE(end.out.find("1     QD-2080  1.02      up to date\n"), std::string::npos) << end.out;
  EXPECT_FALSE(fs::exists(box.Path("flashrun.ran")));
  EXPECT_FALSE(fs::exists(box.Path("owned")));
  EXPECT_FALSE(fs::exists(box.Install() + "update/QD-2080-20261120103000/qd2080.sh"));
  EXPECT_NE(Log().find("release signature refused = record not signed by the release key, QD-2080 1.05"),
            std::string::npos)
      << Log();
}

// An installation without the maker's release key never runs a package as root: the agent
// running as root ends the drive's item NG with its own code and says why.
TEST_F(TrustTest, WithoutAReleaseKeyNothingRunsAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "as another user the install folder is the user's, run without root";
  fs::remove(box.Install() + kReleaseKeysName);
  Catalog("1.05");
  Serve();
  const Trust_Run_End end = Run({"--install", "--yes"});
  EXPECT_EQ(end.code, 1);
  EXPECT_NE(end.out.find("QD-2080  1.02 -> 1.05  failed, error code 1012"), std::string::npos) << end.out;
  EXPECT_NE(end.err.find("the maker's release key is missing"), std::string::npos) << end.err;
  EXPECT_FALSE(fs::exists(box.Path("flashrun.ran")));
  EXPECT_NE(Log().find("QD-2080 update = refused: no release key installed"), std::string::npos) << Log();
}

// Last week's catalogue, replayed after a newer one was taken, is refused as older: the text
// mode says why, and the update list of the newer one stays.
TEST_F(TrustTest, AnOlderCatalogueReplayedIsRefused) {
  Catalog("1.05");
  Release_Sign();
  Date_Back(7 * 86400);
  Serve();
  Trust_Run_End end = Run({"--list"});
  ASSERT_EQ(end.code, 2) << end.err;
  const auto last_week = proxy->Kept("/corvell/get_model.asp");
  ASSERT_TRUE(last_week);

  Catalog("1.06");
  Release_Sign();
  Date_Back(5);
  // The server takes a changed catalogue at its next look.
  ASSERT_TRUE(test::Eventually(
      [&] {
        auto got = httplib::Client(server->Base_Url()).Get("/corvell/get_model.asp?model1=QD-2080");
        return got && got->body.find("ver=1.06") != std::string::npos;
      },
      10000));
  end = Run({"--list"});
  ASSERT_EQ(end.code, 2) << end.err;
  EXPECT_NE(end.out.find("QD-2080  1.02      1.06"), std::string::npos) << end.out;

  proxy->Swap("/corvell/get_model.asp", last_week);
  end = Run({"--list"});
  EXPECT_EQ(end.code, 1);
  EXPECT_NE(end.err.find("signature refused = older than the accepted version"), std::string::npos)
      << end.err;
  EXPECT_NE(Log().find("signature refused = older than the accepted version"), std::string::npos) << Log();
  EXPECT_EQ(Catalog_Read(Ctx(), "QD-2080", "ver"), "1.06");
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "update"), "QD-2080");
}

// With the computer's clock a month ahead every reply has expired: refused, and the cause
// names the clock, on standard error and in the log.
TEST_F(TrustTest, AnExpiredReplyNamesTheClock) {
  ASSERT_EQ(QProcess::execute("faketime", {"-f", "+30d", "true"}), 0) << "faketime is needed";
  Catalog("1.05");
  Release_Sign();
  Serve();
  const Trust_Run_End end = Run({"--list"}, "+30d");
  EXPECT_EQ(end.code, 1);
  EXPECT_NE(end.err.find("signature refused = expired "), std::string::npos) << end.err;
  EXPECT_NE(end.err.find("clock"), std::string::npos) << end.err;
  const std::string log = test::Read_File(Log_File_Path(Ctx(), Ctx().Now() + std::chrono::hours(30 * 24)));
  EXPECT_NE(log.find("signature refused = expired "), std::string::npos) << log;
}

}  // namespace
}  // namespace quelta
