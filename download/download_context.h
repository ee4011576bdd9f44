// What one download needs for the whole run: the program's context, the agent's shared values, the shell it
// tells things through, its counters, the progress window and the two transfer controls. The agent owns one;
// tests build their own.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/http_transfer.h"
#include "common/program_context.h"
#include "download/progress_view.h"

namespace quelta {

class Download_Job;
class Download_Shell;
struct Agent_State;

// How long one probe between attempts may wait for an answer.
inline constexpr int kProbeIdleLimitMs = 2000;

// What one attempt, or one whole fetch with its retries, came to.
enum class Fetch_Outcome {
  Complete,          // the file is whole on disk
  Connection_Error,  // no answer, a time-out or a body cut short: asking again may help
  Server_Error,      // an answer that will not change by asking again soon (status, headers)
  Local_Error,       // the file cannot be written here (full disk, no rights, bad name)
  Stopped,           // the stop flag ended it from outside, or the give-up ran
  Nothing,           // the reply had an empty body: nothing to write, nothing to retry
};

struct Fetch_Result {
  Fetch_Result() = default;
  Fetch_Result(Fetch_Outcome o, std::string why = {}) : outcome(o), detail(std::move(why)) {}

  Fetch_Outcome outcome = Fetch_Outcome::Nothing;
  std::string detail;     // why it failed; "" otherwise
  int status = 0;         // the HTTP status of the failed request; 0 when none came
  std::string transport;  // the network layer's own account of the failure, if any
  bool Complete() const { return outcome == Fetch_Outcome::Complete; }
  // Why it failed, with the status and the network layer's account when they add to it.
  std::string Cause() const;
};

// The counters of a batch.
struct Download_State {
  int64_t bytes_done = 0;  // bytes of the batch counted so far, parts found on disk included
  int64_t total_size = 0;  // bytes of the whole batch ([userinfo] totalsize)
  // The stop flag was set from outside (Cancel, Exit, closing) or the give-up ran: the
  // agent is ending, so the batch fetches nothing more.
  bool stopped = false;
  bool gave_up = false;
  int attempts = 0;          // attempts (File_Fetch) of the current file with its retries
  std::string last_failure;  // why the last failed attempt failed, while the server is awaited

  // Waiting for the server after a failed attempt: the wait gives up at this pass, after
  // one probe fewer; each probe comes after this pause. 60 passes of 500 ms: about 30 s.
  int give_up_pass = 60;
  int probe_pause_ms = 500;
  // After an answer that asking again soon will not change, the next attempts wait these
  // pauses in turn; after the last one the package fails and the batch goes on.
  std::vector<int> answer_pauses_ms = {5000, 20000, 60000};
  // Attempts in a row without a new byte on disk (time-outs, cuts before any data) after
  // which the package fails although the server answers its probe.
  int stall_limit = 4;
  // No package takes more attempts than this, however little each one brings.
  int attempt_limit = 60;
};

// The hidden batch list of the progress window and its file counter.
struct Download_Batch {
  std::vector<std::string> sections;
  int file_counter = 0;
};

class Download_Context {
 public:
  Download_Context(Program_Context& program, Agent_State& agent, Download_Shell& shell);
  // A batch still running goes with the context.
  ~Download_Context();
  Download_Context(const Download_Context&) = delete;
  Download_Context& operator=(const Download_Context&) = delete;

  Program_Context& program;
  Agent_State& agent;
  Download_Shell& shell;
  Download_State state;
  Download_Batch batch;

  // The progress window; until one is set, a view that shows nothing, so the batch runs
  // the same way before a window exists.
  Progress_View& View() { return view_ ? *view_ : none_; }
  void View_Set(Progress_View* view) { view_ = view; }

  // The progress window's two transfer controls: Inet2 fetches the packages, Inet1 probes
  // the server between attempts.
  Http_Transfer& Transfer() { return inet2_; }
  Http_Transfer& Probe() { return inet1_; }

  // The running batch (File_Down_Start), or nullptr.
  Download_Job* Job() const { return job_; }
  void Job_Set(Download_Job* job) { job_ = job; }

  // The tray menu's Cancel and Exit, and the agent's end: sets the download stop flag,
  // cancels both transfers and the running batch, which ends within a moment.
  void Cancel();

 private:
  class No_View : public Progress_View {
   public:
    void Label_Set(const std::string&) override {}
    void Title_Set(const std::string&) override {}
    void Down_Pro_Set(const std::string&) override {}
    void Close_Caption_Set(const std::string&) override {}
    void Percent_Set(const std::string&) override {}
    void Down_Size_Set(const std::string&) override {}
    void Progress_Set(int64_t, int64_t) override {}
    void Bar_Visible_Set(bool) override {}
    void Show() override {}
    void Close() override {}
    bool Is_Visible() const override { return false; }
    std::string Caption() const override { return {}; }
    void Message_Box(const std::string&, const std::string&) override {}
  };
  No_View none_;
  Progress_View* view_ = nullptr;
  Http_Transfer inet2_;
  Http_Transfer inet1_;
  Download_Job* job_ = nullptr;
};

}  // namespace quelta
