#include "download/file_fetch.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "common/activity_log.h"
#include "shell/agent_shell.h"
#include "shell/agent_state.h"
#include "common/http_transfer.h"
#include "common/messages.h"
#include "common/settings.h"
#include "common/size_text.h"
#include "download/http_reply.h"
#include "platform/profile.h"
#include "platform/safe_files.h"
#include "platform/text.h"
#include "common/program_context.h"

namespace quelta {
namespace {

// The window shows the counters at most this often while bytes flow; the counters
// themselves move with every piece.
constexpr qint64 kDisplayIntervalMs = 100;
// A complete file on disk is announced for this long before the next one starts.
constexpr int kCompletePauseMs = 1000;
// Body bytes are taken from the transfer and written this many at a time.
constexpr qint64 kBlockSize = 64 * 1024;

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

// Removes a symbolic link at path (logged); false when one is there and stays.
bool Remove_Link(const Program_Context& ctx, const std::string& path) {
  if (!platform::Is_Symlink(path)) return true;
  Log_Write(ctx, "download error = symbolic link removed: " + platform::Cut_Utf8(path, 255));
  return ::unlink(path.c_str()) == 0;
}

std::string Resume_Read(const std::string& path) {
  if (platform::Is_Symlink(Resume_File(path))) return {};
  return platform::Cut_Utf8(Trim(platform::File_First_Line(Resume_File(path))), 255);
}

void Resume_Write(const Program_Context& ctx, const std::string& path, const std::string& validator) {
  if (validator.empty())
    (void)Remove_Logged(ctx, Resume_File(path));
  else
    (void)Write_Logged(ctx, Resume_File(path), validator + "\n");
}

void Resume_Remove(const Program_Context& ctx, const std::string& path) {
  (void)Remove_Logged(ctx, Resume_File(path));
}

}  // namespace

std::string Resume_File(const std::string& path) { return path + ".resume"; }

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

File_Fetch::File_Fetch(Download_Context& down, std::string url, std::string path, QObject* parent)
    : QObject(parent), down_(down), url_(std::move(url)), path_(std::move(path)) {
  complete_pause_.setSingleShot(true);
  connect(&complete_pause_, &QTimer::timeout, this, [this] { Finish({Fetch_Outcome::Complete, {}}); });
}

// The transfer and the flags belong to the context, which may be gone by now: only this
// object's own connections end with it.
File_Fetch::~File_Fetch() = default;

void File_Fetch::Start() {
  if (state_ != State::Idle) return;
  state_ = State::Length;
  ++down_.state.attempts;
  const platform::Event_Flag& stop = down_.agent.download_stop;
  const platform::Event_Flag& pause = down_.agent.download_pause;
  connect(&stop, &platform::Event_Flag::raised, this, &File_Fetch::Stop_Raised);
  connect(&pause, &platform::Event_Flag::raised, this, &File_Fetch::Pause_Enter);
  connect(&pause, &platform::Event_Flag::lowered, this, &File_Fetch::Pause_Leave);
  // A link planted where the package goes must not lead the write elsewhere.
  if (!Remove_Link(down_.program, path_) || !Remove_Link(down_.program, Resume_File(path_)))
    return Finish(Local_Fail("cannot remove a link", EPERM));
  if (cancelled_ || stop.Is_Set()) return Finish(Stopped());
  Request({}, true, &File_Fetch::Length_Known);
}

void File_Fetch::Cancel() {
  cancelled_ = true;
  Stop_Raised();
}

void File_Fetch::Stop_Raised() {
  switch (state_) {
    case State::Length:
    case State::Body_Headers: return Finish(Stopped());
    case State::Body: return Body_End();
    case State::Complete_Pause:
      // The file is whole all the same.
      Stopped();
      return Finish({Fetch_Outcome::Complete, {}});
    default: return;  // not started, ending or ended
  }
}

void File_Fetch::Request(const std::string& header, bool headers_only, void (File_Fetch::*answered)()) {
  Http_Transfer& t = down_.Transfer();
  t.Execute(url_, header, headers_only ? Http_Transfer::Want::Headers_Only : Http_Transfer::Want::Body);
  connect(&t, &Http_Transfer::headers_in, this, answered);
  connect(&t, &Http_Transfer::finished, this, answered);
  // A request refused before it went out has ended already and says nothing more.
  if (t.Ended()) QMetaObject::invokeMethod(this, answered, Qt::QueuedConnection);
}

// True once the headers are in or the request has ended; the transfer's signals then stop
// coming here.
bool File_Fetch::Answer_In() {
  Http_Transfer& t = down_.Transfer();
  if (!t.Headers_In() && !t.Ended()) return false;
  disconnect(&t, nullptr, this, nullptr);
  return true;
}

void File_Fetch::Length_Known() {
  if (state_ != State::Length || !Answer_In()) return;
  Http_Transfer& t = down_.Transfer();
  Download_State& st = down_.state;
  // Only a 200 tells the file's length; an error page's length must not be taken for it.
  if (t.Status() != 200) return Finish(Fail(Status_Error(t)));
  auto length = Content_Length(t);
  const std::string validator = Validator_Of(t);
  t.Cancel();  // the length was all this request was for
  if (!length) return Finish(Fail(kErrNoLength));

  int64_t len = 0;
  std::string resume_with;  // the validator the part on disk was fetched under
  if (File_Exists(path_)) {
    len = platform::File_Length(path_);
    resume_with = Resume_Read(path_);
    if (!resume_with.empty() && !validator.empty() && resume_with != validator) {
      // The server's file changed since the part on disk was fetched: start over.
      Log_Write(down_.program,
                "download restart = the server's file changed, " + platform::Cut_Utf8(url_, 255));
      (void)Remove_Logged(down_.program, path_);
      Resume_Remove(down_.program, path_);
      len = 0;
      resume_with.clear();
    } else if (len == *length) {
      Resume_Remove(down_.program, path_);
      return Already_Complete(len);
    } else if (len < *length) {
      st.bytes_done += len;
    } else {
      (void)Remove_Logged(down_.program, path_);
      Resume_Remove(down_.program, path_);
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
  on_disk_ = len;
  state_ = State::Body_Headers;
  Request(request, false, &File_Fetch::Body_Known);
}

void File_Fetch::Body_Known() {
  if (state_ != State::Body_Headers || !Answer_In()) return;
  Http_Transfer& t = down_.Transfer();
  Download_State& st = down_.state;
  const int64_t len = on_disk_;
  const int status = t.Status();
  if (status != 200 && status != 206) return Finish(Fail(Status_Error(t)));
  auto body = Content_Length(t);
  if (!body) return Finish(Fail(kErrNoLength));
  if (*body == 0) return Finish({Fetch_Outcome::Nothing, {}});  // nothing to write, nothing to retry

  int64_t offset = 0;
  bool truncate = false;
  if (status == 206) {
    auto start = Range_Start(t.Header("Content-Range"), *body);
    if (!start || *start > len) return Finish(Fail(kErrBadRange));  // a gap would be left
    offset = *start;
    if (len >= 1 && offset < len - 1) st.bytes_done -= len - 1 - offset;
  } else {
    if (len >= 1) {
      // The server sent the whole file instead of the range: it replaces what is on disk.
      truncate = true;
      st.bytes_done -= len;
    }
    // A fresh body: what a later resume must ask for.
    Resume_Write(down_.program, path_, Validator_Of(t));
  }

  const int fd = platform::File_Open_No_Follow(path_);
  if (fd < 0) return Finish(Local_Fail("cannot write", errno));
  if (!file_.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return Finish(Local_Fail("cannot write", EIO));
  }
  if ((truncate && !file_.resize(0)) || !file_.seek(offset))
    return Finish(Local_Fail("cannot write", errno ? errno : EIO));

  // The counter moves by 1024 per piece of a body of at least 1024 bytes, else by the
  // body's length: a last short piece counts whole, so the count may run ahead of the
  // file by less than a piece.
  length_ = *body;
  step_ = *body >= Http_Transfer::kChunkSize ? Http_Transfer::kChunkSize : *body;
  state_ = State::Body;
  connect(&t, &Http_Transfer::data_available, this, &File_Fetch::Body_Read);
  connect(&t, &Http_Transfer::finished, this, &File_Fetch::Body_Read);
  if (down_.agent.download_pause.Is_Set())
    Pause_Enter();
  else
    Body_Read();
}

void File_Fetch::Body_Read() {
  if (state_ != State::Body || held_) return;
  Http_Transfer& t = down_.Transfer();
  Download_State& st = down_.state;
  const platform::Event_Flag& pause = down_.agent.download_pause;
  constexpr qint64 kPiece = Http_Transfer::kChunkSize;
  char block[kBlockSize];
  while (!pause.Is_Set()) {
    // Whole pieces only, except the last one of the body; taken a block at a time, but the
    // first piece alone, so that the window shows it at once.
    qint64 want = std::min(shown_.isValid() ? kBlockSize : kPiece, t.Bytes_Available());
    if (!t.Ended()) want -= want % kPiece;
    if (want <= 0) break;
    const qint64 got = t.Read(block, want);
    errno = 0;
    if (file_.write(block, got) != got) {
      write_error_ = errno ? errno : EIO;
      return Body_End();
    }
    written_ += got;
    st.bytes_done += step_ * ((got + kPiece - 1) / kPiece);
    fresh_ = true;
    if (!shown_.isValid() || shown_.elapsed() >= kDisplayIntervalMs ||
        (st.total_size > 0 && st.bytes_done >= st.total_size)) {
      shown_.start();
      Shown();
      // What the window ran may have stopped or paused the attempt.
      if (state_ != State::Body) return;
    }
  }
  if (t.Ended() && t.Bytes_Available() == 0) Body_End();
}

void File_Fetch::Pause_Enter() {
  if (state_ != State::Body || held_) return;
  held_ = true;
  file_.flush();
  down_.Transfer().Hold(true);
  Shown();
}

void File_Fetch::Pause_Leave() {
  if (state_ != State::Body || !held_) return;
  held_ = false;
  down_.Transfer().Hold(false);
  // From the event loop: the flag may be lowered by what this attempt itself called.
  QMetaObject::invokeMethod(this, &File_Fetch::Body_Read, Qt::QueuedConnection);
}

void File_Fetch::Body_End() {
  if (state_ != State::Body) return;
  state_ = State::Body_End;
  Http_Transfer& t = down_.Transfer();
  if (fresh_) Shown();
  errno = 0;
  const bool flushed = file_.flush();
  if (!flushed && !write_error_) write_error_ = errno ? errno : EIO;
  if (write_error_) return Finish(Local_Fail("cannot write", write_error_));
  file_.close();

  if (cancelled_ || down_.agent.download_stop.Is_Set()) return Finish(Stopped());
  if (!t.Body_Complete() || written_ != length_) {
    std::string why = t.Error_Text();
    return Finish(Fail(why.empty() ? std::string(kErrCutOff) : std::string(kErrCutOff) + " (" + why + ")"));
  }
  Resume_Remove(down_.program, path_);
  Finish({Fetch_Outcome::Complete, {}});
}

void File_Fetch::Already_Complete(int64_t len) {
  state_ = State::Complete_Pause;
  down_.state.bytes_done += len;
  Shown();
  if (state_ != State::Complete_Pause) return;
  down_.shell.Tray_Tip_Msg(msg::desc66, std::to_string(down_.agent.percent) + "%");
  complete_pause_.start(kCompletePauseMs);
}

void File_Fetch::Shown() {
  fresh_ = false;
  Progress_Update(down_);
  emit progressed();
}

Fetch_Result File_Fetch::Stopped() {
  down_.state.stopped = true;
  return {Fetch_Outcome::Stopped, {}};
}

// A failure of the server or the connection: an answer that asking again soon will not
// change, or no answer (no response, a time-out, a body cut short).
Fetch_Result File_Fetch::Fail(const std::string& text) const {
  const Http_Transfer& t = down_.Transfer();
  Fetch_Result r;
  r.status = t.Status();
  const bool answered = t.Headers_In() && text.rfind(kErrCutOff, 0) != 0;
  // The network layer's own words only for a failed connection: an answer speaks for itself.
  if (!answered) r.transport = t.Error_Text();
  r.outcome = answered ? Fetch_Outcome::Server_Error : Fetch_Outcome::Connection_Error;
  r.detail = text;
  return r;
}

// The file cannot be written here (full disk, no right, a name too long, a link in the
// way): retrying against the server cannot help, so the batch goes on with the next
// package. The reason goes to the log, since nothing else shows it.
Fetch_Result File_Fetch::Local_Fail(const std::string& what, int error) const {
  std::string why = what + " " + path_ + ": " + platform::Error_Text(error);
  Log_Write(down_.program, "download error = " + why);
  return {Fetch_Outcome::Local_Error, why};
}

void File_Fetch::Finish(Fetch_Result result) {
  if (state_ == State::Done) return;
  state_ = State::Done;
  complete_pause_.stop();
  held_ = false;
  if (file_.isOpen()) file_.close();
  Http_Transfer& t = down_.Transfer();
  platform::Event_Flag& stop = down_.agent.download_stop;
  disconnect(&t, nullptr, this, nullptr);
  disconnect(&stop, nullptr, this, nullptr);
  disconnect(&down_.agent.download_pause, nullptr, this, nullptr);
  t.Cancel();
  stop.Set();  // the attempt's end mark
  QMetaObject::invokeMethod(
      this, [this, result] { emit finished(result); }, Qt::QueuedConnection);
}

}  // namespace quelta
