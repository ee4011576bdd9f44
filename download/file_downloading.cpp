#include "download/file_downloading.h"

#include <utility>

#include "common/activity_log.h"
#include "shell/agent_shell.h"
#include "shell/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "common/site.h"
#include "download/http_reply.h"
#include "platform/events.h"
#include "platform/profile.h"
#include "platform/safe_files.h"
#include "platform/text.h"
#include "shell/net_check.h"

namespace quelta {
namespace {

// The download's account of a package: the agent's settings and activity log, the progress
// window's message, and the agent's end when the server stays away.
class Download_Teller : public Retry_Teller {
 public:
  Download_Teller(Download_Context& down, const std::string& url) : down_(down), url_(url) {}

  void Starting() override {
    (void)Setting_Write(down_.program, setting::userinfo_current, "downloading");
    down_.state.total_size = Whole(Setting_Read(down_.program, setting::userinfo_totalsize)).value_or(0);
  }
  // One line of the log for a failed attempt: its number, the cause and the address.
  void Attempt_Failed(const Fetch_Result& r) override {
    Log_Write(down_.program, "download attempt " + std::to_string(down_.state.attempts) + " = " + r.Cause() +
                                 ", " + platform::Cut_Utf8(url_, 255));
  }
  // Tell the user, remove the icon, end the agent.
  void Server_Gone() override {
    Progress_View& view = down_.View();
    if (view.Is_Visible()) {
      Log_Write(down_.program, "download error = " + Msg_Text(down_.program, msg::desc61));
      view.Message_Box(
          Msg_Text(down_.program, msg::desc60) + "\r\n\r\n" + Msg_Text(down_.program, msg::desc61),
          view.Caption());
    }
    down_.shell.Tray_Remove();
    view.Close();
    down_.shell.Agent_End();
  }

