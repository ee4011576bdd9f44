/*
 * Runs one update check as a chain of asynchronous jobs. Start probes the drives, Drives_Taken
 * starts the network check, and Probed may fetch the version file for a self-update. Models_Ask
 * then queries the server about the models, and List_Decide builds the update list and acts on the
 * update option. Each step is a slot on the previous job's finished signal; it first schedules
 * that job's deletion, then returns early once running_ is false, which Cancel sets. A completed
 * check ends in End, which emits finished, while a self-update exits the tray instead.
 */
#include "agent/update_check.h"

#include "agent/main_window.h"
#include "agent/startup.h"
#include "common/activity_log.h"
#include "shell/agent_state.h"
#include "common/http_transfer.h"
#include "common/messages.h"
#include "common/server_paths.h"
#include "common/settings.h"
#include "common/site.h"
#include "discovery/drive_probe_job.h"
#include "discovery/model_query.h"
#include "discovery/update_list.h"
#include "download/file_down.h"
#include "platform/profile.h"
#include "platform/process.h"
#include "shell/net_check.h"

namespace quelta {
namespace {

void Remove_Version_File(const Program_Context& ctx) {
  std::string path = ctx.work_folder + kVersionFileName;
  // The result of the removal is discarded; a missing file is left alone.
  if (File_Exists(path)) (void)Remove_Logged(ctx, path);
}

// The server announces a newer program file set than the installed one.
bool Newer_Programs(const Program_Context& ctx) {
  std::string server = Trim(platform::File_First_Line(ctx.work_folder + kVersionFileName));
  // An empty first line or "0" means the server announced no program version, so no self-update
  // happens.
  if (server.empty() || server == "0") return false;
  // A result above 0 means the server's version is newer than the one stored in userinfo_filever.
  return Ver_Compare(server, Setting_Read(ctx, setting::userinfo_filever)) > 0;
}

}  // namespace

void Internet_Log(const Program_Context& ctx, bool internet) {
  Log_Write(ctx, std::string("internet=") + (internet ? "True" : "False"));
}

bool Update_List_Logged(const Program_Context& ctx, const Drive_Inventory& drives) {
  const bool listed = Update_List_Make(ctx, drives);
  Log_Write(ctx, std::string("update item check=") + (listed ? "True" : "False"));
  return listed;
}

Update_Check_Job::Update_Check_Job(Main_Window& window) : QObject(&window), window_(window) {}

Program_Context& Update_Check_Job::Ctx() const { return window_.Context().program; }

void Update_Check_Job::Start() {
  // A second Start while a check runs is ignored.
  if (running_) return;
  running_ = true;
  // Drives come and go while the agent runs (a USB drive plugged in after logon): every
  // check asks about the drives there now.
  drives_ = new Drive_Probe_Job(Ctx(), window_.Context().drives, this);
  connect(drives_, &Drive_Probe_Job::finished, this, &Update_Check_Job::Drives_Taken);
  drives_->Start();
}

void Update_Check_Job::Drives_Taken() {
  // deleteLater is used instead of delete because this slot runs inside the job's own finished
  // signal.
  drives_->deleteLater();
  if (!running_) return;
  Agent_Context& context = window_.Context();
  if (!context.drives.present) {
    Log_Write(Ctx(), "dummy file=not found");
    // Nothing is offered for drives that are gone.
    (void)Update_List_Make(Ctx(), context.drives);
    return Idle_End();
  }
  // The returned job reports to Probed, which reads the answer from the shared state's internet
  // flag rather than from the result.
  fetch_ = Net_Check_Start(Ctx(), context.state, window_.Inet1(), this);
  connect(fetch_, &Url_Fetch_Job::finished, this, &Update_Check_Job::Probed);
}

void Update_Check_Job::Cancel() {
  if (!running_) return;
  running_ = false;
  // The QPointer members are null once their job is deleted, so only the jobs still alive are
  // cancelled.
  if (drives_) {
    drives_->Cancel();
    drives_->deleteLater();
  }
  if (fetch_) {
    // Disconnecting first keeps a finished signal from this job from reaching Probed or
    // Version_Came.
    fetch_->disconnect(this);
    fetch_->Cancel();
    fetch_->deleteLater();
  }
  if (query_) {
    query_->Cancel();
    query_->deleteLater();
  }
}

void Update_Check_Job::Probed(const Url_Fetch_Result& result) {
  fetch_->deleteLater();
  if (!running_ || result.stopped) return;
  Agent_State& a = window_.Context().state;
  Internet_Log(Ctx(), a.internet);
  if (!a.internet) {
    window_.Set_Image2(Tray_Picture::Offline);
    End();
    return;
  }
  window_.Set_Image2(Tray_Picture::Busy);

  // A packaged install folder belongs to the system: the package manager updates its
  // programs, and the self-updater could place nothing there.
  const bool own_programs = Ctx().work_folder == Ctx().install_folder;
  if (!own_programs) Log_Write(Ctx(), "module live update=left to the package manager");
  // An Auto start skips the version fetch and goes straight to the model query.
  if (own_programs && a.start_argument != Start_Argument::Auto) {
    // The old version file is removed before the fetch, so Newer_Programs can only read the file
    // this fetch saves.
    Remove_Version_File(Ctx());
    fetch_ = new Url_Fetch_Job(Ctx(), Version_File_Url(a.site_address), window_.Inet1(),
                               Fetch_Mode::Save_Version, this);
    fetch_->Stop_Flag_Set(&a.download_stop);
    connect(fetch_, &Url_Fetch_Job::finished, this, &Update_Check_Job::Version_Came);
    fetch_->Start();
    return;
  }
  Models_Ask();
}

void Update_Check_Job::Version_Came(const Url_Fetch_Result& result) {
  fetch_->deleteLater();
  if (!running_ || result.stopped) return;
  if (result.ok && Newer_Programs(Ctx())) {
    Log_Write(Ctx(), "module live update=start");
    // The self-updater is started detached, and the tray exits without finished being emitted.
    platform::Process_Start_Detached(Ctx().install_folder + "pellix", {"queltafwup"}, Ctx().install_folder);
    running_ = false;
    window_.Tray().Exit();
    return;
  }
  // When the fetch failed or the version is not newer, the file is removed and the check goes on.
  Remove_Version_File(Ctx());
  Models_Ask();
}

void Update_Check_Job::Models_Ask() {
  const Agent_Context& context = window_.Context();
  query_ =
      new Model_Query_Job(Ctx(), context.state.site_address, context.state.os_code, context.drives, this);
  connect(query_, &Model_Query_Job::finished, this, &Update_Check_Job::List_Decide);
  query_->Start();
}

void Update_Check_Job::List_Decide() {
  query_->deleteLater();
  if (!running_) return;
  Agent_Context& context = window_.Context();
  // An empty update list ends the check with the idle picture and tip.
  if (!Update_List_Logged(Ctx(), context.drives)) return Idle_End();
  const Update_Option option = Update_Option_Of(Option_Get(Ctx()));
  if (option == Update_Option::Tell) {
    // Tell only shows the Down_Start popup, unless the package is already on disk; in that case
    // the download's end step runs at once. Download and Download_Alt start the download with that
    // option, and any other option does nothing here.
    if (Down_File_Check(Ctx()))
      File_Down_End(context.download);
    else
      context.shell.Popup_Show(Popup_Kind::Down_Start);
  } else if (option == Update_Option::Download || option == Update_Option::Download_Alt) {
    if (Down_File_Check(Ctx()))
      File_Down_End(context.download);
    else
      File_Down_Start(context.download, option);
  }
  // End comes right after a download is started, so finished does not wait for the download
  // itself.
  End();
}

void Update_Check_Job::Idle_End() {
  window_.Set_Image2(Tray_Picture::Idle);
  window_.Tray().Tip(Msg_Text(Ctx(), Idle_Tip_Key(Ctx().language)));
  End();
}

void Update_Check_Job::End() {
  running_ = false;
  emit finished();
}

}  // namespace quelta
