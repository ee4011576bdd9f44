// norrid as a process of its own: which corvell it starts, what happens when it cannot, and
// the single-instance rule. The notice is left out where no one is there to click.
#include <QProcess>
#include <filesystem>

#include "tests/consent/consent_fixture.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

class NorridTest : public test::Consent_Fixture {
 protected:
  void SetUp() override {
    Consent_Fixture::SetUp();
    fs::remove(box.Install() + "read_eng.txt");
  }
  // Starts the norrid of the folder (relative to the sandbox, ending with "/").
  void Start(QProcess& norrid, const std::string& folder = "install/") {
    norrid.start(QString::fromStdString(box.Path(folder) + "norrid"));
    ASSERT_TRUE(norrid.waitForStarted(10000));
  }
  // Runs it to its end; the exit code, or -1 when it did not end by itself.
  int Run(QProcess& norrid, const std::string& folder = "install/") {
    Start(norrid, folder);
    if (!norrid.waitForFinished(30000) || norrid.exitStatus() != QProcess::NormalExit) return -1;
    return norrid.exitCode();
  }
};

TEST_F(NorridTest, StartsTheAgentOfTheInstallFolderOrSaysWhyNot) {
  struct Case {
    const char* what;
    const char* inst_path;     // "" = none: norrid's own folder
    const char* agent;         // "ok", "missing" or "not executable"
    const char* started_from;  // whose corvell ran, relative to the sandbox
    int exit_code;
  } cases[] = {
      {"inst_path names the install folder", "install/", "ok", "install", 0},
      {"without inst_path, its own folder", "", "ok", "other", 0},
      {"no corvell", "install/", "missing", "", 1},
      {"a corvell that cannot run", "install/", "not executable", "", 1},
  };
  box.Write("other/.keep", "");
  fs::copy_file(box.Install() + "norrid", box.Path("other/norrid"));
  Fake_Agent("other/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fake_Agent("install/");
    if (std::string(c.agent) == "missing") fs::remove(box.Install() + "corvell");
    if (std::string(c.agent) == "not executable")
      fs::permissions(box.Install() + "corvell", fs::perms::owner_read | fs::perms::owner_write);
    for (const char* folder : {"install/", "other/"}) fs::remove(box.Path(folder) + "corvell.ran");
    EXPECT_TRUE(
        Setting_Write(box.Ctx(), setting::autoplay_inst_path, *c.inst_path ? box.Path(c.inst_path) : ""));
    EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_info_ok, "1"));
    EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_serverput, "1"));

    // The folder norrid takes as its install folder, where it looks for the notice and logs.
    const std::string folder = *c.inst_path ? c.inst_path : "other/";
    fs::remove_all(box.Path(folder + "fwlog"));

    QProcess norrid;
    EXPECT_EQ(Run(norrid, "other/"), c.exit_code);
    // No notice, so nothing was agreed to; that stays recorded whether or not the agent
    // could start, and the log says why.
    EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_info_ok), "0");
    const std::string line =
        "consent = not agreed, no notice to show: " + box.Path(folder) + "read_eng.txt\r\n";
    EXPECT_NE(Log_Text(folder).find(line), std::string::npos) << Log_Text(folder);
    EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_serverput), "0");
    const std::string err = norrid.readAllStandardError().toStdString();
    if (c.exit_code == 0) {
      EXPECT_EQ(Agent_Runs(std::string(c.started_from) + "/"), Agent_Line(c.started_from));
      EXPECT_EQ(err.find("norrid:"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find("cannot start " + box.Install() + "corvell"), std::string::npos) << err;
    }
  }
}

TEST_F(NorridTest, ASecondCopyEndsAtOnceAndWritesNothing) {
  box.Write("install/read_eng.txt", "Notice\r\n");  // the first copy waits for the user
  // The first copy is up, its lock taken, once its window has saved a picture of itself.
  // (Probing the lock from here could take it for a moment and turn the first copy away.)
  fs::create_directories(box.Path("screens"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QUELTA_SCREENSHOT_DIR", QString::fromStdString(box.Path("screens")));
  QProcess first;
  first.setProcessEnvironment(env);
  Start(first);
  ASSERT_TRUE(test::Eventually([&] { return fs::exists(box.Path("screens/frmMain.png")); }, 20000));
  const std::string settings = test::Read_File(Settings_File(box.Ctx()));

  QProcess second;
  EXPECT_EQ(Run(second), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_EQ(test::Read_File(Settings_File(box.Ctx())), settings);
  EXPECT_FALSE(fs::exists(box.Install() + "corvell.ran"));
  first.kill();
  first.waitForFinished(10000);
}

}  // namespace
}  // namespace quelta
