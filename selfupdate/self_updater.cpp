#include "selfupdate/self_updater.h"

#include <filesystem>

#include "common/activity_log.h"
#include "common/message_box.h"
#include "common/messages.h"
#include "common/process_utils.h"
#include "common/settings.h"
#include "common/signed_reply.h"
#include "common/site.h"
#include "common/size_text.h"
#include "discovery/package_path.h"
#include "download/file_downloading.h"
#include "platform/events.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/safe_files.h"
#include "platform/text.h"
#include "selfupdate/frm_main.h"
#include "selfupdate/manifests.h"
#include "server/server_paths.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Makes every missing level of folder below base (which is there); a link planted on the
// way is not followed.
bool Folders_Make(const std::string& base, const std::string& folder) {
  std::error_code ec;
  fs::create_directories(base, ec);
  if (folder.compare(0, base.size(), base) != 0) return false;
  std::string path = base;
  for (const std::string& part : Split(folder.substr(base.size()), '/')) {
    if (part.empty()) continue;
    path += part + "/";
    bool removed = false;
    if (!platform::Folder_Make_No_Follow(path, removed)) return false;
  }
  return true;
}

}  // namespace

std::string New_Version_Take(const std::string& install_folder, int wait_ms) {
  const std::string file = install_folder + kVersionFileName;
  if (!File_Exists(file)) platform::Events_Wait(wait_ms);
  if (!File_Exists(file)) return {};
  std::string version = platform::Cut_Utf8(Trim(platform::File_First_Line(file)), kManifestValueLimit);
  platform::File_Remove(file);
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
    platform::File_Remove(own_ + name);
    platform::Events_Pump();
  }
  const std::string base = Update_Base_Url(agent_.site_address);
  for (const char* name : {kManifestName, kDatesName}) {
    agent_.download_stop.Clear();
    // A manifest that does not come, or comes unsigned where it must be signed, is missing
    // for the steps that follow: nothing changes.
    const std::string url = base + "/" + name;
    Http_Get_File(*down_, url, own_ + name);
    Reply_File_Trusted(url, own_ + name, down_->Transfer().Header(kSignatureHeader));
  }
}

