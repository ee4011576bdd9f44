// The self-updater's run: fetch the manifests, check that they are one release it may
// place (release_check.h), count the changed files, and when there are some stop the agent,
// fetch each into the staging folder, check it against the manifest, place it, record the
// new version, and start the agent (or swaptool) again. It runs from the event loop: every
// pause is a timer and every transfer a signal.
#pragma once
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/program_context.h"
#include "shell/agent_shell.h"
#include "shell/agent_state.h"
#include "common/step_timer.h"
#include "common/message_keys.h"
#include "download/download_context.h"
#include "download/file_downloading.h"
#include "selfupdate/staging.h"
#include "selfupdate/targets.h"

namespace quelta {

class File_Fetch;
class Frm_Main;

// The pauses and bounds of a run; tests shorten them.
struct Self_Update_Timing {
  int agent_stop_ms = 500;  // around the request that closes the agent
  int log_pause_ms = 500;   // between the closing lines of the log
  // Waiting for the server after a broken transfer: a probe after each pause; the wait
  // gives up at this pass (the run ends, nothing is started).
  int probe_pause_ms = 500;
  int give_up_pass = 60;
  // A file the server refuses (an error status, a bad length) is asked for again after these
  // pauses, then counts as failed; so does a file that several attempts in a row bring no
  // byte of although the server answers.
  std::vector<int> answer_pauses_ms = {2000, 5000, 10000};
  int stall_limit = 4;
};

// How a run ended: which program it started.
enum class Update_End {
  Agent,      // corvell auto
  Swap_Tool,  // swaptool auto: a new copy of the self-updater came and must be put in place
  Nothing,    // the server stayed away: the user was told, the agent stays stopped
};

// Why a run could not finish: the first cause it met, as the user is told it (a message
// key and the file it concerns) and as the activity log gets it.
struct Update_Failure {
  Msg_Key cause;
  std::string file;
  std::string detail;
  bool refused = false;  // the release was refused before anything was fetched
};

class Self_Updater : public QObject, public Download_Shell, private Retry_Teller {
  Q_OBJECT
 public:
  // own_folder: the self-updater's folder (manifests, programs, APP_DIR), ends with "/".
  Self_Updater(Program_Context& ctx, const std::string& own_folder, const std::string& new_version,
               Self_Update_Timing timing = {});
  ~Self_Updater() override;

  // Starts the run; finished comes once at its end (never from inside Start), after the
  // next program was started.
  void Start();
  // Closing the window asks for this too, and pellix on SIGTERM. Until the files are
  // placed the run stops within a second: a file being fetched stays a part in the staging
  // folder, nothing is recorded, the manifests stay as they were, and the agent is started
  // as after any incomplete run. Once placing has begun, or the release was refused, the
  // run is finished instead, without its pauses.
  void Cancel();
  bool Running() const { return running_; }
  bool Cancelled() const { return cancelled_; }
  // Every changed file of the run was fetched whole and placed.
  bool Complete() const { return !failure_ && !cancelled_; }
  const std::optional<Update_Failure>& Failure() const { return failure_; }
  Frm_Main& Window() { return *window_; }
  // The run's transfers and counters.
  Download_Context& Download() { return *down_; }

  // The self-updater has no tray icon and no popup.
  void Popup_Show(Popup_Kind) override {}
  void Tray_Tip(const std::string&) override {}
  void Tray_Tip_Msg(Msg_Key, const std::string&) override {}
  void Tray_Refresh() override {}
  void Tray_Remove() override {}
  void Agent_End() override {}
  Box_Answer Message_Box(const Message_Box_Request& box) override;

 signals:
  void finished(Update_End end);

 private:
  Program_Context& ctx_;
  enum class File_End { Staged, Failed, Gave_Up };
  // A staged file and where it goes.
  struct Placing {
    std::string from, to;
  };
  void After(int ms, std::function<void()> step);
  void Fetch_Start(const std::string& url, const std::string& path,
                   std::function<void(const Fetch_Result&)> done);
  void Manifest_Fetch(size_t index);
  void Release_Take();
  void Release_Refused(const std::string& why);
  void Count();
  void Files_Begin();
  void File_Next();
  void File_Ended(File_End end);
  void Update_File(const Changed_File& file, int number);
  void File_Fetch_Start();
  void File_Fetched(const Fetch_Result& r);
  // How a file's retries are told: a window line for each failed attempt, the box when
  // the server stays away.
  void Attempt_Failed(const Fetch_Result& r) override;
  void Server_Gone() override;
  void Files_Done();
  void Staging_Place();
  void Closing_Lines();
  void Records();
  void Fail(Msg_Key cause, const std::string& file, const std::string& detail);
  void Log_Line(const std::string& text);
  void Next_Program();
  void Cancel_End();
  void Finish(Update_End end);

  std::string own_;
  std::string version_;
  Self_Update_Timing timing_;
  Update_Folders folders_;
  Agent_State agent_;
  std::unique_ptr<Download_Context> down_;
  std::unique_ptr<Frm_Main> window_;
  std::string prefix_;
  std::vector<Placing> placing_;
  bool self_replacement_ = false;
  std::optional<Update_Failure> failure_;

  // Where the run stands.
  bool running_ = false;
  bool cancelled_ = false;
  // Placing began or the release was refused: from here on a cancel only cuts the pauses.
  bool closing_ = false;
  bool hurry_ = false;                        // it did
  bool ending_ = false;                       // the next program is being started
  std::string step_;                          // what runs now, for the log of a cancel
  File_Fetch* fetch_ = nullptr;               // the transfer that runs, if one does
  File_Downloading_Job* file_job_ = nullptr;  // the file being fetched, with its retries
  Step_Timer pauses_;
  Update_Count count_;
  std::vector<Changed_File> files_;
  size_t file_index_ = 0;
  // The file being fetched, and the counter before it.
  const Changed_File* file_ = nullptr;
  std::string url_, staged_;
  int64_t counted_before_ = 0;
};

// The new version: the first line of filever.dat in the work folder, which is then
// deleted; "" when the file is not there.
std::string New_Version_Take(const Program_Context& ctx);
// How long the start waits once for filever.dat when it is not there yet.
inline constexpr int kVersionFileWaitMs = 1000;

}  // namespace quelta
