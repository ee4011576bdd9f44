// The installer run as a job: one package after the other it asks the drive question, runs
// flashrun on the downloaded package, reads and records the result, reports it to the
// server and pauses so the run window can show each step. Timers, the installer's end and
// the report's end drive it; it never waits inside itself. The run window only shows what
// its signals say.
#pragma once
#include <QObject>
#include <QPointer>
#include <optional>
#include <string>
#include <vector>

#include "common/program_context.h"
#include "common/step_timer.h"
#include "discovery/drive_inventory.h"
#include "install/result_file.h"
#include "install/run_list.h"
#include "platform/elevation.h"
#include "install/package_run.h"
#include "platform/process.h"

namespace quelta {

class Agent_Shell;
class Page_Text_Job;
struct Agent_State;

class Install_Run : public QObject {
  Q_OBJECT
 public:
  Install_Run(const Program_Context& ctx, Agent_State& agent, Agent_Shell& shell,
              const Drive_Inventory& drives, QObject* parent = nullptr);
  // A firmware installer still running is left to run to its end.
  ~Install_Run() override;

  // Starts the run; once.
  void Start();
  // The user cannot stop a run; the agent's end does. It starts no further package and asks
  // nothing more. A running installer is waited for, and its end is recorded and reported
  // as always; then stopped comes, and nothing else. When the program ends first (its event
  // loop is over), the installer is left running on its own and nothing more is written.
  void Stop();

  int Run_Count() const { return static_cast<int>(run_.size()); }
  // The drive slot of the package in progress.
  const std::string& Current_Slot() const { return current_slot_; }
  bool Installer_Running() const { return installer_ && installer_->Running(); }
  // How flashrun gets the rights to write firmware; found from the installer's file and this
  // process's user, and set by tests that try each way. Before Start.
  void Rights_Set(platform::Installer_Rights rights) { rights_ = rights; }
  // What the log adds to an authorization that could not be had: how to get one where the
  // run is (the text mode knows whether a password could be asked on its terminal). Before
  // Start.
  void Unavailable_Advice_Set(const std::string& advice) { advice_ = advice; }

 signals:
  // The run list, before the first package.
  void listed(const std::vector<quelta::Run_Item>& run);
  // A package comes up (index counts from 1), just before its question.
  void package_up(const quelta::Run_Item& item, int index);
  // The installer starts, then ends: the estimate stops where it is, then the bar is full.
  void installer_started();
  void estimate_ended();
  void package_installed();
  // The package is over, whatever became of it.
  void package_over();
  // The run went through; the summary comes next.
  void finished(int run_count);
  // A stop took effect; nothing more comes.
  void stopped();

 private:
  const Program_Context& ctx_;
  using Step = void (Install_Run::*)();
  // The next step after ms, the event loop running meanwhile; a stop is taken there.
  void After(int ms, Step step);
  void Step_Due(Step step);
  void Begin();
  void Package_Ask();
  void Package_Answer();
  void Installer_Launch();
  void Installer_Ended(const platform::Run_Result& result);
  // The package's end: refusal set when flashrun never ran it.
  void Installer_Outcome(const std::optional<Installer_Refusal>& refusal);
  // A package refused before flashrun: the user is told why, once a run for each cause.
  void Refusal_Tell(int code);
  void Report_Ended();
  void Estimate_End();
  void Bar_Full();
  void Package_End();
  void Package_Next();
  void Run_End();
  void Report_Drop();
  void Halt();
  // The program ends: nothing more can follow.
  void Leave();
  const std::string& Model() const { return run_[at_].section; }

  Agent_State& agent_;
  Agent_Shell& shell_;
  // The inventory as the run began: one taken again meanwhile must not move a slot under it.
  const Drive_Inventory drives_;
  std::vector<Run_Item> run_;
  size_t at_ = 0;  // the package in progress
  std::string current_slot_;
  std::string package_;
  platform::Installer_Rights rights_;
  std::string advice_;
  Result_Leftover leftover_;
  bool yes_ = false;
  bool asking_ = false;    // the drive question is up
  std::vector<int> told_;  // the refusal codes the user was told of in this run
  Step_Timer steps_;
  platform::Process_Job* installer_ = nullptr;
  QPointer<Page_Text_Job> report_;
  enum class State { Idle, Running, Stopping, Over } state_ = State::Idle;
};

}  // namespace quelta
