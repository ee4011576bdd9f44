#include "agent/update_check.h"

#include "agent/main_window.h"
#include "agent/startup.h"
#include "common/activity_log.h"
#include "common/agent_state.h"
#include "common/http_transfer.h"
#include "common/messages.h"
#include "common/settings.h"
#include "common/site.h"
#include "discovery/model_query.h"
#include "discovery/update_list.h"
#include "download/file_down.h"
#include "platform/events.h"
#include "platform/profile.h"
#include "platform/process.h"
#include "common/server_paths.h"

namespace quelta {
namespace {

void Remove_Version_File() {
  std::string path = Work_Folder() + kVersionFileName;
  if (File_Exists(path)) {
    (void)Remove_Logged(path);
    platform::Events_Pump();
  }
}

}  // namespace

bool Update_Version_Check(Agent_State& agent, Http_Transfer& transfer) {
  Remove_Version_File();
  if (!Url_Fetch(Version_File_Url(agent.site_address), transfer, Fetch_Mode::Save_Version,
                 agent.download_stop)
           .ok)
    return false;
  std::string server = Trim(platform::File_First_Line(Work_Folder() + kVersionFileName));
  if (server.empty() || server == "0") return false;
  return Ver_Compare(server, Setting_Read(setting::userinfo_filever)) > 0;
}

void Update_Check(Main_Window& window) {
  Agent_Context& context = window.Context();
  Agent_State& a = context.state;
  Net_Check(a, window.Inet1());
  Log_Write(std::string("internet=") + (a.internet ? "True" : "False"));
  if (!a.internet) {
    window.Set_Image2(Tray_Picture::Offline);
    platform::Events_Pump();
    return;
  }
  window.Set_Image2(Tray_Picture::Busy);
  platform::Events_Pump();

  // A packaged install folder belongs to the system: the package manager updates its
  // programs, and the self-updater could place nothing there.
  const bool own_programs = Work_Folder() == Install_Folder();
  if (!own_programs) Log_Write("module live update=left to the package manager");
  if (own_programs && a.start_argument != Start_Argument::Auto) {
    if (Update_Version_Check(a, window.Inet1())) {
      Log_Write("module live update=start");
      platform::Process_Start_Detached(Install_Folder() + "pellix", {"queltafwup"}, Install_Folder());
      window.Tray().Exit();
      return;
    }
    Remove_Version_File();
  }

  Srv_Model_Query(a.site_address, a.os_code, context.drives);
  if (!Update_List_Make(context.drives)) {
    Log_Write("update item check=False");
    window.Set_Image2(Tray_Picture::Idle);
    window.Tray().Tip(Msg_Text(Idle_Tip_Key(Lang())));
    platform::Events_Pump();
    return;
  }
  Log_Write("update item check=True");
  const Update_Option option = Update_Option_Of(Option_Get());
  if (option == Update_Option::Tell) {
    if (Down_File_Check())
      File_Down_End(context.download);
    else
      context.shell.Popup_Show(Popup_Kind::Down_Start);
  } else if (option == Update_Option::Download || option == Update_Option::Download_Alt) {
    if (Down_File_Check()) {
      File_Down_End(context.download);
    } else {
      platform::Events_Pump();
      File_Down_Start(context.download, option);
    }
  }
}

}  // namespace quelta