 private:
  Download_Context& down_;
  const std::string& url_;
};

}  // namespace

File_Downloading_Job::File_Downloading_Job(Download_Context& down, std::string url, std::string path,
                                           QObject* parent)
    : File_Downloading_Job(down, std::move(url), std::move(path), nullptr, parent) {}

File_Downloading_Job::File_Downloading_Job(Download_Context& down, std::string url, std::string path,
                                           Retry_Teller& teller, QObject* parent)
    : File_Downloading_Job(down, std::move(url), std::move(path), &teller, parent) {}

File_Downloading_Job::File_Downloading_Job(Download_Context& down, std::string url, std::string path,
                                           Retry_Teller* teller, QObject* parent)
    : QObject(parent), down_(down), url_(std::move(url)), path_(std::move(path)), teller_(teller) {
  if (!teller_) {
    own_teller_ = std::make_unique<Download_Teller>(down_, url_);
    teller_ = own_teller_.get();
  }
  pause_.setSingleShot(true);
  connect(&pause_, &QTimer::timeout, this, [this] {
    if (state_ == State::Answer_Pause) return Retry();
    state_ = State::Probing;
    probe_ = Net_Check_Start(down_.program, down_.agent, down_.Probe(), this);
    connect(probe_, &Url_Fetch_Job::finished, this, [this](const Url_Fetch_Result& r) { Probed(r.stopped); });
  });
}

File_Downloading_Job::~File_Downloading_Job() = default;

void File_Downloading_Job::Start() {
  if (state_ != State::Idle) return;
  Download_State& st = down_.state;
  teller_->Starting();
  st.attempts = 0;
  st.last_failure.clear();
  st.stopped = st.gave_up = false;
  connect(&down_.agent.download_stop, &platform::Event_Flag::raised, this,
          &File_Downloading_Job::Stop_Raised);
  if (cancelled_) {
    state_ = State::Answer_Pause;
    return Stop_Waiting();
  }
  Attempt();
}

void File_Downloading_Job::Cancel() {
  cancelled_ = true;
  switch (state_) {
    case State::Fetching:
      if (fetch_) fetch_->Cancel();
      return;
    case State::Probing:
      if (probe_) probe_->Cancel();
      return;
    case State::Answer_Pause:
    case State::Server_Pause: return Stop_Waiting();
    default: return;  // not started (Start stops at once), giving up, or ended
  }
}

// Any raise of the stop flag during a pause comes from outside: our own fetches have all
// ended. A running attempt or probe answers the flag itself.
void File_Downloading_Job::Stop_Raised() {
  if (state_ == State::Answer_Pause || state_ == State::Server_Pause) Stop_Waiting();
}

void File_Downloading_Job::Stop_Waiting() {
  pause_.stop();
  down_.state.stopped = true;
  result_.outcome = Fetch_Outcome::Stopped;
  stopped_waiting_ = true;
  Finish();
}

void File_Downloading_Job::Attempt() {
  state_ = State::Fetching;
  step_ = Retry_Step::Attempt;
  counted_before_ = down_.state.bytes_done;
  on_disk_before_ = platform::File_Length(path_);
  down_.agent.download_stop.Clear();
  fetch_ = new File_Fetch(down_, url_, path_, this);
  connect(fetch_, &File_Fetch::finished, this, &File_Downloading_Job::Attempted);
  connect(fetch_, &File_Fetch::progressed, this, &File_Downloading_Job::progressed);
  fetch_->Start();
}

void File_Downloading_Job::Attempted(const Fetch_Result& result) {
  if (state_ != State::Fetching) return;
  Download_State& st = down_.state;
  fetch_->deleteLater();
  fetch_ = nullptr;
  result_ = result;
  const bool retry_kind =
      result.outcome == Fetch_Outcome::Server_Error || result.outcome == Fetch_Outcome::Connection_Error;
  if (retry_kind && cancelled_) {
    // Cancelled after the attempt had ended: nothing is retried.
    state_ = State::Answer_Pause;
    return Stop_Waiting();
  }
  if (st.stopped || !retry_kind) return Finish();
  st.last_failure = result.detail;
  teller_->Attempt_Failed(result);
  stalled_ = platform::File_Length(path_) > on_disk_before_ ? 0 : stalled_ + 1;
  if (st.attempts >= st.attempt_limit) return Finish();
  if (result.outcome == Fetch_Outcome::Server_Error) {
    if (answers_ >= st.answer_pauses_ms.size()) return Finish();
    state_ = State::Answer_Pause;
    step_ = Retry_Step::Answer_Pause;
    pause_.start(st.answer_pauses_ms[answers_++]);
    return;
  }
  if (stalled_ >= st.stall_limit) return Finish();
  pass_ = 1;
  Server_Pass();
}

void File_Downloading_Job::Retry() {
  // The next attempt counts what is on disk again.
  down_.state.bytes_done = counted_before_;
  Attempt();
}

// One pass of the wait for the server: a pause, then a probe.
void File_Downloading_Job::Server_Pass() {
  step_ = Retry_Step::Server_Wait;
  if (pass_ >= down_.state.give_up_pass) return Give_Up();
  state_ = State::Server_Pause;
  pause_.start(down_.state.probe_pause_ms);
}

void File_Downloading_Job::Probed(bool stopped) {
  if (state_ != State::Probing) return;
  probe_->deleteLater();
  probe_ = nullptr;
  // A cancel or a stop may come after the probe ended and before its answer reached us.
  if (stopped || cancelled_ || down_.state.stopped) {
    state_ = State::Server_Pause;
    return Stop_Waiting();
  }
  if (down_.agent.internet) return Retry();
  ++pass_;
  Server_Pass();
}

// The server stayed unreachable: the teller says so.
void File_Downloading_Job::Give_Up() {
  state_ = State::Giving_Up;
  down_.state.stopped = down_.state.gave_up = true;
  result_.outcome = Fetch_Outcome::Stopped;
  teller_->Server_Gone();
  Finish();
}

void File_Downloading_Job::Finish() {
  if (state_ == State::Done) return;
  state_ = State::Done;
  pause_.stop();
  disconnect(&down_.agent.download_stop, nullptr, this, nullptr);
  // A reply that ended before its first byte leaves nothing worth keeping.
  if (!result_.Complete() && !down_.state.gave_up && File_Exists(path_) &&
      platform::File_Length(path_) == 0 && !platform::Is_Symlink(path_)) {
    (void)Remove_Logged(down_.program, path_);
    (void)Remove_Logged(down_.program, Resume_File(path_));
  }
  QMetaObject::invokeMethod(
      this, [this, result = result_] { emit finished(result); }, Qt::QueuedConnection);
}

}  // namespace quelta
