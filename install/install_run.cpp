#include "install/install_run.h"

#include <QCoreApplication>

#include <algorithm>

#include "common/activity_log.h"
#include "shell/agent_shell.h"
#include "shell/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "discovery/drive_inventory.h"
#include "install/install_records.h"
#include "install/package_run.h"
#include "platform/text.h"
#include "server/usage_report.h"

namespace quelta {
namespace {

// The slot number of an up_seq entry; 0 (no slot) for anything but 1 to 5.
int Slot_Number(const std::string& slot) {
  return slot.size() == 1 && slot[0] >= '1' && slot[0] <= '0' + kDriveSlots ? slot[0] - '0' : 0;
}

}  // namespace

Install_Run::Install_Run(const Program_Context& ctx, Agent_State& agent, Agent_Shell& shell,
                         const Drive_Inventory& drives, QObject* parent)
    : QObject(parent),
      ctx_(ctx),
      agent_(agent),
      shell_(shell),
      drives_(drives),
      rights_(platform::Installer_Rights_Of(ctx.install_folder + kInstallerName)) {
  if (auto* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &Install_Run::Leave);
}

Install_Run::~Install_Run() {
  // The installer's job lets it run on when it goes; a report still out says nothing more.
  Report_Drop();
}

void Install_Run::Start() {
  if (state_ != State::Idle) return;
  state_ = State::Running;
  After(10, &Install_Run::Begin);  // the window is drawn first
}

void Install_Run::Stop() {
  if (state_ == State::Over || state_ == State::Stopping) return;
  state_ = State::Stopping;
  // Between steps it stops at once; an installer or a report still running ends first, and
  // a question still open is answered first (its window must not go while it waits).
  if (!asking_ && !installer_ && !report_) steps_.After(0, [this] { Halt(); });
}

void Install_Run::After(int ms, Step step) {
  steps_.After(ms, [this, step] { Step_Due(step); });
}

void Install_Run::Step_Due(Step step) {
  if (state_ == State::Stopping) return Halt();
  if (state_ == State::Running) (this->*step)();
}

void Install_Run::Begin() {
  (void)Setting_Write(ctx_, setting::userinfo_current, "installing");
  if (rights_ == platform::Installer_Rights::User_Only)
    Log_Write(
        ctx_,
        "flashrun = runs as this user: writing firmware needs root, and this install folder is the user's");
  run_ = Run_List_Get(ctx_);
  emit listed(run_);
  if (run_.empty()) return Run_End();
  at_ = 0;
  Package_Ask();
}

void Install_Run::Package_Ask() {
  const Run_Item& item = run_[at_];
  current_slot_ = item.slot;
  emit package_up(item, static_cast<int>(at_) + 1);
  // A result the drive before left must never count as this drive's.
  leftover_ = Result_File_Clear(ctx_, item.section);
  asking_ = true;
  yes_ = shell_.Drive_Question_Ask({static_cast<int>(at_) + 1, Run_Count(), item.section});
  asking_ = false;
  After(0, &Install_Run::Package_Answer);
}

void Install_Run::Package_Answer() {
  if (!yes_) {
    Log_Write(ctx_, Model() + " update = user unselect");
    return Package_End();
  }
  const auto package = Package_To_Run(ctx_, Model());
  if (!package) {
    // Only the file the download placed is run; anything else counts as missing.
    Log_Write(ctx_, Model() + " update = update file not found");
    return Package_End();
  }
  package_ = *package;
  Log_Write(ctx_, Model() + " update = user select");
  (void)Catalog_Flag_Write(ctx_, Model(), catalog::runsetup, true);
  After(100, &Install_Run::Installer_Launch);
}

void Install_Run::Installer_Launch() {
  emit installer_started();
  if (const auto refusal = Installer_Precheck(ctx_, rights_, Model())) {
    // Never handed to flashrun (nor to the elevation command): the user learns why.
    Refusal_Tell(refusal->code);
    Installer_Outcome(refusal);
    return;
  }
  // The drive may have been pulled out since the question: its item fails, the next goes on.
  const auto drive = Drive_Node_Of(drives_, Slot_Number(current_slot_));
  if (!drive) {
    const Drive_Slot& slot = drives_.Slot(Slot_Number(current_slot_));
    Installer_Outcome(Installer_Refusal{kDriveGone, "drive not connected: " + slot.model + " " +
                                                        slot.version +
                                                        (slot.serial.empty() ? "" : " " + slot.serial)});
    return;
  }
  Installer_Call call = Installer_Call_Of(ctx_, Model(), package_);
  call.drive = *drive;
  installer_ = new platform::Process_Job(this);
  connect(installer_, &platform::Process_Job::finished, this, &Install_Run::Installer_Ended);
  Installer_Start(ctx_, *installer_, rights_, call);
}

void Install_Run::Refusal_Tell(int code) {
  const Msg_Key text = code == kReleaseKeyMissing ? msg::desc312 : msg::desc313;
  if (code == kInstallerNotRoots || std::find(told_.begin(), told_.end(), code) != told_.end()) return;
  told_.push_back(code);
  asking_ = true;
  shell_.Message_Box(
      {Msg_Text(ctx_, text), Msg_Text(ctx_, msg::title), Box_Icon::Information, Box_Buttons::Ok});
  asking_ = false;
}

void Install_Run::Installer_Ended(const platform::Run_Result& result) {
  installer_->deleteLater();
  installer_ = nullptr;
  Installer_Outcome(Installer_Refused(rights_, result, advice_));
}

void Install_Run::Installer_Outcome(const std::optional<Installer_Refusal>& refusal) {
  Log_Write(ctx_, Model() + " update = end");
  (void)Catalog_Flag_Write(ctx_, Model(), catalog::setup, true);
  if (refusal) {
    // flashrun never ran: the drive's item fails with a code of its own, and the run goes on.
    Log_Write(ctx_, Model() + " update = " + platform::Cut_Utf8(refusal->cause, 255));
    Install_Failure_Record(ctx_, Model(), drives_, refusal->code);
  } else {
    Install_Succ_Chk(ctx_, Model(), drives_, leftover_);
  }
  const bool ok = Install_Status_Of(Catalog_Read(ctx_, Model(), catalog::setupresult)) == Install_Status::Ok;
  report_ = Count_Put(ctx_, agent_.site_address, agent_.os_code,
                      ok ? Report_Kind::Success : Report_Kind::Failure, Model(), current_slot_, drives_);
  connect(report_, &Page_Text_Job::finished, this, &Install_Run::Report_Ended);
}

void Install_Run::Report_Ended() {
  report_ = nullptr;
  if (state_ == State::Stopping) return Halt();
  After(600, &Install_Run::Estimate_End);  // 500 ms after the report, then a further 100
}

void Install_Run::Estimate_End() {
  emit estimate_ended();
  After(100, &Install_Run::Bar_Full);
}

void Install_Run::Bar_Full() {
  emit package_installed();
  After(200, &Install_Run::Package_End);
}

void Install_Run::Package_End() {
  emit package_over();
  After(100, &Install_Run::Package_Next);
}

void Install_Run::Package_Next() {
  if (++at_ < run_.size()) return Package_Ask();
  Run_End();
}

void Install_Run::Run_End() {
  Log_Write(ctx_, "User_Process_Current = installed");
  (void)Setting_Write(ctx_, setting::userinfo_current, "installed");
  std::vector<std::string> sections;
  for (const auto& item : run_) sections.push_back(item.section);
  Succ_Result_Set(ctx_, sections);
  state_ = State::Over;
  emit finished(Run_Count());
}

void Install_Run::Report_Drop() {
  if (!report_) return;
  report_->Cancel();
  report_->deleteLater();
  report_ = nullptr;
}

void Install_Run::Halt() {
  steps_.Stop();
  state_ = State::Over;
  emit stopped();
}

void Install_Run::Leave() {
  if (state_ == State::Over) return;
  // Never cut a firmware write short: the installer runs on without us.
  if (installer_) installer_->Detach();
  Report_Drop();
  // The question's window must not go while it waits: the step after it halts.
  if (asking_) {
    state_ = State::Stopping;
    return;
  }
  Halt();
}

}  // namespace quelta
