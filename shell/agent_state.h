// Values the tray agent's parts share for the whole run, touched only from the UI thread.
// The agent program owns one; each part gets it from there.
#pragma once
#include <string>

#include "common/os_info.h"
#include "platform/events.h"

namespace quelta {

// What a left click on the tray opens next.
enum class Tray_Action { None, Week, Down, Inst };
// Where the download stands; the tray and the windows follow it.
enum class Download_Phase { None, Downloading, Downloaded };
// What the popup says: updates can be downloaded, or downloads are ready to install.
enum class Popup_Kind { None, Down_Start, Down_End };
// [userinfo] opt: "1" tell only, "2" and "3" download and tell when ready; any other
// text (empty included) stops the check after the list is built.
enum class Update_Option { None, Tell, Download, Download_Alt };

Update_Option Update_Option_Of(const std::string& text);
std::string Update_Option_Text(Update_Option option);
// How the agent was started: "auto" (after a self-update or the consent dialog: check at
// once), "vexarun" (the logon start: wait for a click), anything else, none included (by
// hand: check after a random delay). Compared trimmed and without regard to case.
enum class Start_Argument { Other, Auto, Logon };
Start_Argument Start_Argument_Of(const std::string& command_line);

struct Agent_State {
  Start_Argument start_argument = Start_Argument::Other;
  bool admin_failure = false;  // the user is no administrator
  bool no_tray = false;        // the session shows no notification area: the agent speaks otherwise
  std::string site_address;    // server base address, no trailing "/"
  Os_Code os_code = Os_Code::Not_Supported;
  Update_Option update_option = Update_Option::None;

  Tray_Action pending_tray_action = Tray_Action::None;
  bool dismissed = false;  // a window was closed without acting
  Popup_Kind popup_kind = Popup_Kind::None;
  std::string saved_update;  // full update list kept while the download window narrows it
  std::string saved_up_seq;

  bool internet = false;  // the last probe got status 200
  Download_Phase download_phase = Download_Phase::None;
  platform::Event_Flag download_stop{true};  // set when a transfer has ended, or to stop one
  platform::Event_Flag download_pause;       // while set, the transfer writes nothing
  int percent = 0;                           // progress of the batch, 0..100
};

}  // namespace quelta
