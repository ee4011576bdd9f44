/*
 * Runs one text-mode request as a chain of steps on the Qt event loop: the start-up checks, the
 * reachability probe, the catalogue query and drive table, then the download batch and the
 * installer run, as far as the command asks. Each job's finished signal calls the next step. Fail
 * and End can end the run from any step; they set ended_, so callbacks that arrive later return at
 * once. Every job is parented to jobs_, which is declared last and so destroyed before the context
 * and shell the jobs use. End writes the JSON document when asked, then the log's end line, and
 * leaves the loop with the exit code.
 */
#include "agent/text_mode.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "agent/agent_context.h"
#include "agent/startup.h"
#include "agent/text_mode_progress.h"
#include "agent/text_mode_report.h"
#include "agent/update_check.h"
#include "common/activity_log.h"
#include "common/http_transfer.h"
#include "common/settings.h"
#include "common/site.h"
#include "discovery/drive_inventory.h"
#include "discovery/model_query.h"
#include "discovery/package_path.h"
#include "discovery/update_list.h"
#include "download/download_job.h"
#include "download/file_down.h"
#include "download/http_reply.h"
#include "install/install_run.h"
#include "install/install_summary.h"
#include "install/package_run.h"
#include "install/result_file.h"
#include "install/run_list.h"
#include "platform/auth_agent.h"
#include "platform/elevation.h"
#include "platform/instance.h"
#include "platform/terminal.h"
#include "platform/termination.h"
#include "platform/text.h"
#include "shell/net_check.h"
#include "shell/quiet_shell.h"

namespace quelta {
namespace {

// Gives the report's command word; List, and any value outside the enum, fall through to "list".
const char* Command_Word(Text_Command command) {
  switch (command) {
    case Text_Command::Download: return "download";
    case Text_Command::Install: return "install";
    case Text_Command::List: break;
  }
  return "list";
}

// The drives of the inventory, each with the update the update list holds for its slot.
std::vector<Drive_Report> Drive_Reports_Get(const Program_Context& ctx, const Drive_Inventory& drives,
                                            bool listed) {
  // Without a logged update list, entries stay empty, so every report keeps an empty section,
  // version and size.
  const std::vector<Update_List_Entry> entries =
      listed ? Update_List_Slots(ctx) : std::vector<Update_List_Entry>{};
  std::vector<Drive_Report> reports;
  for (int slot = 1; slot <= kDriveSlots; ++slot) {
    const Drive_Slot& drive = drives.Slot(slot);
    // Slots with a blank model are left out, so the reports cover only the drives the inventory
    // found.
    if (Trim(drive.model).empty()) continue;
    Drive_Report report;
    report.slot = slot;
    report.model = Trim(drive.model);
    report.firmware = Trim(drive.version);
    report.serial = Trim(drive.serial);
    // When several entries name the same slot, the last one decides the section, version and size.
    for (const Update_List_Entry& entry : entries) {
      if (entry.slot != std::to_string(slot)) continue;
      report.section = entry.section;
      report.version = Catalog_Read(ctx, entry.section, catalog::ver);
      // A size that Whole cannot read counts as 0.
      report.size = Whole(Catalog_Read(ctx, entry.section, catalog::filesize)).value_or(0);
    }
    reports.push_back(report);
  }
  return reports;
}

// Whether the run is about to start the firmware installer through the elevation command: it
// needs root that way, and a package of the run would be handed to it.
bool Elevation_Due(const Program_Context& ctx) {
  // Only an installer whose rights are Elevated can need the command; any other rights give false.
  const auto rights = platform::Installer_Rights_Of(ctx.install_folder + kInstallerName);
  if (rights != platform::Installer_Rights::Elevated) return false;
  // True as soon as one run item fails Installer_Precheck for those rights; an empty run list
  // gives false.
  for (const Run_Item& item : Run_List_Get(ctx))
    if (!Installer_Precheck(ctx, rights, item.section)) return true;
  return false;
}

// How to get an authorization that could not be had, where the run is.
constexpr const char* kNoTerminalAdvice =
    "no terminal to ask for an administrator's password on: run corvell --install --yes on a terminal, or "
    "as root";
// Chosen when the terminal agent could not register; kRefusedAdvice when it registered and
// authorization still failed.
constexpr const char* kNoAgentAdvice =
    "no password could be asked on this terminal: run corvell --install --yes as root";
constexpr const char* kRefusedAdvice =
    "polkit did not allow it (a wrong password, or a remote or inactive session): run corvell --install "
    "--yes as root";

class Text_Mode {
 public:
  // Members are built in declaration order. context_ needs program_ and shell_, and progress_
  // needs context_.download, so reordering the fields breaks construction.
  explicit Text_Mode(const Text_Request& request)
      : request_(request),
        // Before anything starts a program whose output would break the document.
        document_(request.json ? platform::Stdout_Set_Aside() : stdout),
        shell_(request.yes, stderr),
        context_(program_, shell_),
        progress_(context_.download, stdout, platform::Stdout_Is_Terminal()) {
    report_.command = Command_Word(request.command);
  }
  // progress_ is destroyed before context_, so the download's view is cleared first and never
  // points at a destroyed object.
  ~Text_Mode() { context_.download.View_Set(nullptr); }
  // The connected lambdas capture this, so an instance must never be copied.
  Text_Mode(const Text_Mode&) = delete;
  Text_Mode& operator=(const Text_Mode&) = delete;

