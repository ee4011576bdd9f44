#include "download/file_down.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/activity_log.h"
#include "common/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "discovery/package_path.h"
#include "discovery/update_list.h"
#include "download/download_state.h"
#include "download/file_downloading.h"
#include "download/progress_view.h"
#include "download/size_text.h"
#include "platform/events.h"
#include "server/server_paths.h"

namespace quelta {
namespace {

// The hidden batch list of the progress window and its file counter.
struct Batch {
  std::vector<std::string> sections;
  int file_counter = 0;
};

Batch& The_Batch() {
  static Batch batch;
  return batch;
}

// The leading digits of a catalogue number as a count; 0 when there are none.
int64_t Number_Of(const std::string& text) {
  std::string t = Trim(text);
  size_t digits = t.find_first_not_of("0123456789");
  t = t.substr(0, digits == std::string::npos ? t.size() : digits);
  if (t.empty() || t.size() > 18) return 0;
  return std::stoll(t);
}

// The fetched file must be the catalogue's: its size, and its SHA-256 when one is given.
// A file that fails a given SHA-256 is removed so nothing can install it.
bool Package_Verified(const std::string& section) {
  if (Package_Complete(section)) return true;
  if (!Catalog_Read(section, "sha256").empty()) {
    if (auto path = Package_File(section)) std::remove(path->c_str());
  }
  return false;
}

}  // namespace

bool Down_Folder_Make(const std::string& name) {
  std::string folder = Install_Folder() + "update";
  if (name != "update") {
    if (!Safe_Name_Piece(name)) return false;
    folder += "/" + name;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec);
}

void File_Down_Start(const std::string& option) {
  Download_State& st = Download();
  Progress_View& view = Down_View();
  Batch& batch = The_Batch();
  Down_Folder_Make("update");
  batch.sections.clear();
  st.stopped = st.gave_up = false;

  int64_t total = 0;
  for (const std::string& entry : Update_List_Entries()) {
    const std::string section = Trim(entry);
    if (section.empty()) continue;
    if (Catalog_Read(section, "downselect") != "1" || Catalog_Read(section, "download") != "0" ||
        Catalog_Read(section, "runsetup") != "0")
      continue;
    Down_Folder_Make(section + "-" + Catalog_Read(section, "date") + Catalog_Read(section, "time"));
    batch.sections.push_back(section);
    total += Number_Of(Catalog_Read(section, "filesize"));
  }

  if (total != 0) {
    Setting_Write("userinfo", "totalsize", std::to_string(total));
    view.Progress_Area_Reset(total);
    view.Bar_Width_Set(0);
    view.Bar_Visible_Set(true);
    batch.file_counter = 0;
    st.bytes_done = 0;
    Agent().download_state = "downloading";
    if (option == "1") {
      view.Label_Set(Msg_Text("desc21"));
      view.Close_Caption_Set(Msg_Text("butt6"));
      view.Title_Set("");
      view.Down_Pro_Set("");
      view.Show();
    }
    for (const std::string& section : batch.sections) {
      if (st.stopped) return;  // the agent is ending
      ++batch.file_counter;
      File_Down_One(section);
      if (st.gave_up) return;  // the agent has ended
      Log_Write(section + " download = start");
      bool ok = st.success;
      if (ok) {
        if (platform::Events_Wait_Signal(&Agent().download_stop, &platform::Event_Flag::raised, 100))
          st.stopped = true;
        ok = Package_Verified(section);
      }
      if (ok) {
        Log_Write(section + " download = ok");
        Catalog_Write(section, "download", "1");
        platform::Events_Pump();
      } else {
        Log_Write(section + " download = Failure");
      }
    }
    if (st.stopped) return;
  }

  Log_Write("User_Process_Current = downloaded");
  Agent().download_state = "downloaded";
  view.Close();
  File_Down_End(option);
}

void File_Down_One(const std::string& section) {
  Download_State& st = Download();
  Progress_View& view = Down_View();
  const Batch& batch = The_Batch();
  std::string folder = Catalog_Read(section, "folder");
  std::string filename = Catalog_Read(section, "filename");
  std::string ver = Catalog_Read(section, "ver");
  std::string filesize = Catalog_Read(section, "filesize");

  std::string caption = Msg_Text("desc23");
  view.Label_Set(Msg_Text("desc21"));
  view.Down_Pro_Set(caption);
  view.Close_Caption_Set(Msg_Text("butt6"));
  view.Title_Set(Msg_Text("desc1") + " : " + section + ", " + Msg_Text("desc69") + " " + ver);
  view.Down_Pro_Set(caption + " ( " + std::to_string(batch.file_counter) + " / " +
                    std::to_string(batch.sections.size()) + " => " +
                    Size_Text(static_cast<double>(Number_Of(filesize))) + " )");

  auto path = Package_File(section);
  if (!path) {
    // A catalogue name that would leave the package folder: nothing is fetched.
    st.success = false;
    st.error_text.clear();
    return;
  }
  File_Downloading(Package_Url(Agent().site_address, folder, filename), *path);
}

void File_Down_End(const std::string&) {
  const Download_Hooks& hooks = Down_Hooks();
  if (hooks.tray_tip) hooks.tray_tip(Msg_Text("title"));
  std::string option = hooks.option_get ? hooks.option_get() : Setting_Read("userinfo", "opt");
  if ((option == "1" || option == "2" || option == "3") && hooks.popup_show)
    hooks.popup_show("opt2_msg1");
}

}  // namespace quelta
