// The self-updater's run: fetch the manifests, count the changed files, and when there are
// some stop the agent, fetch each into the staging folder, check it against the manifest,
// place it, record the new version, and start the agent (or swaptool) again.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/agent_shell.h"
#include "common/agent_state.h"
#include "common/message_keys.h"
#include "download/download_context.h"
#include "selfupdate/staging.h"
#include "selfupdate/targets.h"

namespace quelta {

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
};

class Self_Updater : public Download_Shell {
 public:
  // own_folder: the self-updater's folder (manifests, programs, APP_DIR), ends with "/".
  Self_Updater(const std::string& own_folder, const std::string& new_version, Self_Update_Timing timing = {});
  ~Self_Updater() override;

  // The whole run; the program ends afterwards.
  Update_End Update_Run();
  // Every changed file of the run was fetched whole and placed.
  bool Complete() const { return !failure_; }
  const std::optional<Update_Failure>& Failure() const { return failure_; }
  Frm_Main& Window() { return *window_; }

  // The self-updater has no tray icon and no popup.
  void Popup_Show(Popup_Kind) override {}
  void Tray_Tip(const std::string&) override {}
  void Tray_Refresh() override {}
  void Tray_Remove() override {}
  void Agent_End() override {}
  Box_Answer Message_Box(const Message_Box_Request& box) override;

 private:
  enum class File_End { Staged, Failed, Gave_Up };
  // A staged file and where it goes.
  struct Placing {
    std::string from, to;
  };
  bool Update_Check(int count);
  File_End Update_File(const Changed_File& file, int number);
  File_End Fetch(const std::string& url, const std::string& staged, const Changed_File& file);
  bool Server_Wait();
  void Staging_Place();
  void Closing_Lines();
  void Fail(Msg_Key cause, const std::string& file, const std::string& detail);
  void Manifests_Fetch();
  void Log_Line(const std::string& text);
  void Pause(int ms);
  Update_End Next_Program();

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
};

// The new version: the first line of filever.dat in the install folder, which is then
// deleted. When the file is not there yet it is waited for once, wait_ms.
std::string New_Version_Take(const std::string& install_folder, int wait_ms = 1000);

}  // namespace quelta
