#include "download/file_downloading.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "common/activity_log.h"
#include "common/agent_shell.h"
#include "common/agent_state.h"
#include "common/http_transfer.h"
#include "common/messages.h"
#include "common/settings.h"
#include "common/site.h"
#include "download/http_reply.h"
#include "common/size_text.h"
#include "platform/events.h"
#include "platform/profile.h"
#include "platform/safe_files.h"
#include "platform/text.h"

namespace quelta {
namespace {

using platform::Event_Flag;

// The window shows the counters at most this often while bytes flow; the counters
// themselves move with every piece.
constexpr qint64 kDisplayIntervalMs = 100;
// A complete file on disk is announced for this long before the next one starts.
constexpr int kCompletePauseMs = 1000;

std::optional<int64_t> Content_Length(const Http_Transfer& t) {
  if (!t.Has_Header("Content-Length")) return std::nullopt;
  return Whole(t.Header("Content-Length"));
}

std::string Status_Error(const Http_Transfer& t) {
  if (!t.Headers_In()) return kErrNoResponse;
  if (t.Status() == 401) return kErrNotAuthorized;
  if (t.Status() == 404) return kErrNotFound;
  return kErrOther;
}

// What the first reply says of the file's version, for a later resume.
std::string Validator_Of(const Http_Transfer& t) {
  return Resume_Validator(t.Header("ETag"), t.Header("Last-Modified"));
}

// The validator of a partial file is kept beside it until the file is whole.
std::string Resume_File(const std::string& path) { return path + ".resume"; }

// Removes a symbolic link at path (logged); false when one is there and stays.
bool Remove_Link(const std::string& path) {
  if (!platform::Is_Symlink(path)) return true;
  Log_Write("download error = symbolic link removed: " + platform::Cut_Utf8(path, 255));
  return ::unlink(path.c_str()) == 0;
}

std::string Resume_Read(const std::string& path) {
  if (platform::Is_Symlink(Resume_File(path))) return {};
  return platform::Cut_Utf8(Trim(platform::File_First_Line(Resume_File(path))), 255);
}

void Resume_Write(const std::string& path, const std::string& validator) {
  if (validator.empty())
    (void)Remove_Logged(Resume_File(path));
  else
    (void)Write_Logged(Resume_File(path), validator + "\n");
}

void Resume_Remove(const std::string& path) { (void)Remove_Logged(Resume_File(path)); }

// Waits while the pause flag is set; false when the stop flag ends the wait.
bool Pause_Wait(const Event_Flag& pause, const Event_Flag& stop) {
  while (pause.Is_Set() && !stop.Is_Set()) {
    QEventLoop loop;
    QObject::connect(&pause, &Event_Flag::lowered, &loop, &QEventLoop::quit);
    QObject::connect(&stop, &Event_Flag::raised, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return !stop.Is_Set();
}

// One attempt; the caller cancels the transfer and sets the stop flag afterwards.
class Attempt {
 public:
  Attempt(Download_Context& down, const std::string& url, const std::string& path)
      : down_(down),
        url_(url),
        path_(path),
        st_(down.state),
        t_(down.Transfer()),
        stop_(down.agent.download_stop),
        pause_(down.agent.download_pause) {}

  Fetch_Result Run() {
    // A link planted where the package goes must not lead the write elsewhere.
    if (!Remove_Link(path_) || !Remove_Link(Resume_File(path_)))
      return Local_Fail("cannot remove a link", EPERM);
    t_.Execute(url_, "", Http_Transfer::Want::Headers_Only);
    if (!t_.Wait_Headers(&stop_)) return Stopped();
    // Only a 200 tells the file's length; an error page's length must not be taken for it.
    if (t_.Status() != 200) return Fail(Status_Error(t_));
    auto length = Content_Length(t_);
    const std::string validator = Validator_Of(t_);
    t_.Cancel();  // the length was all this request was for
    if (!length) return Fail(kErrNoLength);
    platform::Events_Pump();

    int64_t len = 0;
    std::string resume_with;  // the validator the part on disk was fetched under
    if (File_Exists(path_)) {
      len = platform::File_Length(path_);
      resume_with = Resume_Read(path_);
      if (!resume_with.empty() && !validator.empty() && resume_with != validator) {
        // The server's file changed since the part on disk was fetched: start over.
        Log_Write("download restart = the server's file changed, " + Log_Url());
        (void)Remove_Logged(path_);
        Resume_Remove(path_);
        len = 0;
        resume_with.clear();
      } else if (len == *length) {
        Resume_Remove(path_);
        return Already_Complete(len);
      } else if (len < *length) {
        st_.bytes_done += len;
      } else {
        (void)Remove_Logged(path_);
        Resume_Remove(path_);
        len = 0;
        resume_with.clear();
      }
    }

    // The range starts one byte before the end of the local file; that byte is written
    // again in its place. If-Range makes a server whose file changed send it whole.
    std::string request;
    if (len >= 1) {
      request = "Range:bytes=" + std::to_string(len - 1) + "-";
      if (!resume_with.empty()) request += "\r\nIf-Range:" + resume_with;
    }
    t_.Execute(url_, request);
    if (!t_.Wait_Headers(&stop_)) return Stopped();
    int status = t_.Status();
    if (status != 200 && status != 206) return Fail(Status_Error(t_));
    auto body = Content_Length(t_);
    if (!body) return Fail(kErrNoLength);
    if (*body == 0) return {Fetch_Outcome::Nothing, {}};  // nothing to write, nothing to retry

    int64_t offset = 0;
    bool truncate = false;
    if (status == 206) {
      auto start = Range_Start(t_.Header("Content-Range"), *body);
      if (!start || *start > len) return Fail(kErrBadRange);  // a gap would be left
      offset = *start;
      if (len >= 1 && offset < len - 1) st_.bytes_done -= len - 1 - offset;
    } else {
      if (len >= 1) {
        // The server sent the whole file instead of the range: it replaces what is on disk.
        truncate = true;
        st_.bytes_done -= len;
      }
      // A fresh body: what a later resume must ask for.
      Resume_Write(path_, Validator_Of(t_));
    }
    return Body_Write(*body, offset, truncate);
  }

 private:
  Fetch_Result Stopped() {
    st_.stopped = true;
    return {Fetch_Outcome::Stopped, {}};
  }
  // A failure of the server or the connection: an answer that asking again soon will not
  // change, or no answer (no response, a time-out, a body cut short).
  Fetch_Result Fail(const std::string& text) {
    Fetch_Result r;
    r.status = t_.Status();
    const bool answered = t_.Headers_In() && text.rfind(kErrCutOff, 0) != 0;
    // The network layer's own words only for a failed connection: an answer speaks for itself.
    if (!answered) r.transport = t_.Error_Text();
    r.outcome = answered ? Fetch_Outcome::Server_Error : Fetch_Outcome::Connection_Error;
    r.detail = text;
    return r;
  }
  // The file cannot be written here (full disk, no right, a name too long, a link in the
  // way): retrying against the server cannot help, so the batch goes on with the next
  // package. The reason goes to the log, since nothing else shows it.
  Fetch_Result Local_Fail(const std::string& what, int error) {
    std::string why = what + " " + path_ + ": " + platform::Error_Text(error);
    Log_Write("download error = " + why);
    return {Fetch_Outcome::Local_Error, why};
  }
  std::string Log_Url() const { return platform::Cut_Utf8(url_, 255); }

  Fetch_Result Already_Complete(int64_t len) {
    st_.bytes_done += len;
    Progress_Update(down_);
    down_.shell.Tray_Tip_Msg(msg::desc66, std::to_string(down_.agent.percent) + "%");
    platform::Events_Pump();
    if (platform::Events_Wait_Signal(&stop_, &Event_Flag::raised, kCompletePauseMs)) Stopped();
    return {Fetch_Outcome::Complete, {}};
  }

  Fetch_Result Body_Write(int64_t length, int64_t offset, bool truncate) {
    const int fd = platform::File_Open_No_Follow(path_);
    if (fd < 0) return Local_Fail("cannot write", errno);
    QFile file;
    if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
      ::close(fd);
      return Local_Fail("cannot write", EIO);
    }
    if ((truncate && !file.resize(0)) || !file.seek(offset))
      return Local_Fail("cannot write", errno ? errno : EIO);

    // The counter moves by 1024 per piece of a body of at least 1024 bytes, else by the
    // body's length: a last short piece counts whole, so the count may run ahead of the
    // file by less than a piece.
    const int64_t step = length >= Http_Transfer::kChunkSize ? Http_Transfer::kChunkSize : length;
    char piece[Http_Transfer::kChunkSize];
    int64_t written = 0;
    QElapsedTimer shown;  // invalid until the window first shows this body's progress
    bool fresh = false;   // counters moved since the window last showed them
    bool write_failed = false;
    int write_error = 0;
    while (!stop_.Is_Set()) {
      if (pause_.Is_Set()) {
        file.flush();
        Progress_Update(down_);
        fresh = false;
        t_.Hold(true);
        bool go_on = Pause_Wait(pause_, stop_);
        t_.Hold(false);
        if (!go_on) break;
        continue;
      }
      // Whole pieces only, except the last one of the body.
      if (!t_.Wait_Data(Http_Transfer::kChunkSize, &stop_)) break;
      while (
          !stop_.Is_Set() && !pause_.Is_Set() &&
          (t_.Bytes_Available() >= Http_Transfer::kChunkSize || (t_.Ended() && t_.Bytes_Available() > 0))) {
        qint64 got = t_.Read(piece, Http_Transfer::kChunkSize);
        errno = 0;
        if (file.write(piece, got) != got) {
          write_error = errno ? errno : EIO;
          write_failed = true;
          break;
        }
        written += got;
        st_.bytes_done += step;
        fresh = true;
        if (!shown.isValid() || shown.elapsed() >= kDisplayIntervalMs ||
            (st_.total_size > 0 && st_.bytes_done >= st_.total_size)) {
          Progress_Update(down_);
          shown.start();
          fresh = false;
        }
      }
      if (write_failed || (t_.Ended() && t_.Bytes_Available() == 0)) break;
    }
    if (fresh) Progress_Update(down_);
    errno = 0;
    bool flushed = file.flush();
    if (!flushed && !write_error) write_error = errno ? errno : EIO;
    if (write_failed || !flushed) return Local_Fail("cannot write", write_error);
    file.close();

    if (stop_.Is_Set()) return Stopped();
    if (!t_.Body_Complete() || written != length) {
      std::string why = t_.Error_Text();
      return Fail(why.empty() ? std::string(kErrCutOff) : std::string(kErrCutOff) + " (" + why + ")");
    }
    Resume_Remove(path_);
    return {Fetch_Outcome::Complete, {}};
  }

  Download_Context& down_;
  const std::string& url_;
  const std::string& path_;
  Download_State& st_;
  Http_Transfer& t_;
  Event_Flag& stop_;
  Event_Flag& pause_;
};

// The server stayed unreachable: tell the user, remove the icon, end the agent.
void Give_Up(Download_Context& down) {
  Progress_View& view = down.View();
  if (view.Is_Visible()) {
    Log_Write("download error = " + Msg_Text(msg::desc61));
    view.Message_Box(Msg_Text(msg::desc60) + "\r\n\r\n" + Msg_Text(msg::desc61), view.Caption());
  }
  down.shell.Tray_Remove();
  view.Close();
  down.state.stopped = down.state.gave_up = true;
  down.shell.Agent_End();
}

// True when the server answers again; false after the give-up or an outside stop.
bool Server_Wait(Download_Context& down) {
  Download_State& st = down.state;
  Event_Flag& stop = down.agent.download_stop;
  for (int pass = 1;; ++pass) {
    platform::Events_Pump();
    if (pass >= st.give_up_pass) {
      Give_Up(down);
      return false;
    }
    // Any raise of the stop flag during the pause comes from outside: our own fetches
    // have all ended.
    if (platform::Events_Wait_Signal(&stop, &Event_Flag::raised, 10 + st.probe_pause_ms)) {
      st.stopped = true;
      return false;
    }
    if (Net_Check(down.agent, down.Probe()).stopped) {
      st.stopped = true;
      return false;
    }
    if (down.agent.internet) return true;
  }
}

}  // namespace

void Progress_Update(Download_Context& down) {
  const Download_State& st = down.state;
  Progress_View& view = down.View();
  const int percent = Percent_Of(st.bytes_done, st.total_size);
  down.agent.percent = percent;
  view.Percent_Set(std::to_string(percent) + " %");
  const int64_t shown = st.total_size > 0 && st.bytes_done >= st.total_size
                            ? st.total_size
                            : std::max<int64_t>(st.bytes_done, 0);
  view.Down_Size_Set(Size_Text(static_cast<double>(shown)) + " / " +
                     Size_Text(static_cast<double>(st.total_size)));
  view.Progress_Set(shown, st.total_size);
}

Fetch_Result Http_Get_File(Download_Context& down, const std::string& url, const std::string& path) {
  ++down.state.attempts;
  Fetch_Result result = Attempt(down, url, path).Run();
  down.Transfer().Cancel();
  platform::Events_Pump();
  down.agent.download_stop.Set();
  return result;
}

namespace {

// One line of the log for a failed attempt: its number, the cause and the address.
std::string Attempt_Line(int attempt, const Fetch_Result& r, const std::string& url) {
  std::string line = "download attempt " + std::to_string(attempt) + " = " + r.detail;
  if (r.status != 0) line += ", status " + std::to_string(r.status);
  if (!r.transport.empty() && r.detail.find(r.transport) == std::string::npos) line += ", " + r.transport;
  return line + ", " + platform::Cut_Utf8(url, 255);
}

// The pause before asking again after an answer; false when the stop flag ends it.
bool Answer_Pause(Download_Context& down, int ms) {
  if (platform::Events_Wait_Signal(&down.agent.download_stop, &Event_Flag::raised, ms)) {
    down.state.stopped = true;
    return false;
  }
  return true;
}

}  // namespace

Fetch_Result File_Downloading(Download_Context& down, const std::string& url, const std::string& path) {
  Download_State& st = down.state;
  (void)Setting_Write(setting::userinfo_current, "downloading");
  st.total_size = Whole(Setting_Read(setting::userinfo_totalsize)).value_or(0);
  st.attempts = 0;
  st.last_failure.clear();
  st.stopped = st.gave_up = false;
  size_t answers = 0;  // failed answers so far
  int stalled = 0;     // attempts in a row that brought nothing
  Fetch_Result result;
  while (true) {
    const int64_t counted_before = st.bytes_done;
    const int64_t on_disk_before = platform::File_Length(path);
    down.agent.download_stop.Clear();
    result = Http_Get_File(down, url, path);
    const bool retry_kind =
        result.outcome == Fetch_Outcome::Server_Error || result.outcome == Fetch_Outcome::Connection_Error;
    if (st.stopped || !retry_kind) break;
    st.last_failure = result.detail;
    Log_Write(Attempt_Line(st.attempts, result, url));
    stalled = platform::File_Length(path) > on_disk_before ? 0 : stalled + 1;
    if (st.attempts >= st.attempt_limit) break;
    if (result.outcome == Fetch_Outcome::Server_Error) {
      if (answers >= st.answer_pauses_ms.size()) break;
      if (!Answer_Pause(down, st.answer_pauses_ms[answers++])) {
        result.outcome = Fetch_Outcome::Stopped;
        break;
      }
    } else {
      if (stalled >= st.stall_limit) break;
      if (!Server_Wait(down)) {
        result.outcome = Fetch_Outcome::Stopped;
        break;
      }
    }
    // The next attempt counts what is on disk again.
    st.bytes_done = counted_before;
  }
  // A reply that ended before its first byte leaves nothing worth keeping.
  if (!result.Complete() && !st.gave_up && File_Exists(path) && platform::File_Length(path) == 0 &&
      !platform::Is_Symlink(path)) {
    (void)Remove_Logged(path);
    (void)Remove_Logged(Resume_File(path));
  }
  return result;
}

}  // namespace quelta
