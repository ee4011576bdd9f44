#include "selfupdate/self_updater.h"

#include <algorithm>

#include "common/activity_log.h"
#include "common/message_box.h"
#include "common/messages.h"
#include "common/process_utils.h"
#include "common/server_paths.h"
#include "common/settings.h"
#include "common/signed_reply.h"
#include "common/site.h"
#include "common/size_text.h"
#include "download/file_fetch.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/safe_files.h"
#include "platform/text.h"
#include "selfupdate/frm_main.h"
#include "selfupdate/manifests.h"
#include "selfupdate/release_check.h"

namespace quelta {
namespace {

constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kManifestNames[] = {kManifestName, kDatesName};
// The pause after each file, and the one before the agent is started again.
constexpr int kFilePauseMs = 10;
constexpr int kAgentStartPauseMs = 100;

}  // namespace

std::string New_Version_Take(const Program_Context& ctx) {
  const std::string file = ctx.work_folder + kVersionFileName;
  if (!File_Exists(file)) return {};
  std::string version = platform::Cut_Utf8(Trim(platform::File_First_Line(file)), kManifestValueLimit);
  (void)Remove_Logged(ctx, file);
  return version;
}

Self_Updater::Self_Updater(Program_Context& ctx, const std::string& own_folder,
                           const std::string& new_version, Self_Update_Timing timing)
    : ctx_(ctx),
      own_(own_folder),
      version_(new_version),
      timing_(std::move(timing)),
      folders_(Update_Folders_Get(own_folder)) {
  agent_.site_address = Setting_Read(ctx_, setting::userinfo_sitename);
  down_ = std::make_unique<Download_Context>(ctx_, agent_, *this);
  // A file is asked for again by the self-updater's own rules.
  Download_State& rules = down_->state;
  rules.answer_pauses_ms = timing_.answer_pauses_ms;
  rules.stall_limit = timing_.stall_limit;
  rules.probe_pause_ms = timing_.probe_pause_ms;
  rules.give_up_pass = timing_.give_up_pass;
  window_ = std::make_unique<Frm_Main>(ctx_, *this);
  down_->View_Set(window_.get());
  connect(window_.get(), &Frm_Main::close_requested, this, &Self_Updater::Cancel);
}

Self_Updater::~Self_Updater() {
  // A transfer still running goes before the context it works in.
  delete fetch_;
  delete file_job_;
  down_->View_Set(nullptr);
}

Box_Answer Self_Updater::Message_Box(const Message_Box_Request& box) { return Qt_Message_Boxes().Ask(box); }

void Self_Updater::After(int ms, std::function<void()> step) {
  // After a late cancel the run ends without its pauses.
  pauses_.After(hurry_ ? 0 : ms, std::move(step));
}

void Self_Updater::Log_Line(const std::string& text) { window_->Log_Append(text); }

void Self_Updater::Start() {
  if (running_) return;
  running_ = true;
  cancelled_ = closing_ = hurry_ = ending_ = false;
  failure_.reset();
  placing_.clear();
  files_.clear();
  self_replacement_ = false;
  Manifests_Drop(ctx_, own_);
  Manifest_Fetch(0);
}

void Self_Updater::Cancel() {
  if (!running_ || ending_ || cancelled_ || hurry_) return;
  if (closing_) {
    // The files are in place, or none will be: what is left is the closing, done at once.
    hurry_ = true;
    pauses_.Hurry();
    return;
  }
  cancelled_ = true;
  if (file_job_) {
    const std::string& where = file_->target->request_path;
    switch (file_job_->Step()) {
      case Retry_Step::Attempt: step_ = "fetch " + where; break;
      case Retry_Step::Answer_Pause: step_ = "answer pause " + where; break;
      case Retry_Step::Server_Wait: step_ = "server wait " + where; break;
    }
  }
  Log_Write(ctx_, "self-update cancelled = " + platform::Cut_Utf8(step_, 255));
  // A transfer's end comes back and ends the run there.
  if (fetch_) {
    fetch_->Cancel();
    return;
  }
  if (file_job_) {
    file_job_->Cancel();
    return;
  }
  After(0, [this] { Cancel_End(); });
}

void Self_Updater::Cancel_End() {
  window_->hide();
  Next_Program();
}

void Self_Updater::Fetch_Start(const std::string& url, const std::string& path,
                               std::function<void(const Fetch_Result&)> done) {
  agent_.download_stop.Clear();
  fetch_ = new File_Fetch(*down_, url, path, this);
  connect(fetch_, &File_Fetch::finished, this, [this, done = std::move(done)](const Fetch_Result& r) {
    fetch_->deleteLater();
    fetch_ = nullptr;
    if (cancelled_) {
      Cancel_End();
      return;
    }
    done(r);
  });
  fetch_->Start();
}

void Self_Updater::Manifest_Fetch(size_t index) {
  if (index == std::size(kManifestNames)) {
    Release_Take();
    return;
  }
  const std::string name = kManifestNames[index];
  step_ = "manifest " + name;
  // A manifest that does not come, or comes unsigned where it must be signed, is missing
  // for the steps that follow: nothing changes.
  const std::string url = Update_Base_Url(agent_.site_address) + "/" + name;
  Fetch_Start(url, own_ + name, [this, index, url, name](const Fetch_Result& r) {
    if (!r.Complete()) {
      // A part of a manifest would read as a shorter one: it is no manifest at all.
      Staged_Remove(ctx_, own_ + name);
      std::string why = r.detail.empty() ? "empty reply" : r.detail;
      if (r.status != 0) why += ", status " + std::to_string(r.status);
      Log_Write(ctx_, "self-update manifest missing = " + platform::Cut_Utf8(why, 255) + ", " +
                          Request_Target(url));
    } else {
      Reply_File_Trusted(ctx_, url, own_ + name, down_->Transfer().Header(kSignatureHeader));
    }
    Manifest_Fetch(index + 1);
  });
}

void Self_Updater::Release_Take() {
  // Without both manifests nothing is compared: there is no release to check.
  if (File_Exists(own_ + kManifestName) && File_Exists(own_ + kDatesName)) {
    const Release_Verdict verdict = Release_Check(ctx_, own_, version_);
    if (!verdict.taken) {
      Release_Refused(verdict.why);
      return;
    }
    // What is recorded is the version the release names (and signs, with release keys).
    if (!verdict.version.empty()) version_ = verdict.version;
  }
  Count();
}

// Nothing of a refused release is fetched, placed or recorded; the old date manifest stays
// the reference. The window says so as after any failure, and the agent is started again.
void Self_Updater::Release_Refused(const std::string& why) {
  Log_Write(ctx_, "self-update refused = " + platform::Cut_Utf8(why, 255));
  Manifests_Drop(ctx_, own_);
  failure_ = Update_Failure{msg::desc311, version_.empty() ? kVersionFileName : version_, why, true};
  closing_ = true;
  window_->Show();
  window_->Version_Set(Msg_Text(ctx_, msg::desc85) + " " + version_);
  window_->Log_Set(" " + Msg_Text(ctx_, msg::desc20));
  Log_Line(Msg_Text(ctx_, msg::desc46));
  After(timing_.log_pause_ms, [this] { Closing_Lines(); });
}

void Self_Updater::Count() {
  const Update_Count count = Get_Update_Count(ctx_, own_);
  if (count.count <= 0) {
    // Without both manifests nothing was compared: the old one stays the reference.
    (void)Update_End_Check(ctx_, own_);
    Next_Program();
    return;
  }
  count_ = count;
  // The agent's files are about to be replaced: it must not run meanwhile.
  step_ = "agent stop";
  After(timing_.agent_stop_ms, [this] {
    Window_Close(kAgentWindowTitle);
    After(timing_.agent_stop_ms, [this] {
      Process_Kill(own_ + "corvell");
      Files_Begin();
    });
  });
}

void Self_Updater::Files_Begin() {
  window_->Show();
  window_->Version_Set(Msg_Text(ctx_, msg::desc85) + " " + version_);
  window_->Log_Set(" " + Msg_Text(ctx_, msg::desc20));
  prefix_ = Msg_Text(ctx_, msg::desc45);
  window_->Down_Pro_Set(prefix_);
  down_->state.total_size = count_.total_size;
  down_->state.bytes_done = 0;
  Log_Line(Msg_Text(ctx_, msg::desc46));
  Log_Line(Msg_Text(ctx_, msg::desc47));
  files_ = Changed_Files(ctx_, own_, folders_);
  Staging_Prune(ctx_, folders_, files_);
  window_->Bar_Visible_Set(true);
  window_->Progress_Set(0, down_->state.total_size);
  file_index_ = 0;
  File_Next();
}

void Self_Updater::File_Next() {
  if (file_index_ == files_.size()) {
    Files_Done();
    return;
  }
  const Changed_File& file = files_[file_index_++];
  const int number = static_cast<int>(file_index_);
  if (!file.size) {
    // Nothing after an entry without a size was counted: the pass stops here.
    Fail(msg::desc305, Trim(file.entry.key), "no size in the manifest");
    Files_Done();
    return;
  }
  window_->Down_Pro_Set(prefix_ + " ( " + std::to_string(number) + " / " + std::to_string(count_.count) +
                        " => " + Size_Caption(static_cast<double>(*file.size)) + " )");
  window_->Progress_Set(down_->state.bytes_done, down_->state.total_size);
  Update_File(file, number);
}

void Self_Updater::File_Ended(File_End end) {
  if (end == File_End::Gave_Up) {
    window_->hide();
    Finish(Update_End::Nothing);
    return;
  }
  if (end == File_End::Staged) {
    placing_.push_back({file_->Staged(), file_->target->folder + file_->target->file_name});
    if (file_->target->self_replacement) self_replacement_ = true;
  }
  After(kFilePauseMs, [this] { File_Next(); });
}

void Self_Updater::Update_File(const Changed_File& file, int number) {
  file_ = &file;
  const std::string file_path = platform::Cut_Utf8(Trim(file.entry.key), 255);
  if (!file.target) {
    Log_Line(Msg_Text(ctx_, msg::desc40) + " => " + file_path + " : " + file.refused);
    Fail(msg::desc305, file_path, file.refused);
    File_Ended(File_End::Failed);
    return;
  }
  const File_Target& target = *file.target;
  int error = 0;
  if (!Folders_Make(folders_.drive_root, target.staging, error) ||
      !Folders_Make(target.base, target.folder, error)) {
    const std::string why =
        "cannot make a folder for " + target.folder + target.file_name + ": " + platform::Error_Text(error);
    Log_Line(Msg_Text(ctx_, msg::desc40) + " => " + target.request_path + " : " +
             platform::Cut_Utf8(why, 255));
    Fail(Write_Fault_Text(error), target.folder, why);
    File_Ended(File_End::Failed);
    return;
  }
  const std::string staged = file.Staged();
  for (const Placing& p : placing_)
    if (p.from == staged) {  // listed twice: fetched already
      After(kFilePauseMs, [this] { File_Next(); });
      return;
    }
  Log_Line(Msg_Text(ctx_, msg::desc40) + " => " + target.request_path + " ( " +
           Size_Caption(static_cast<double>(*file.size)) + " )");
  window_->File_Caption_Set(Msg_Text(ctx_, msg::desc48) + " => " + std::to_string(number) + ". " +
                            target.request_path);
  if (File_Exists(staged) && !Staged_Check(ctx_, staged, *file.size, file.digest)) {
    // Fetched whole by a run that could not finish: taken as it is.
    down_->state.bytes_done += *file.size;
    window_->Progress_Set(down_->state.bytes_done, down_->state.total_size);
    File_Ended(File_End::Staged);
    return;
  }
  if (File_Exists(staged) && platform::File_Length(staged) >= *file.size) Staged_Remove(ctx_, staged);
  Staged_Date_Note(ctx_, folders_, file);
  url_ = Data_File_Url(agent_.site_address, target.request_path);
  staged_ = staged;
  File_Fetch_Start();
}

void Self_Updater::File_Fetch_Start() {
  counted_before_ = down_->state.bytes_done;
  step_ = "fetch " + file_->target->request_path;
  file_job_ = new File_Downloading_Job(*down_, url_, staged_, *this, this);
  connect(file_job_, &File_Downloading_Job::finished, this, [this](const Fetch_Result& r) {
    file_job_->deleteLater();
    file_job_ = nullptr;
    if (cancelled_) {
      Cancel_End();
      return;
    }
    File_Fetched(r);
  });
  file_job_->Start();
}

void Self_Updater::Attempt_Failed(const Fetch_Result& r) {
  Log_Line(Msg_Text(ctx_, msg::desc40) + " : " + platform::Cut_Utf8(r.Cause(), 255));
}

void Self_Updater::Server_Gone() {
  Message_Box({Msg_Text(ctx_, msg::desc60) + "\r\n\r\n" + Msg_Text(ctx_, msg::desc61), window_->Caption(),
               Box_Icon::Information, Box_Buttons::Ok});
}

void Self_Updater::File_Fetched(const Fetch_Result& r) {
  if (down_->state.gave_up) {
    File_Ended(File_End::Gave_Up);
    return;
  }
  const int64_t size = *file_->size;
  const std::string& where = file_->target->request_path;
  if (r.outcome == Fetch_Outcome::Nothing && size == 0) (void)Write_Logged(ctx_, staged_, "");
  if (r.Complete() || r.outcome == Fetch_Outcome::Nothing) {
    const std::optional<Staged_Fault> fault = Staged_Check(ctx_, staged_, size, file_->digest);
    if (!fault) {
      File_Ended(File_End::Staged);
      return;
    }
    const std::string why = fault->why;
    Log_Line(Msg_Text(ctx_, msg::desc40) + " : " + why);
    Log_Write(ctx_,
              "self-update file refused = " + why + ", " + platform::Cut_Utf8(Request_Target(url_), 255));
    Staged_Remove(ctx_, staged_);
    Fail(fault->cause, where, why);
    File_Ended(File_End::Failed);
    return;
  }
  const std::string cause = platform::Cut_Utf8(r.Cause(), 255);
  if (r.outcome == Fetch_Outcome::Local_Error) {
    Log_Line(Msg_Text(ctx_, msg::desc40) + " : " + cause);
    Fail(msg::desc309, where, cause);
    File_Ended(File_End::Failed);
    return;
  }
  // Each failed attempt had its line; the next run counts what is on disk again.
  if (r.outcome != Fetch_Outcome::Server_Error && r.outcome != Fetch_Outcome::Connection_Error)
    Log_Line(Msg_Text(ctx_, msg::desc40) + " : " + cause);
  down_->state.bytes_done = counted_before_;
  Fail(msg::desc302, where, cause);
  File_Ended(File_End::Failed);
}

void Self_Updater::Files_Done() {
  Log_Line(Msg_Text(ctx_, msg::desc49));
  closing_ = true;
  Staging_Place();
  After(timing_.log_pause_ms, [this] {
    if (failure_) {
      Staging_Keep(ctx_, folders_, files_);
    } else {
      (void)Folder_Remove_Logged(ctx_, folders_.staging);
      (void)Update_End_Check(ctx_, own_);
    }
    Closing_Lines();
  });
}

// Each file is put in place whole or not at all; the pass runs without a break, so a
// cancel never falls between two files.
void Self_Updater::Staging_Place() {
  for (const Placing& p : placing_) {
    std::string why;
    int error = 0;
    if (!platform::File_Place(p.from, p.to, why, error)) {
      why = platform::Cut_Utf8(why, 255);
      Log_Line(why);
      Log_Write(ctx_, "self-update file not placed = " + why);
      Fail(Write_Fault_Text(error), p.to, why);
    }
  }
}

void Self_Updater::Closing_Lines() {
  if (failure_) {
    Log_Line(Msg_Text(ctx_, msg::desc301));
    Log_Line(Msg_Text(ctx_, failure_->cause) + " => " + platform::Cut_Utf8(failure_->file, 255));
    Log_Line(Msg_Text(ctx_, msg::desc310));
    // A refusal had its own line.
    if (!failure_->refused)
      Log_Write(ctx_, "self-update incomplete = " + platform::Cut_Utf8(failure_->detail, 255) + ", " +
                          platform::Cut_Utf8(failure_->file, 255));
    window_->Snapshot();
    After(timing_.log_pause_ms, [this] { Records(); });
    return;
  }
  Log_Line(Msg_Text(ctx_, msg::desc37));
  After(timing_.log_pause_ms, [this] {
    Log_Line(Msg_Text(ctx_, msg::desc20));
    After(timing_.log_pause_ms, [this] {
      Log_Line(Msg_Text(ctx_, self_replacement_ ? msg::desc38 : msg::desc39));
      window_->Snapshot();
      After(timing_.log_pause_ms, [this] { Records(); });
    });
  });
}

void Self_Updater::Records() {
  // Only a whole update is recorded: after a failure the next run fetches again.
  if (!failure_) {
    (void)Setting_Write(ctx_, setting::userinfo_filever, version_);
    const std::string guid = Trim(Setting_Read(ctx_, setting::userinfo_guid));
    if (!guid.empty())
      (void)Logged(ctx_, platform::Reg_Write_String(platform::Hive::Local_Machine, kUninstallKey + guid,
                                                    "DisplayVersion", version_));
  }
  window_->hide();
  Next_Program();
}

void Self_Updater::Fail(Msg_Key cause, const std::string& file, const std::string& detail) {
  if (!failure_) failure_ = Update_Failure{cause, file, detail};
}

void Self_Updater::Next_Program() {
  ending_ = true;
  if (self_replacement_ && !failure_ && !cancelled_) {
    platform::Process_Start_Detached(own_ + "swaptool", {"auto"}, own_);
    Finish(Update_End::Swap_Tool);
    return;
  }
  After(kAgentStartPauseMs, [this] {
    platform::Process_Start_Detached(own_ + "corvell", {"auto"}, own_);
    Finish(Update_End::Agent);
  });
}

void Self_Updater::Finish(Update_End end) {
  running_ = false;
  emit finished(end);
}

}  // namespace quelta
