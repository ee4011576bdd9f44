#include "selfupdate/self_updater.h"

#include "common/activity_log.h"
#include "common/message_box.h"
#include "common/messages.h"
#include "common/process_utils.h"
#include "common/settings.h"
#include "common/signed_reply.h"
#include "common/site.h"
#include "common/size_text.h"
#include "download/file_downloading.h"
#include "platform/events.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/safe_files.h"
#include "platform/text.h"
#include "selfupdate/frm_main.h"
#include "selfupdate/manifests.h"
#include "common/server_paths.h"

namespace quelta {
namespace {

constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
}  // namespace

std::string New_Version_Take(const std::string& install_folder, int wait_ms) {
  const std::string file = install_folder + kVersionFileName;
  if (!File_Exists(file)) platform::Events_Wait(wait_ms);
  if (!File_Exists(file)) return {};
  std::string version = platform::Cut_Utf8(Trim(platform::File_First_Line(file)), kManifestValueLimit);
  (void)Remove_Logged(file);
  platform::Events_Pump();
  return version;
}

Self_Updater::Self_Updater(const std::string& own_folder, const std::string& new_version,
                           Self_Update_Timing timing)
    : own_(own_folder),
      version_(new_version),
      timing_(std::move(timing)),
      folders_(Update_Folders_Get(own_folder)) {
  agent_.site_address = Setting_Read(setting::userinfo_sitename);
  down_ = std::make_unique<Download_Context>(agent_, *this);
  window_ = std::make_unique<Frm_Main>(*this);
  down_->View_Set(window_.get());
}

Self_Updater::~Self_Updater() { down_->View_Set(nullptr); }

Box_Answer Self_Updater::Message_Box(const Message_Box_Request& box) { return Qt_Message_Boxes().Ask(box); }

void Self_Updater::Pause(int ms) {
  platform::Events_Pump();
  if (ms > 0) platform::Events_Wait(ms);
}

void Self_Updater::Log_Line(const std::string& text) {
  window_->Log_Append(text);
  platform::Events_Pump();
}

void Self_Updater::Manifests_Fetch() {
  for (const char* name : {kManifestName, kDatesName}) {
    (void)Remove_Logged(own_ + name);
    platform::Events_Pump();
  }
  const std::string base = Update_Base_Url(agent_.site_address);
  for (const char* name : {kManifestName, kDatesName}) {
    agent_.download_stop.Clear();
    // A manifest that does not come, or comes unsigned where it must be signed, is missing
    // for the steps that follow: nothing changes.
    const std::string url = base + "/" + name;
    const Fetch_Result r = Http_Get_File(*down_, url, own_ + name);
    if (!r.Complete()) {
      // A part of a manifest would read as a shorter one: it is no manifest at all.
      Staged_Remove(own_ + name);
      std::string why = r.detail.empty() ? "empty reply" : r.detail;
      if (r.status != 0) why += ", status " + std::to_string(r.status);
      Log_Write("self-update manifest missing = " + platform::Cut_Utf8(why, 255) + ", " +
                Request_Target(url));
      continue;
    }
    Reply_File_Trusted(url, own_ + name, down_->Transfer().Header(kSignatureHeader));
  }
}

Update_End Self_Updater::Update_Run() {
  failure_.reset();
  placing_.clear();
  self_replacement_ = false;
  Manifests_Fetch();
  platform::Events_Pump();
  const Update_Count count = Get_Update_Count(own_);
  if (count.count <= 0) {
    // Without both manifests nothing was compared: the old one stays the reference.
    (void)Update_End_Check(own_);
    platform::Events_Pump();
    return Next_Program();
  }

  // The agent's files are about to be replaced: it must not run meanwhile.
  Pause(timing_.agent_stop_ms);
  Window_Close(kAgentWindowTitle);
  Pause(timing_.agent_stop_ms);
  Process_Kill(own_ + "corvell");
  platform::Events_Pump();

  window_->Show();
  window_->Version_Set(Msg_Text(msg::desc85) + " " + version_);
  window_->Log_Set(" " + Msg_Text(msg::desc20));
  prefix_ = Msg_Text(msg::desc45);
  window_->Down_Pro_Set(prefix_);
  down_->state.total_size = count.total_size;
  down_->state.bytes_done = 0;
  if (!Update_Check(count.count)) {
    window_->hide();
    return Update_End::Nothing;
  }
  Closing_Lines();
  // Only a whole update is recorded: after a failure the next run fetches again.
  if (!failure_) {
    (void)Setting_Write(setting::userinfo_filever, version_);
    const std::string guid = Trim(Setting_Read(setting::userinfo_guid));
    platform::Events_Pump();
    if (!guid.empty())
      (void)Logged(platform::Reg_Write_String(platform::Hive::Local_Machine, kUninstallKey + guid,
                                              "DisplayVersion", version_));
    platform::Events_Pump();
  }
  window_->hide();
  return Next_Program();
}

void Self_Updater::Closing_Lines() {
  if (failure_) {
    Log_Line(Msg_Text(msg::desc301));
    Log_Line(Msg_Text(failure_->cause) + " => " + platform::Cut_Utf8(failure_->file, 255));
    Log_Line(Msg_Text(msg::desc310));
    Log_Write("self-update incomplete = " + platform::Cut_Utf8(failure_->detail, 255) + ", " +
              platform::Cut_Utf8(failure_->file, 255));
    window_->Snapshot();
    Pause(timing_.log_pause_ms);
    return;
  }
  Log_Line(Msg_Text(msg::desc37));
  Pause(timing_.log_pause_ms);
  Log_Line(Msg_Text(msg::desc20));
  Pause(timing_.log_pause_ms);
  Log_Line(Msg_Text(self_replacement_ ? msg::desc38 : msg::desc39));
  window_->Snapshot();
  Pause(timing_.log_pause_ms);
}

void Self_Updater::Fail(Msg_Key cause, const std::string& file, const std::string& detail) {
  if (!failure_) failure_ = Update_Failure{cause, file, detail};
}

Update_End Self_Updater::Next_Program() {
  if (self_replacement_ && !failure_) {
    platform::Process_Start_Detached(own_ + "swaptool", {"auto"}, own_);
    return Update_End::Swap_Tool;
  }
  Pause(100);
  platform::Process_Start_Detached(own_ + "corvell", {"auto"}, own_);
  return Update_End::Agent;
}

bool Self_Updater::Update_Check(int count) {
  Log_Line(Msg_Text(msg::desc46));
  Log_Line(Msg_Text(msg::desc47));
  const std::vector<Changed_File> files = Changed_Files(own_, folders_);
  Staging_Prune(folders_, files);
  window_->Bar_Visible_Set(true);
  window_->Progress_Set(0, down_->state.total_size);
  int number = 0;
  for (const Changed_File& file : files) {
    ++number;
    if (!file.size) {
      // Nothing after an entry without a size was counted: the pass stops here.
      Fail(msg::desc305, Trim(file.entry.key), "no size in the manifest");
      break;
    }
    window_->Down_Pro_Set(prefix_ + " ( " + std::to_string(number) + " / " + std::to_string(count) + " => " +
                          Size_Caption(static_cast<double>(*file.size)) + " )");
    window_->Progress_Set(down_->state.bytes_done, down_->state.total_size);
    if (Update_File(file, number) == File_End::Gave_Up) return false;
    Pause(10);
  }
  Log_Line(Msg_Text(msg::desc49));
  Staging_Place();
  Pause(timing_.log_pause_ms);
  if (failure_) {
    Staging_Keep(folders_, files);
    return true;
  }
  (void)Folder_Remove_Logged(folders_.staging);
  (void)Update_End_Check(own_);
  return true;
}

Self_Updater::File_End Self_Updater::Update_File(const Changed_File& file, int number) {
  const std::string file_path = platform::Cut_Utf8(Trim(file.entry.key), 255);
  if (!file.target) {
    Log_Line(Msg_Text(msg::desc40) + " => " + file_path + " : " + file.refused);
    Fail(msg::desc305, file_path, file.refused);
    return File_End::Failed;
  }
  const File_Target& target = *file.target;
  int error = 0;
  if (!Folders_Make(folders_.drive_root, target.staging, error) ||
      !Folders_Make(target.base, target.folder, error)) {
    const std::string why =
        "cannot make a folder for " + target.folder + target.file_name + ": " + platform::Error_Text(error);
    Log_Line(Msg_Text(msg::desc40) + " => " + target.request_path + " : " + platform::Cut_Utf8(why, 255));
    Fail(Write_Fault_Text(error), target.folder, why);
    return File_End::Failed;
  }
  const std::string staged = file.Staged();
  for (const Placing& p : placing_)
    if (p.from == staged) return File_End::Staged;  // listed twice: fetched already
  Log_Line(Msg_Text(msg::desc40) + " => " + target.request_path + " ( " +
           Size_Caption(static_cast<double>(*file.size)) + " )");
  window_->File_Caption_Set(Msg_Text(msg::desc48) + " => " + std::to_string(number) + ". " +
                            target.request_path);
  if (File_Exists(staged) && !Staged_Check(staged, *file.size, file.digest)) {
    // Fetched whole by a run that could not finish: taken as it is.
    down_->state.bytes_done += *file.size;
    window_->Progress_Set(down_->state.bytes_done, down_->state.total_size);
  } else {
    if (File_Exists(staged) && platform::File_Length(staged) >= *file.size) Staged_Remove(staged);
    Staged_Date_Note(folders_, file);
    const File_End end = Fetch(Data_File_Url(agent_.site_address, target.request_path), staged, file);
    if (end != File_End::Staged) return end;
  }
  placing_.push_back({staged, target.folder + target.file_name});
  if (target.self_replacement) self_replacement_ = true;
  return File_End::Staged;
}

Self_Updater::File_End Self_Updater::Fetch(const std::string& url, const std::string& staged,
                                           const Changed_File& file) {
  const int64_t size = *file.size;
  const std::string where = file.target->request_path;
  Download_State& st = down_->state;
  size_t answers = 0;
  int stalled = 0;
  while (true) {
    const int64_t counted_before = st.bytes_done;
    const int64_t on_disk_before = platform::File_Length(staged);
    agent_.download_stop.Clear();
    const Fetch_Result r = Http_Get_File(*down_, url, staged);
    if (r.outcome == Fetch_Outcome::Nothing && size == 0) (void)Write_Logged(staged, "");
    if (r.Complete() || r.outcome == Fetch_Outcome::Nothing) {
      const std::optional<Staged_Fault> fault = Staged_Check(staged, size, file.digest);
      if (!fault) return File_End::Staged;
      const std::string why = fault->why;
      Log_Line(Msg_Text(msg::desc40) + " : " + why);
      Log_Write("self-update file refused = " + why + ", " + platform::Cut_Utf8(Request_Target(url), 255));
      Staged_Remove(staged);
      Fail(fault->cause, where, why);
      return File_End::Failed;
    }
    std::string cause = r.detail;
    if (r.status != 0) cause += ", status " + std::to_string(r.status);
    if (!r.transport.empty() && cause.find(r.transport) == std::string::npos) cause += ", " + r.transport;
    cause = platform::Cut_Utf8(cause, 255);
    Log_Line(Msg_Text(msg::desc40) + " : " + cause);
    if (r.outcome == Fetch_Outcome::Local_Error) {
      Fail(msg::desc309, where, cause);
      return File_End::Failed;
    }
    // The next attempt counts what is on disk again.
    st.bytes_done = counted_before;
    if (r.outcome == Fetch_Outcome::Server_Error && answers < timing_.answer_pauses_ms.size()) {
      Pause(timing_.answer_pauses_ms[answers++]);
      continue;
    }
    stalled = platform::File_Length(staged) > on_disk_before ? 0 : stalled + 1;
    if (r.outcome != Fetch_Outcome::Connection_Error || stalled >= timing_.stall_limit) {
      Fail(msg::desc302, where, cause);
      return File_End::Failed;
    }
    if (!Server_Wait()) return File_End::Gave_Up;
  }
}

bool Self_Updater::Server_Wait() {
  for (int pass = 1;; ++pass) {
    platform::Events_Pump();
    if (pass >= timing_.give_up_pass) {
      Message_Box({Msg_Text(msg::desc60) + "\r\n\r\n" + Msg_Text(msg::desc61), window_->Caption(),
                   Box_Icon::Information, Box_Buttons::Ok});
      return false;
    }
    Pause(timing_.probe_pause_ms);
    Net_Check(agent_, down_->Probe());
    if (agent_.internet) return true;
  }
}

void Self_Updater::Staging_Place() {
  for (const Placing& p : placing_) {
    std::string why;
    int error = 0;
    if (!platform::File_Place(p.from, p.to, why, error)) {
      why = platform::Cut_Utf8(why, 255);
      Log_Line(why);
      Log_Write("self-update file not placed = " + why);
      Fail(Write_Fault_Text(error), p.to, why);
    }
    platform::Events_Pump();
  }
}

}  // namespace quelta
