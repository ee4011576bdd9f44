// Values the tray agent's parts share for the whole run, touched only from the UI thread.
#pragma once
#include <string>

#include "platform/events.h"

namespace quelta {

struct Agent_State {
  std::string start_argument;       // trimmed command line
  bool admin_failure = false;       // the user is no administrator
  std::string site_address;         // server base address, no trailing "/"
  std::string os_code;
  std::string update_option;

  std::string pending_tray_action;  // "week", "down", "inst" or empty
  bool dismissed = false;           // a window was closed without acting
  std::string popup_kind;           // "down_start" or "down_end"
  std::string saved_update;         // full update list kept while the download window narrows it
  std::string saved_up_seq;

  bool internet = false;            // the last probe got status 200
  std::string download_state;       // "downloading" while a batch runs, then "downloaded"
  platform::Event_Flag download_stop{true};  // set when a transfer has ended, or to stop one
  platform::Event_Flag download_pause;       // while set, the transfer writes nothing
  int percent = 0;                  // progress of the batch, 0..100
};

Agent_State& Agent();
// Back to the values of a fresh start.
void Agent_Reset();

}  // namespace quelta
