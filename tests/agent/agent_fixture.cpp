/*
 * Gives each test case an installed agent in a sandbox. SetUp installs the product, sets the tray
 * state file and UI language through environment variables, then hands a fresh Test_Program to
 * Program_Use, which fills in the system code and folders as start-up would. The log and setting
 * helpers read through the program's context, so they need Program_Use to have run. Agent_Process
 * runs the installed corvell binary as a child process and reads its tray state from the sandbox's
 * tray.ini.
 */
#include "tests/agent/agent_fixture.h"

#include <cstdlib>

#include "agent/popup.h"
#include "agent/week_schedule.h"
#include "common/activity_log.h"
#include "common/messages.h"
#include "common/os_info.h"
#include "common/settings.h"
#include "common/skin_window.h"
#include "discovery/drive_inventory.h"
#include "platform/clock.h"
#include "platform/profile.h"

namespace quelta::test {

void Agent_Fixture::SetUp() {
  ASSERT_TRUE(Install_Product(box));
  ::setenv("QUELTA_TRAY_STATE", box.Path("tray.ini").c_str(), 1);
  ::setenv("QUELTA_UI_LANGID", "1033", 1);
  Program_Use(std::make_unique<Test_Program>());
  // Confirms the context resolved its install folder to the sandbox's, so everything later reads
  // and writes inside the sandbox.
  ASSERT_EQ(Ctx().install_folder, box.Install());
  Fake_Privtest(box, "ADMIN");
}

// Assigning to the unique_ptr destroys any earlier program, so a derived fixture can call this
// again after SetUp to swap in its own subclass.
void Agent_Fixture::Program_Use(std::unique_ptr<Test_Program> made) {
  program = std::move(made);
  // The system code as start-up takes it: on this platform the newest supported system.
  program->Context().state.os_code = Os_Code_Get();
  // The folders as start-up finds them, before a test starts it or not.
  Ctx().System_Folders_Get();
  Install_Folder_Load(Ctx());
  Log_Folder_Make(Ctx());
}

// Only the tray variable is cleared; QUELTA_UI_LANGID stays set for the rest of the test process.
void Agent_Fixture::TearDown() {
  program.reset();
  ::unsetenv("QUELTA_TRAY_STATE");
}

void Agent_Fixture::Load_Drives(const std::string& ini) {
  Simulated_Drives(box, ini);
  Odd_Info_Load(Ctx(), program->Context().drives);
}

// The day's file is chosen by the program's own clock, so a test that moves that clock reads the
// log for the day it set.
std::string Agent_Fixture::Log() const { return Read_File(Log_File_Path(Ctx(), Ctx().Now())); }

std::string Agent_Fixture::Setting(const std::string& section, const std::string& key) const {
  return Setting_Read(Ctx(), section, key);
}

// Kills a child still running and waits up to 5 s, so the QProcess is not destroyed with its child
// still alive.
Agent_Process::~Agent_Process() {
  if (Running()) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

// Forwarded channels send corvell's output to the test's own output; the waitForStarted result is
// not checked here, so callers check Running().
void Agent_Process::Start(const QStringList& args) {
  process_.setProcessChannelMode(QProcess::ForwardedChannels);
  process_.start(QString::fromStdString(box_.Install() + "corvell"), args);
  process_.waitForStarted(10000);
}

bool Agent_Process::Wait_End(int ms) {
  if (!Running()) return true;
  return process_.waitForFinished(ms);
}

std::string Agent_Process::Tray(const std::string& key) const {
  return platform::Profile_Get(box_.Path("tray.ini"), "tray", key, 4096).value_or("");
}

}  // namespace quelta::test
