#include "download/file_down.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/activity_log.h"
#include "common/agent_shell.h"
#include "common/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "discovery/package_path.h"
#include "discovery/update_list.h"
#include "download/file_downloading.h"
#include "download/progress_view.h"
#include "common/size_text.h"
#include "platform/events.h"
#include "platform/safe_files.h"
#include "platform/text.h"
#include "common/server_paths.h"

namespace quelta {
namespace {

// The leading digits of a catalogue number as a count; 0 when there are none.
int64_t Number_Of(const std::string& text) {
  std::string t = Trim(text);
  size_t digits = t.find_first_not_of("0123456789");
  t = t.substr(0, digits == std::string::npos ? t.size() : digits);
  if (t.empty() || t.size() > 18) return 0;
  return std::stoll(t);
}

// The fetched file must be the catalogue's: its size and its SHA-256. A file that fails
// the digest is removed so nothing can install it.
bool Package_Verified(const std::string& section) {
  const Package_Check check = Package_State(section);
  if (check == Package_Check::Complete) return true;
  if (Package_Reject(section, check)) return false;
  if (check == Package_Check::Size_Differs && !Catalog_Read(section, catalog::sha256).empty()) {
    if (auto path = Package_File(section)) (void)Remove_Logged(*path);
  }
  return false;
}

}  // namespace

namespace {

// A real folder at path; a symbolic link planted there is removed first, and logged.
bool Folder_Make(const std::string& path) {
  bool removed_link = false;
  bool made = platform::Folder_Make_No_Follow(path, removed_link);
  if (removed_link) Log_Write("download error = symbolic link removed: " + platform::Cut_Utf8(path, 255));
  return made;
}

}  // namespace

bool Down_Folder_Make(const std::string& name) {
  const std::string update = Work_Folder() + "update";
  if (!Folder_Make(update)) return false;
  if (name == "update") return true;
  return Safe_Name_Piece(name) && Folder_Make(update + "/" + name);
}

void File_Down_Start(Download_Context& down, Update_Option option) {
  Download_State& st = down.state;
  Progress_View& view = down.View();
  Download_Batch& batch = down.batch;
  Down_Folder_Make("update");
  batch.sections.clear();
  st.stopped = st.gave_up = false;

  int64_t total = 0;
  for (const std::string& entry : Update_List_Entries()) {
    const std::string section = Trim(entry);
    if (section.empty()) continue;
    if (Catalog_Flag(section, catalog::downselect) != Flag::On ||
        Catalog_Flag(section, catalog::download) != Flag::Off ||
        Catalog_Flag(section, catalog::runsetup) != Flag::Off)
      continue;
    Down_Folder_Make(section + "-" + Catalog_Read(section, catalog::date) +
                     Catalog_Read(section, catalog::time));
    batch.sections.push_back(section);
    total += Number_Of(Catalog_Read(section, catalog::filesize));
  }

  if (total != 0) {
    (void)Setting_Write(setting::userinfo_totalsize, std::to_string(total));
    view.Progress_Set(0, total);
    view.Bar_Visible_Set(true);
    batch.file_counter = 0;
    st.bytes_done = 0;
    down.agent.download_phase = Download_Phase::Downloading;
    if (option == Update_Option::Tell) {
      view.Label_Set(Msg_Text(msg::desc21));
      view.Close_Caption_Set(Msg_Text(msg::butt6));
      view.Title_Set("");
      view.Down_Pro_Set("");
      view.Show();
    }
    for (const std::string& section : batch.sections) {
      if (st.stopped) return;  // the agent is ending
      ++batch.file_counter;
      Fetch_Result result = File_Down_One(down, section);
      if (st.gave_up) return;  // the agent has ended
      Log_Write(section + " download = start");
      bool ok = result.Complete();
      if (ok) {
        if (platform::Events_Wait_Signal(&down.agent.download_stop, &platform::Event_Flag::raised, 100))
          st.stopped = true;
        ok = Package_Verified(section);
      }
      if (ok) {
        Log_Write(section + " download = ok");
        (void)Catalog_Flag_Write(section, catalog::download, true);
        platform::Events_Pump();
      } else {
        Log_Write(section + " download = Failure");
      }
    }
    if (st.stopped) return;
  }

  Log_Write("User_Process_Current = downloaded");
  down.agent.download_phase = Download_Phase::Downloaded;
  view.Close();
  File_Down_End(down);
}

Fetch_Result File_Down_One(Download_Context& down, const std::string& section) {
  Progress_View& view = down.View();
  const Download_Batch& batch = down.batch;
  std::string folder = Catalog_Read(section, catalog::folder);
  std::string filename = Catalog_Read(section, catalog::filename);
  std::string ver = Catalog_Read(section, catalog::ver);
  std::string filesize = Catalog_Read(section, catalog::filesize);

  std::string caption = Msg_Text(msg::desc23);
  view.Label_Set(Msg_Text(msg::desc21));
  view.Down_Pro_Set(caption);
  view.Close_Caption_Set(Msg_Text(msg::butt6));
  view.Title_Set(Msg_Text(msg::desc1) + " : " + section + ", " + Msg_Text(msg::desc69) + " " + ver);
  view.Down_Pro_Set(caption + " ( " + std::to_string(batch.file_counter) + " / " +
                    std::to_string(batch.sections.size()) + " => " +
                    Size_Text(static_cast<double>(Number_Of(filesize))) + " )");

  auto path = Package_File(section);
  // A catalogue name that would leave the package folder: nothing is fetched.
  if (!path) return {Fetch_Outcome::Local_Error, "unsafe package name in section " + section};
  return File_Downloading(down, Package_Url(down.agent.site_address, folder, filename), *path);
}

void File_Down_End(Download_Context& down) {
  down.shell.Tray_Tip(Msg_Text(msg::title));
  if (Update_Option_Of(Option_Get()) != Update_Option::None) down.shell.Popup_Show(Popup_Kind::Down_End);
}

}  // namespace quelta
