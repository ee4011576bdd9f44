/*
 * Creates the package folders under the work folder's update/, and starts and ends the download
 * batch. A context holds at most one Download_Job from File_Down_Start; File_Down_End gives the
 * tray tip and, unless the update option is None, the popup.
 */
#include "download/file_down.h"

#include "common/activity_log.h"
#include "shell/agent_shell.h"
#include "common/messages.h"
#include "common/server_paths.h"
#include "common/settings.h"
#include "discovery/package_path.h"
#include "platform/safe_files.h"
#include "platform/text.h"

namespace quelta {
namespace {

// A real folder at path; a symbolic link planted there is removed first, and logged.
bool Folder_Make(const Program_Context& ctx, const std::string& path) {
  bool removed_link = false;
  bool made = platform::Folder_Make_No_Follow(path, removed_link);
  if (removed_link)
    Log_Write(ctx, "download error = symbolic link removed: " + platform::Cut_Utf8(path, 255));
  return made;
}

}  // namespace

bool Down_Folder_Make(const Program_Context& ctx, const std::string& name) {
  const std::string update = ctx.work_folder + "update";
  if (!Folder_Make(ctx, update)) return false;
  if (name == "update") return true;
  return Safe_Name_Piece(name) && Folder_Make(ctx, update + "/" + name);
}

Download_Job* File_Down_Start(Download_Context& down, Update_Option option) {
  if (Download_Job* running = down.Job()) return running;
  auto* job = new Download_Job(down, option);
  // Registered before Start: a batch with nothing to fetch ends inside Start, and End clears the
  // context's job only when it is this one, so registering afterwards would leave an ended job in
  // place.
  down.Job_Set(job);
  job->Start();
  return job;
}

void File_Down_End(Download_Context& down) {
  down.shell.Tray_Tip(Msg_Text(down.program, msg::title));
  if (Update_Option_Of(Option_Get(down.program)) != Update_Option::None)
    down.shell.Popup_Show(Popup_Kind::Down_End);
}

}  // namespace quelta
