#include "agent/startup.h"

#include "common/activity_log.h"
#include "shell/agent_state.h"
#include "common/messages.h"
#include "common/os_info.h"
#include "common/process_utils.h"
#include "common/settings.h"
#include "common/site.h"
#include "common/skin_window.h"
#include "discovery/drive_inventory.h"
#include "platform/events.h"
#include "platform/folders.h"
#include "platform/registry.h"

namespace quelta {
namespace {

// One run of privtest; true when it says the user is an administrator.
bool Privilege_Test(const Program_Context& ctx) {
  (void)Setting_Write(ctx, setting::LOGON_GROUP, "0");
  Shell_Wait(ctx, ctx.install_folder + "privtest", {}, kPrivtestTimeoutMs);
  std::string word = Setting_Read(ctx, setting::LOGON_GROUP);
  (void)Setting_Write(ctx, setting::LOGON_GROUP, "0");
  return Upper(Trim(word)) == "ADMIN";
}

}  // namespace

void First_Start_Setup(const Program_Context& ctx) {
  if (File_Exists(Settings_File(ctx))) return;
  User_Setup_Write(ctx, {.install_folder = platform::Program_Folder()});
}

void Run_Key_Adjust(const Program_Context& ctx) {
  using platform::Hive;
  std::string value = platform::Reg_Read_String(Hive::Local_Machine, platform::kRunKeyPath, kRunValueName);
  if (value.empty()) return;
  if (Lower(value).find(" vexarun") != std::string::npos) return;
  (void)Logged(ctx, platform::Reg_Write_String(Hive::Local_Machine, platform::kRunKeyPath, kRunValueName,
                                               value + " vexarun"));
}

void Context_Load(Program_Context& ctx) {
  ctx.System_Folders_Get();
  First_Start_Setup(ctx);
  Install_Folder_Load(ctx);
  ctx.language = Ui_Lang_Get();
  ctx.Skin_Set(Setting_Read(ctx, setting::userinfo_user_skin));
}

Start_End System_Check(const Program_Context& ctx, Agent_State& a) {
  a.os_code = Os_Code_Get();
  if (a.os_code == Os_Code::Not_Supported) return Start_End::Unsupported;

  for (int attempt = 1; attempt <= 2; ++attempt) {
    a.admin_failure = false;
    if (a.os_code == Os_Code::Os_2K || a.os_code == Os_Code::Os_XP || a.os_code == Os_Code::Os_VISTA)
      a.admin_failure = !Privilege_Test(ctx);
    if (!a.admin_failure) break;
    if (attempt == 2) return Start_End::Admin_Failure;
    platform::Sleep_Before_Loop(100);
  }
  return Start_End::Normal;
}

void Run_Prepare(const Program_Context& ctx, Agent_State& a, Drive_Inventory& drives) {
  Site_Load(ctx);
  a.site_address = Setting_Read(ctx, setting::userinfo_sitename);
  const std::string option = Option_Get(ctx);
  a.update_option = Update_Option_Of(option);
  Log_Folder_Make(ctx);
  Log_Write(ctx, "\r\n========== start ==========" + Time_Text(ctx));
  Log_Write(
      ctx, "lang=" + ctx.Lang_Code() + kLogSep + "os=" + Os_Code_Text(a.os_code) + kLogSep + "opt=" + option);
  // After the start line: what the drive query could not read belongs to this run's log.
  Odd_Info_Load(ctx, drives);
  Log_Write(ctx, Odd_Start_Line(drives));
  a.saved_update.clear();
  a.saved_up_seq.clear();
}

void End_Line_Write(const Program_Context& ctx) {
  Log_Write(ctx, "========== e n d ==========" + Time_Text(ctx));
}

Start_End Start_Up(Program_Context& ctx, Agent_State& a, Drive_Inventory& drives,
                   const std::string& command_line, Start_Keep& keep) {
  a.start_argument = Start_Argument_Of(command_line);
  Context_Load(ctx);
  Run_Key_Adjust(ctx);

  keep.lock = std::make_unique<platform::Instance_Lock>(kAgentLockName);
  // A lock file that cannot be made is a failing step like any other: go on without it.
  if (!keep.lock->Try_Acquire() && keep.lock->Held_By_Other()) {
    if (Setting_Read(ctx, setting::userinfo_where_set) != "reg_run" ||
        Setting_Read(ctx, setting::userinfo_week_set) != "ok") {
      // The user started the program again (a logon start or the restart after a program
      // update stays silent): the running copy shows its menu window, where a session without
      // a tray reaches it.
      if (a.start_argument == Start_Argument::Other)
        (void)platform::Window_Show_Request(Msg_Text(ctx, msg::title));
      return Start_End::Another_Copy;
    }
    // Take over from a copy that waits in the week schedule.
    Window_Close(Msg_Text(ctx, msg::title));
    if (!keep.lock->Try_Acquire(kTakeoverWaitMs)) return Start_End::Another_Copy;
  }
  keep.title_listener = std::make_unique<platform::Close_Listener>(Msg_Text(ctx, msg::title));

  (void)Setting_Write(ctx, setting::userinfo_where_set,
                      a.start_argument == Start_Argument::Logon ? "reg_run" : "icon_run");
  (void)Setting_Write(ctx, setting::userinfo_week_set, "");
  const Start_End checked = System_Check(ctx, a);
  if (checked != Start_End::Normal) return checked;
  Run_Prepare(ctx, a, drives);
  return Start_End::Normal;
}

}  // namespace quelta
