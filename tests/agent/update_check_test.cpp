#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "agent/main_window.h"
#include "agent/popup.h"
#include "agent/program.h"
#include "shell/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "tests/agent/agent_fixture.h"
#include "tests/support/fwserver_runner.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

const std::string kPackage = "#!/bin/sh\necho flashing\nexit 0\n";

class UpdateCheckTest : public test::Agent_Fixture {
 protected:
  void SetUp() override {
    Agent_Fixture::SetUp();
    box.Write("server/fwdrv/check.dat", "ok\n");
    box.Write("server/fwnewau/filever.dat", "1.0.0\r\n");
    box.Write("server/fwdrv/qd/qd2080.sh", kPackage);
    Catalog("1.05");
    EXPECT_TRUE(Setting_Write(Ctx(), "userinfo", "filever", "1.0.0"));
    Load_Drives();  // QD-2080 at 1.02, QW-500 at 2.00
    Agent().os_code = Os_Code::Os_VISTA;
  }
  void TearDown() override {
    server.reset();
    Agent_Fixture::TearDown();
  }
  // The server's catalogue: QD-2080 at the given version, QW-500 current.
  void Catalog(const std::string& qd_version) {
    box.Write("server/catalog.ini",
              "[a]\nmodel=QD-2080\nver=" + qd_version +
                  "\nverfield=0\nfolder=qd\nfilename=qd2080.sh\nfilesize=" + std::to_string(kPackage.size()) +
                  "\ndate=20261120\ntime=103000\nfilepar=--all\nreboot=0\n"
                  "eng=New firmware\n[b]\nmodel=QW-500\nver=2.00\nverfield=0\nfolder=qw\nfilename=qw.sh\n"
                  "filesize=10\ndate=20261101\ntime=090000\n");
  }
  void Serve(const std::vector<std::string>& options = {}) {
    server = std::make_unique<test::Fw_Server>(box.Path("server"), options);
    ASSERT_TRUE(server->Started());
    Agent().site_address = server->Base_Url();
  }
  void Check(const std::string& option, const std::string& argument = "auto") {
    Check_Start(option, argument);
    ASSERT_TRUE(test::Eventually([this] { return !window->Checking(); }, 70000));
  }
  void Check_Start(const std::string& option, const std::string& argument) {
    EXPECT_TRUE(Setting_Write(Ctx(), "userinfo", "opt", option));
    Agent().start_argument = Start_Argument_Of(argument);
    window = &Window();
    window->Set_Image1(Tray_Picture::Idle);
    window->Tray_Add();
    window->I_Connect_Chk();
  }
  std::string Package_File() { return box.Install() + "update/QD-2080-20261120103000/qd2080.sh"; }

  std::unique_ptr<test::Fw_Server> server;
  Main_Window* window = nullptr;
};

TEST_F(UpdateCheckTest, NoConnectionOnlyBlinksOffline) {
  Agent().site_address = test::Dead_Address();
  Check("2");
  EXPECT_NE(Log().find("internet=False\r\n"), std::string::npos);
  EXPECT_EQ(Log().find("update item check"), std::string::npos);
  window->Blink_Tick();
  EXPECT_EQ(window->Tray().Icon().Icon_Name(), "fw2.ico");
}

TEST_F(UpdateCheckTest, NewerProgramFilesStartTheSelfUpdater) {
  Serve();
  box.Write("server/fwnewau/filever.dat", "1.10\r\n");
  EXPECT_TRUE(Setting_Write(Ctx(), "userinfo", "filever", "1.2"));
  test::Install_Script(box, "pellix", "echo \"$@\" > \"" + box.Path("pellix.args") + "\"\n");
  Check("2", "");
  EXPECT_NE(Log().find("internet=True\r\nmodule live update=start\r\n"), std::string::npos);
  EXPECT_EQ(program->ended, 1);  // the agent exits as its Exit does
  EXPECT_TRUE(
      test::Eventually([&] { return test::Read_File(box.Path("pellix.args")) == "queltafwup\n"; }, 5000));
  EXPECT_EQ(test::Read_File(box.Install() + "filever.dat"), "1.10\r\n");  // left for the self-updater
  EXPECT_EQ(Log().find("update item check"), std::string::npos);
}

TEST_F(UpdateCheckTest, SameProgramFilesGoOnAndRemoveTheVersionFile) {
  Serve();
  for (const char* server_version : {"1.0.0", "0", ""}) {
    box.Write("server/fwnewau/filever.dat", std::string(server_version) + "\r\n");
    Check("", "");
    EXPECT_EQ(program->ended, 0) << server_version;
    EXPECT_FALSE(fs::exists(box.Install() + "filever.dat")) << server_version;
  }
  // Started by the self-updater: even a newer version file is not fetched.
  box.Write("server/fwnewau/filever.dat", "9.9\r\n");
  Check("", "auto");
  EXPECT_EQ(program->ended, 0);
  EXPECT_FALSE(fs::exists(box.Install() + "filever.dat"));
  EXPECT_NE(Log().find("update item check=True"), std::string::npos);
}

