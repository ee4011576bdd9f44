// State of the download that the transfer, the batch, the progress window and the tray
// share, and the hooks through which the download reaches the tray and the agent.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace quelta {

class Http_Transfer;
class Progress_View;

struct Download_State {
  bool success = false;      // the file is complete on disk
  std::string error_text;    // why the last attempt failed; "" when it did not
  int64_t bytes_done = 0;    // bytes of the batch counted so far, parts found on disk included
  int64_t total_size = 0;    // bytes of the whole batch ([userinfo] totalsize)
  int bar_full_width = 399;  // pixels of the progress bar at 100 %
  // The stop flag was set from outside (Cancel, Exit, closing) or the give-up ran: the
  // agent is ending, so the batch fetches nothing more.
  bool stopped = false;
  bool gave_up = false;
  int attempts = 0;          // Http_Get_File runs of the current File_Downloading

  // Waiting for the server after a failed attempt: the wait gives up at this pass, after
  // one probe fewer; each probe comes after this pause. 60 passes of 500 ms: about 30 s.
  int give_up_pass = 60;
  int probe_pause_ms = 500;
};

// What the download needs of the tray and the agent; an unset hook does nothing.
struct Download_Hooks {
  std::function<void(const std::string& text)> tray_tip;  // Tray_Tip
  std::function<void(const std::string& key, const std::string& detail)> tray_tip_msg;  // Tray_Tip_Msg
  std::function<void()> tray_remove;                      // Tray_Remove
  std::function<void()> agent_end;                        // end the agent after a give-up
  std::function<void(const std::string& kind)> popup_show;  // Popup_Show
  std::function<std::string()> option_get;  // Option_Get; unset: [userinfo] opt as read
};

Download_State& Download();
Download_Hooks& Down_Hooks();

// The progress window; nullptr (the start) shows nothing.
void Progress_View_Set(Progress_View* view);
Progress_View& Down_View();

// The progress window's two transfer controls: Inet2 fetches the packages, Inet1 probes
// the server between attempts. Created with the application object as parent.
Http_Transfer& Down_Transfer();
// How long one probe between attempts may wait for an answer.
inline constexpr int kProbeIdleLimitMs = 2000;
Http_Transfer& Probe_Transfer();

// The tray menu's Cancel and Exit: sets the download stop flag and cancels both transfers,
// so a running batch ends.
void Download_Cancel();

}  // namespace quelta