Update_End Self_Updater::Update_Run() {
  complete_ = true;
  self_replacement_ = gave_up_ = false;
  Manifests_Fetch();
  platform::Events_Pump();
  const Update_Count count = Get_Update_Count(own_);
  if (count.count <= 0) {
    Update_End_Check(own_);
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
  if (!count.complete) complete_ = false;
  if (!Update_Check(count.count)) {
    window_->hide();
    return Update_End::Nothing;
  }

  Log_Line(Msg_Text(msg::desc37));
  Pause(timing_.log_pause_ms);
  Log_Line(Msg_Text(msg::desc20));
  Pause(timing_.log_pause_ms);
  Log_Line(Msg_Text(self_replacement_ ? msg::desc38 : msg::desc39));
  window_->Snapshot();
  Pause(timing_.log_pause_ms);
  // Only a whole update is recorded: after a failed file the next run fetches again.
  if (complete_) {
    Setting_Write(setting::userinfo_filever, version_);
    const std::string guid = Trim(Setting_Read(setting::userinfo_guid));
    platform::Events_Pump();
    if (!guid.empty())
      platform::Reg_Write_String(platform::Hive::Local_Machine, kUninstallKey + guid, "DisplayVersion",
                                 version_);
    platform::Events_Pump();
  }
  window_->hide();
  return Next_Program();
}

Update_End Self_Updater::Next_Program() {
  if (self_replacement_ && complete_) {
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
  std::error_code ec;
  fs::remove_all(folders_.staging, ec);
  window_->Bar_Visible_Set(true);
  window_->Progress_Set(0, down_->state.total_size);
  int number = 0;
  for (const Manifest_Entry& entry : Manifest_Entries(own_)) {
    if (!Update_File_Check(own_, entry.key)) continue;
    ++number;
    const std::optional<int64_t> size = Manifest_Size(own_, entry.key);
    if (!size) {
      complete_ = false;
      break;
    }
    window_->Down_Pro_Set(prefix_ + " ( " + std::to_string(number) + " / " + std::to_string(count) + " => " +
                          Size_Caption(static_cast<double>(*size)) + " )");
    window_->Progress_Set(down_->state.bytes_done, down_->state.total_size);
    const File_End end = Update_File(entry, *size, number, count);
    if (end == File_End::Gave_Up) return false;
    if (end == File_End::Failed) complete_ = false;
    Pause(10);
  }
  Log_Line(Msg_Text(msg::desc49));
  if (!Staging_Place()) complete_ = false;
  Pause(timing_.log_pause_ms);
  fs::remove_all(folders_.staging, ec);
  if (complete_) Update_End_Check(own_);
  return true;
}

Self_Updater::File_End Self_Updater::Update_File(const Manifest_Entry& entry, int64_t size, int number, int) {
  const std::string file_path = Trim(entry.key), target_text = Trim(entry.target);
  std::string why;
  const std::optional<File_Target> target = File_Target_Of(folders_, file_path, target_text, &why);
  if (!target) {
    Log_Line(Msg_Text(msg::desc40) + " => " + platform::Cut_Utf8(file_path, 255) + " : " + why);
    return File_End::Failed;
  }
  const std::string root = Split(target_text, '\\').front();
  std::error_code ec;
  fs::create_directories(target->staging, ec);
  if (!Folders_Make(Root_Below(folders_, root), target->folder) || ec) {
    Log_Line(Msg_Text(msg::desc40) + " => " + target->request_path + " : cannot make " + target->folder);
    return File_End::Failed;
  }
  const std::string staged = target->staging + target->file_name;
  if (File_Exists(staged) &&
      !(Manifest_Date(own_, kOldDatesName, entry.key) < Manifest_Date(own_, kDatesName, entry.key)))
    return File_End::Staged;  // listed twice: fetched already
  platform::File_Remove(staged);
  platform::Events_Pump();
  Log_Line(Msg_Text(msg::desc40) + " => " + target->request_path + " ( " +
           Size_Caption(static_cast<double>(size)) + " )");
  window_->File_Caption_Set(Msg_Text(msg::desc48) + " => " + std::to_string(number) + ". " +
                            target->request_path);
  const File_End end = Fetch(Data_File_Url(agent_.site_address, target->request_path), staged, size,
                             Manifest_Digest(own_, entry.key));
  if (end == File_End::Staged && target->self_replacement) self_replacement_ = true;
  return end;
}

Self_Updater::File_End Self_Updater::Fetch(const std::string& url, const std::string& staged, int64_t size,
                                           const std::string& digest) {
  Download_State& st = down_->state;
  size_t answers = 0;
  int stalled = 0;
  while (true) {
    const int64_t counted_before = st.bytes_done;
    const int64_t on_disk_before = platform::File_Length(staged);
    agent_.download_stop.Clear();
    const Fetch_Result r = Http_Get_File(*down_, url, staged);
    if (r.outcome == Fetch_Outcome::Nothing && size == 0) platform::File_Write_Atomic(staged, "");
    if (r.Complete() || r.outcome == Fetch_Outcome::Nothing) {
      // Only a file as the manifest describes it is placed; with installed keys the signed
      // manifest must give its digest.
      const bool whole = File_Exists(staged) && platform::File_Length(staged) == size;
      if (whole && (digest.empty() ? !Keys_Installed() : Sha256_Matches(staged, digest)))
        return File_End::Staged;
      const std::string why = !whole           ? "size does not match the manifest"
                              : digest.empty() ? "no SHA-256 in the signed manifest"
                                               : "SHA-256 does not match the manifest";
      Log_Line(Msg_Text(msg::desc40) + " : " + why);
      Log_Write("self-update file refused = " + why + ", " + platform::Cut_Utf8(Request_Target(url), 255));
      platform::File_Remove(staged);
      return File_End::Failed;
    }
    std::string cause = r.detail;
    if (r.status != 0) cause += ", status " + std::to_string(r.status);
    if (!r.transport.empty() && cause.find(r.transport) == std::string::npos) cause += ", " + r.transport;
    Log_Line(Msg_Text(msg::desc40) + " : " + platform::Cut_Utf8(cause, 255));
    if (r.outcome != Fetch_Outcome::Server_Error && r.outcome != Fetch_Outcome::Connection_Error)
      return File_End::Failed;
    // The next attempt counts what is on disk again.
    st.bytes_done = counted_before;
    if (r.outcome == Fetch_Outcome::Server_Error) {
      if (answers >= timing_.answer_pauses_ms.size()) return File_End::Failed;
      Pause(timing_.answer_pauses_ms[answers++]);
      continue;
    }
    stalled = platform::File_Length(staged) > on_disk_before ? 0 : stalled + 1;
    if (stalled >= timing_.stall_limit) return File_End::Failed;
    if (!Server_Wait()) return File_End::Gave_Up;
  }
}

bool Self_Updater::Server_Wait() {
  for (int pass = 1;; ++pass) {
    platform::Events_Pump();
    if (pass >= timing_.give_up_pass) {
      gave_up_ = true;
      Message_Box({Msg_Text(msg::desc60) + "\r\n\r\n" + Msg_Text(msg::desc61), window_->Caption(),
                   Box_Icon::Information, Box_Buttons::Ok});
      return false;
    }
    Pause(timing_.probe_pause_ms);
    Net_Check(agent_, down_->Probe());
    if (agent_.internet) return true;
  }
}

bool Self_Updater::Staging_Place() {
  std::error_code ec;
  if (!fs::is_directory(folders_.staging, ec)) return true;
  bool ok = true;
  for (const fs::directory_entry& root : fs::directory_iterator(folders_.staging, ec)) {
    const std::string name = root.path().filename().string();
    const std::optional<std::string> dest = Root_Folder(folders_, name);
    if (!dest || !root.is_directory(ec) || root.is_symlink(ec)) {
      ok = false;
      continue;
    }
    const std::string base = Root_Below(folders_, name);
    for (auto it = fs::recursive_directory_iterator(root.path(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string rel = fs::relative(it->path(), root.path(), ec).string();
      const std::string to = *dest + rel;
      if (it->is_symlink(ec)) {
        ok = false;
      } else if (it->is_directory(ec)) {
        ok = Folders_Make(base, to + "/") && ok;
      } else if (it->is_regular_file(ec)) {
        std::string why;
        if (!platform::File_Place(it->path().string(), to, why)) {
          Log_Line(platform::Cut_Utf8(why, 255));
          ok = false;
        }
      }
    }
    if (ec) ok = false;
  }
  platform::Events_Pump();
  return ok;
}

}  // namespace quelta