TEST_F(UpdateCheckTest, NoUpdateSaysSoInTheTip) {
  Catalog("1.02");  // before the server starts: it reads a changed catalogue within seconds
  Serve();
  for (auto [lang, key] : {std::pair{"eng", "desc65"}, {"kor", "desc201"}}) {
    Ctx().Lang_Code_Set(lang);
    Check("2");
    EXPECT_EQ(window->Tray().Icon().Tip(), Msg_Text(Ctx(), Msg_Key{key})) << lang;
    window->Blink_Tick();
    EXPECT_EQ(window->Tray().Icon().Icon_Name(), "fw.ico");  // steady: both pictures idle
  }
  EXPECT_NE(Log().find("update item check=False\r\n"), std::string::npos);
}

TEST_F(UpdateCheckTest, OptionOneTellsOnly) {
  Serve();
  Check("1");
  EXPECT_NE(Log().find("update item check=True\r\n"), std::string::npos);
  ASSERT_NE(program->Popup(), nullptr);
  EXPECT_EQ(Agent().popup_kind, Popup_Kind::Down_Start);
  EXPECT_FALSE(fs::exists(Package_File()));
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "update"), "QD-2080");
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "up_seq"), "1");
  delete program->Popup();

  // Everything already on disk: the ready-to-install notice instead.
  box.Write("install/update/QD-2080-20261120103000/qd2080.sh", kPackage);
  Check("1");
  ASSERT_NE(program->Popup(), nullptr);
  EXPECT_EQ(Agent().popup_kind, Popup_Kind::Down_End);
  EXPECT_EQ(Catalog_Read(Ctx(), "QD-2080", "download"), "1");
}

TEST_F(UpdateCheckTest, OptionsTwoAndThreeDownloadThenAnnounce) {
  Serve();
  for (const char* option : {"2", "3"}) {
    fs::remove_all(box.Install() + "update");
    Check(option);
    ASSERT_TRUE(test::Eventually([&] { return !program->Context().download.Job(); }, 60000)) << option;
    EXPECT_EQ(test::Read_File(Package_File()), kPackage) << option;
    EXPECT_EQ(Catalog_Read(Ctx(), "QD-2080", "download"), "1");
    ASSERT_NE(program->Popup(), nullptr);
    EXPECT_EQ(Agent().popup_kind, Popup_Kind::Down_End);
    EXPECT_EQ(window->Tray().Icon().Tip(), Msg_Text(Ctx(), msg::title));
    delete program->Popup();
  }
  std::string log = Log();
  EXPECT_NE(
      log.find("QD-2080 download = start\r\nQD-2080 download = ok\r\nUser_Process_Current = downloaded\r\n"),
      std::string::npos);
  EXPECT_EQ(Setting("userinfo", "totalsize"), std::to_string(kPackage.size()));
}

// Drives come and go while the agent runs: each check takes the inventory again, asks about
// a drive plugged in since, and no longer offers one pulled out.
TEST_F(UpdateCheckTest, EachCheckAsksAboutTheDrivesThereNow) {
  Serve();
  struct Step {
    const char* drives;  // the simulated drives at the check
    const char* update;  // the update list it makes
    const char* seq;
    const char* odd;  // the inventory's log line, its first two slots
  };
  const Step steps[] = {
      {"[sr1]\nmodel=QW-500\nrev=2.00\n", "", "", "Odd1=QW-500,2.00\x0FOdd2=,"},
      {"[sr1]\nmodel=QW-500\nrev=2.00\n[sr2]\nmodel=QD-2080\nrev=1.02\nunread=serial: /dev/sr2 not opened "
       "(Permission denied)\n",
       "QD-2080", "2", "Odd1=QW-500,2.00\x0FOdd2=QD-2080,1.02"},
      {"", "", "", nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.drives);
    test::Simulated_Drives(box, step.drives);
    const size_t log_before = Log().size();
    Check("1");
    const std::string log = Log().substr(log_before);
    EXPECT_EQ(Catalog_Read(Ctx(), "update", "update"), step.update);
    EXPECT_EQ(Catalog_Read(Ctx(), "update", "up_seq"), step.seq);
    // What the drive query could not read of a drive is logged.
    EXPECT_EQ(
        log.find("drive not fully read = /dev/sr2: serial: /dev/sr2 not opened (Permission denied)\r\n") !=
            std::string::npos,
        std::string(step.drives).find("unread") != std::string::npos)
        << log;
    if (step.odd) {
      EXPECT_NE(log.find(step.odd), std::string::npos) << log;
      EXPECT_NE(log.find("internet=True"), std::string::npos) << log;
    } else {
      // No drive at all: nothing to ask the server about.
      EXPECT_NE(log.find("dummy file=not found"), std::string::npos) << log;
      EXPECT_EQ(log.find("internet="), std::string::npos) << log;
      EXPECT_EQ(window->Tray().Icon().Tip(), Msg_Text(Ctx(), Msg_Key{"desc65"}));
    }
    delete program->Popup();
  }
}