  int Run();

 private:
  void Probe();
  void Probed(const Url_Fetch_Result& result);
  void Queried();
  void Download();
  void Downloaded(Download_End end);
  void Install();
  // Where the installer needs the elevation command and a person is at the terminal, polkit's
  // text agent asks there for the password: the run starts once it is ready, or given up.
  void Agent_Start();
  void Install_Start();
  void Installed();
  void Interrupted();
  // Lines for a person; a script asked for JSON gets only the document.
  void Say(const std::string& text) const;
  void Fail(const std::string& cause);
  void End(int code);

  const Text_Request request_;
  std::FILE* const document_;  // where the JSON document goes
  Program_Context program_;
  Quiet_Shell shell_;
  Agent_Context context_;
  Text_Progress progress_;
  Text_Report report_;
  // Taken in Run, and held until the instance is destroyed after the loop has ended.
  platform::Instance_Lock lock_{kAgentLockName};
  Http_Transfer probe_transfer_;
  bool logged_ = false;  // the log has this run's start lines
  // Set just before the loop starts. An End before then only records code_, which Run returns
  // itself.
  bool looping_ = false;
  bool ended_ = false;
  bool stopping_ = false;  // an end was asked for during the installer run
  int code_ = kTextExitOk;
  // Set once the installer run exists; from then on, an interruption asks it to stop instead of
  // failing at once.
  Install_Run* run_ = nullptr;
  platform::Tty_Auth_Agent* agent_ = nullptr;
  std::string advice_;  // how to get an authorization that could not be had
  // Parent of every job of the run; it goes first, while what they refer to is still there.
  QObject jobs_;
};

int Text_Mode::Run() {
  Context_Load(program_);
  // A lock file that cannot be made does not stop the tray agent either.
  if (!lock_.Try_Acquire() && lock_.Held_By_Other()) {
    // looping_ is still false, so End records the code without leaving a loop, and logged_ is
    // false, so no end line is written.
    Fail("corvell is already running (the tray agent or another command): end it first");
    return code_;
  }
  const Start_End checked = System_Check(program_, context_.state);
  if (checked == Start_End::Unsupported) {
    Fail("this operating system is not supported");
    return code_;
  }
  // Listing and downloading need no administrator.
  if (checked == Start_End::Admin_Failure && request_.command == Text_Command::Install) {
    Fail(
        "privtest does not count this user as an administrator, and polkit does not let this session install "
        "firmware (a remote or inactive session): run corvell --install --yes as root");
    return code_;
  }
  Run_Prepare(program_, context_.state, context_.drives);
  // Run_Prepare has written the start lines, so from here End adds the matching end line.
  logged_ = true;
  report_.server = context_.state.site_address;
  if (!context_.drives.present) {
    Fail("the drive query tool drvprobe gave no answer");
    return code_;
  }
  // Owned by jobs_; each termination request goes to Interrupted for the whole run.
  auto* watch = new platform::Termination_Watch(&jobs_);
  QObject::connect(watch, &platform::Termination_Watch::requested, &jobs_, [this] { Interrupted(); });
  looping_ = true;
  Probe();
  // Returns after End calls QCoreApplication::exit; code_ then holds the value passed to it.
  QCoreApplication::exec();
  return code_;
}

void Text_Mode::Probe() {
  Url_Fetch_Job* probe = Net_Check_Start(program_, context_.state, probe_transfer_, &jobs_);
  QObject::connect(probe, &Url_Fetch_Job::finished, &jobs_, [this, probe](const Url_Fetch_Result& result) {
    // The probe is deleted through deleteLater, so it is never deleted inside its own signal.
    probe->deleteLater();
    Probed(result);
  });
}

void Text_Mode::Probed(const Url_Fetch_Result& result) {
  // A stopped probe, or a run already ended, adds nothing further.
  if (ended_ || result.stopped) return;
  Internet_Log(program_, context_.state.internet);
  if (!context_.state.internet) return Fail("cannot reach the update server " + context_.state.site_address);
  auto* query = new Model_Query_Job(program_, context_.state.site_address, context_.state.os_code,
                                    context_.drives, &jobs_);
  QObject::connect(query, &Model_Query_Job::finished, &jobs_, [this, query] {
    query->deleteLater();
    if (ended_) return;
    // An empty Failure means the catalogue arrived.
    if (!query->Failure().empty())
      return Fail("the update server " + context_.state.site_address +
                  " gave no firmware catalogue: " + query->Failure());
    Queried();
  });
  query->Start();
}

void Text_Mode::Queried() {
  const bool listed = Update_List_Logged(program_, context_.drives);
  report_.drives = Drive_Reports_Get(program_, context_.drives, listed);
  Say(Drive_Table(report_.drives));
  if (request_.command == Text_Command::List)
    return End(Updates_Offered(report_.drives) > 0 ? kTextExitUpdates : kTextExitOk);
  Download();
}

void Text_Mode::Download() {
  // The packages already whole on disk are marked, and the batch leaves them out.
  const bool all_there = Down_File_Check(program_);
  for (Drive_Report& d : report_.drives)
    if (d.Offered())
      d.fetch = Catalog_Flag(program_, d.section, catalog::download) == Flag::On ? Fetch_State::Present
                                                                                 : Fetch_State::Failed;
  // With every package on disk, no batch runs and Downloaded sees a Done end at once.
  if (all_there) return Downloaded(Download_End::Done);
  // The progress view is attached only in line mode, so in JSON mode stdout carries nothing but
  // the document.
  if (!request_.json) context_.download.View_Set(&progress_);
  Download_Job* job = File_Down_Start(context_.download, context_.state.update_option);
  QObject::connect(job, &Download_Job::finished, &jobs_, [this](Download_End end) { Downloaded(end); });
}

void Text_Mode::Downloaded(Download_End end) {
  if (ended_) return;
  progress_.Close();  // a batch cut short leaves its line open
  if (end == Download_End::Gave_Up)
    return Fail("cannot reach the update server " + context_.state.site_address + ": the download gave up");
  bool all = true;
  for (Drive_Report& d : report_.drives) {
    if (!d.Offered()) continue;
    const bool there = Catalog_Flag(program_, d.section, catalog::download) == Flag::On;
    if (there && d.fetch == Fetch_State::Failed) d.fetch = Fetch_State::Done;
    if (there) d.file = Package_File(program_, d.section).value_or("");
    // With no offered drive, all stays true and --download exits 0.
    all = all && there;
  }
  Say(Download_Lines(report_.drives));
  // The lines for what did arrive are printed before the interruption is reported.
  if (end == Download_End::Stopped) return Fail("interrupted");
  if (request_.command == Text_Command::Download) return End(all ? kTextExitOk : kTextExitFailed);
  Install();
}

void Text_Mode::Install() {
  // With nothing to run, Installed reports straight from the catalogue flags.
  if (Run_List_Get(program_).empty()) return Installed();
  const std::string discs = CD_Ready_List();
  if (!discs.empty()) return Fail("a disc is in " + discs + ": take it out before firmware is written");
  if (!Elevation_Due(program_)) return Install_Start();
  // Without a terminal no password can be asked. The run still starts, and the advice is printed
  // only if a drive ends with the authorization error.
  if (!platform::Stdin_Is_Terminal()) {
    advice_ = kNoTerminalAdvice;
    return Install_Start();
  }
  Agent_Start();
}

void Text_Mode::Agent_Start() {
  agent_ = new platform::Tty_Auth_Agent(&jobs_);
  QObject::connect(
      agent_, &platform::Tty_Auth_Agent::ready, &jobs_, [this](bool registered, const std::string& why) {
        if (ended_) return;
        // A registered agent means a refusal came from polkit; an unregistered one means no
        // password could be asked at all.
        advice_ = registered ? kRefusedAdvice : kNoAgentAdvice;
        if (!registered) {
          std::fprintf(stderr, "corvell: no password can be asked on this terminal: %s\n", why.c_str());
          // The reason is cut to 255 bytes by Cut_Utf8 before it goes to the log.
          Log_Write(program_, "pkttyagent = " + platform::Cut_Utf8(why, 255));
        }
        // The installer run starts whether or not the agent registered.
        Install_Start();
      });
  agent_->Start();
}

void Text_Mode::Install_Start() {
  run_ = new Install_Run(program_, context_.state, shell_, context_.drives, &jobs_);
  // The run is given the advice now, because it starts in the next step.
  run_->Unavailable_Advice_Set(advice_);
  QObject::connect(run_, &Install_Run::package_up, &jobs_, [this](const Run_Item& item, int index) {
    // Prints a line such as "Installing 2/3: <section> <ver> in slot 1", where the count is the
    // run's Run_Count.
    Say("Installing " + std::to_string(index) + "/" + std::to_string(run_->Run_Count()) + ": " +
        item.section + " " + Catalog_Read(program_, item.section, catalog::ver) + " in slot " + item.slot +
        "\n");
  });
  QObject::connect(run_, &Install_Run::finished, &jobs_, [this] { Installed(); });
  QObject::connect(run_, &Install_Run::stopped, &jobs_, [this] { Fail("interrupted"); });
  run_->Start();
}

void Text_Mode::Installed() {
  bool all = true;
  for (Drive_Report& d : report_.drives) {
    if (!d.Offered()) continue;
    // A drive whose runsetup flag is not on was never given to the installer and counts as
    // Not_Run.
    if (Catalog_Flag(program_, d.section, catalog::runsetup) != Flag::On) {
      d.install = Install_State::Not_Run;
    } else {
      switch (Install_Status_Of(Catalog_Read(program_, d.section, catalog::setupresult))) {
        case Install_Status::Ok: d.install = Install_State::Ok; break;
        case Install_Status::Ng: d.install = Install_State::Failed; break;
        case Install_Status::None: d.install = Install_State::No_Result; break;
      }
      d.error_code = Catalog_Read(program_, d.section, catalog::errcode);
    }
    // Every offered drive must end Ok for exit 0; one Ok drive and one Not_Run drive give exit 1.
    all = all && d.install == Install_State::Ok;
  }
  report_.restart_needed = Restart_Question_Due(Install_Summary_Scan(program_));
  Say(Install_Lines(report_.drives, report_.restart_needed));
  // The advice goes to stderr only when some drive returned kAuthorizationUnavailable and an
  // advice was set.
  const bool unavailable = std::any_of(
      report_.drives.begin(), report_.drives.end(),
      [](const Drive_Report& d) { return d.error_code == std::to_string(kAuthorizationUnavailable); });
  if (unavailable && !advice_.empty())
    std::fprintf(stderr, "corvell: authorization not available (error code %d): %s\n",
                 kAuthorizationUnavailable, advice_.c_str());
  End(all ? kTextExitOk : kTextExitFailed);
}

void Text_Mode::Interrupted() {
  if (ended_) return;
  // The first interruption prints the notice; later ones only repeat Stop.
  if (run_) {
    // A firmware write is never cut short: the installer in hand runs to its end.
    if (!stopping_) std::fputs("corvell: stopping after the drive being written\n", stderr);
    stopping_ = true;
    run_->Stop();
    return;
  }
  if (context_.download.Job()) return context_.download.Cancel();  // its end ends the run
  // Reached while the probe or the query runs, or between steps.
  Fail("interrupted");
}

void Text_Mode::Say(const std::string& text) const {
  // Lines are flushed at once, so they show before a long download or install begins.
  if (request_.json || text.empty()) return;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void Text_Mode::Fail(const std::string& cause) {
  if (ended_) return;
  // The cause is stored in the report, so a JSON document carries it too; stderr gets it in both
  // modes.
  report_.error = cause;
  std::fprintf(stderr, "corvell: %s\n", cause.c_str());
  End(kTextExitFailed);
}

void Text_Mode::End(int code) {
  // Only the first End counts, so a Fail arriving after an End changes neither the code nor the
  // report.
  if (ended_) return;
  ended_ = true;
  code_ = code;
  // Never left running: after the last drive, an interruption or an error alike.
  if (agent_) agent_->End();
  if (request_.json) {
    const QByteArray json = Report_Json(report_);
    // The document goes to the stdout kept aside in the constructor.
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), document_);
    std::fflush(document_);
  }
  if (logged_) End_Line_Write(program_);
  if (looping_) QCoreApplication::exit(code);
}

}  // namespace

// mode lives on the stack, so its jobs, lock and context are released once the loop has returned.
int Text_Mode_Run(const Text_Request& request) {
  Text_Mode mode(request);
  return mode.Run();
}

}  // namespace quelta