// The same with real drives under a real kernel: in the drive test machine
// (scripts/drive_vm.sh), whose tables name its drives and the drive to plug in (/tmp/vm/drives
// and /tmp/vm/hotplug, a line each: id|bus|vendor|product|revision|serial|disc) and whose
// host plugs and pulls them (vm-host). The five slots are full there: a SCSI drive of the
// table makes room and comes back at the end. Elsewhere there is no drive to plug, and the
// test is skipped.
TEST_F(UpdateCheckTest, ARealDrivePluggedInBetweenTwoChecksIsAskedAbout) {
  std::ifstream table("/tmp/vm/hotplug"), drives("/tmp/vm/drives");
  std::string hot_row, row, room_row;
  if (!std::getline(table, hot_row) || std::system("command -v vm-host > /dev/null") != 0)
    GTEST_SKIP() << "needs the drive test machine (scripts/drive_vm.sh)";
  while (room_row.empty() && std::getline(drives, row))
    if (row.find("|scsi|") != std::string::npos && row.size() > 6 && row.substr(row.size() - 6) == "|empty")
      room_row = row;
  const std::vector<std::string> hot = Split(hot_row, '|'), room = Split(room_row, '|');
  ASSERT_GE(hot.size(), 6u) << hot_row;
  ASSERT_GE(room.size(), 6u) << "no empty SCSI drive in /tmp/vm/drives";
  const std::string model = hot[2] + " " + hot[3];
  auto plug = [](const std::vector<std::string>& d) {
    return "vm-host device_add '{\"driver\":\"scsi-cd\",\"bus\":\"vscsi.0\",\"id\":\"" + d[0] +
           "\",\"vendor\":\"" + d[2] + "\",\"product\":\"" + d[3] + "\",\"ver\":\"" + d[4] +
           "\",\"serial\":\"" + d[5] + "\"}' > /dev/null";
  };
  auto pull = [](const std::vector<std::string>& d) { return "vm-host device_del " + d[0] + " > /dev/null"; };
  auto there = [](const std::vector<std::string>& d) {
    for (const auto& drive : platform::Optical_Drives())
      if (drive.serial == d[5]) return true;
    return false;
  };
  ::unsetenv("QUELTA_OPTICAL");  // the real drives
  box.Write("server/catalog.ini", "[h]\nmodel=" + model +
                                      "\nver=9.99\nverfield=0\nfolder=qd\nfilename=qd2080.sh\n" +
                                      "filesize=" + std::to_string(kPackage.size()) +
                                      "\ndate=20261120\ntime=103000\nreboot=0\neng=New firmware\n");
  Serve();
  ASSERT_FALSE(there(hot));
  Check("1");
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "update"), "");
  delete program->Popup();

  ASSERT_EQ(std::system(pull(room).c_str()), 0);
  ASSERT_TRUE(test::Eventually([&] { return !there(room); }, 30000));
  ASSERT_EQ(std::system(plug(hot).c_str()), 0);
  ASSERT_TRUE(test::Eventually([&] { return there(hot); }, 30000));
  Check("1");
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "update"), model);
  EXPECT_NE(Log().find("=" + model + "," + hot[4]), std::string::npos) << Log();
  delete program->Popup();

  ASSERT_EQ(std::system(pull(hot).c_str()), 0);
  ASSERT_TRUE(test::Eventually([&] { return !there(hot); }, 30000));
  ASSERT_EQ(std::system(plug(room).c_str()), 0);
  ASSERT_TRUE(test::Eventually([&] { return there(room); }, 30000));
  Check("1");
  EXPECT_EQ(Catalog_Read(Ctx(), "update", "update"), "");
}

TEST_F(UpdateCheckTest, TheAgentsEndStopsACheckInFlight) {
  Serve({"--delay", "1500"});  // every answer comes late
  Check_Start("2", "auto");
  ASSERT_TRUE(window->Checking());
  window->I_Connect_Chk();  // a tick during the check starts no second one
  window->Timers_Stop();    // as the agent's end does
  EXPECT_FALSE(window->Checking());
  // Well past the server's answer: the check did nothing more.
  test::Eventually([] { return false; }, 2500);
  EXPECT_EQ(Log().find("internet="), std::string::npos);
  EXPECT_FALSE(fs::exists(box.Install() + "update"));
  EXPECT_EQ(program->Popup(), nullptr);
}

TEST_F(UpdateCheckTest, EmptyOptionEndsQuietly) {
  Serve();
  Check("");
  EXPECT_NE(Log().find("update item check=True\r\n"), std::string::npos);
  EXPECT_EQ(program->Popup(), nullptr);
  EXPECT_FALSE(fs::exists(box.Install() + "update"));
}

}  // namespace
}  // namespace quelta
