#include "common/site.h"

#include "common/http_transfer.h"
#include "common/server_paths.h"
#include "common/settings.h"
#include "common/signed_reply.h"
#include "platform/events.h"
#include "platform/profile.h"

namespace quelta {
namespace {

// Content-Length as a whole number; -1 when missing or not a number.
qint64 Content_Length(const Http_Transfer& transfer) {
  if (!transfer.Has_Header("Content-Length")) return -1;
  bool ok = false;
  qint64 n = QByteArray::fromStdString(transfer.Header("Content-Length")).trimmed().toLongLong(&ok);
  return ok && n >= 0 ? n : -1;
}

// A version file is a line; a body larger than this is no version file.
constexpr qint64 kVersionFileLimit = 64 * 1024;

}  // namespace

void Site_Load(const Program_Context& ctx) {
  std::string line = Trim(platform::File_First_Line(ctx.install_folder + kServerFileName));
  if (line.empty()) return;
  (void)Setting_Write(ctx, setting::userinfo_sitename, line);
}

Url_Fetch_Job::Url_Fetch_Job(const Program_Context& ctx, std::string url, Http_Transfer& transfer,
                             Fetch_Mode mode, QObject* parent)
    : QObject(parent), ctx_(ctx), url_(std::move(url)), transfer_(transfer), mode_(mode) {}

void Url_Fetch_Job::Start() {
  if (state_ != State::Idle) return;
  state_ = State::Headers;
  if (stop_) {
    stop_->Clear();
    connect(stop_, &platform::Event_Flag::raised, this, &Url_Fetch_Job::Cancel);
  }
  if (cancelled_) {
    result_.stopped = true;
    return Finish();
  }
  // A probe only wants the status; the version file wants its body.
  transfer_.Execute(
      url_, "",
      mode_ == Fetch_Mode::Save_Version ? Http_Transfer::Want::Body : Http_Transfer::Want::Headers_Only);
  connect(&transfer_, &Http_Transfer::headers_in, this, &Url_Fetch_Job::Answered);
  connect(&transfer_, &Http_Transfer::finished, this, &Url_Fetch_Job::Answered);
  // A request refused before it went out has ended already and says nothing more.
  if (transfer_.Ended()) QMetaObject::invokeMethod(this, &Url_Fetch_Job::Answered, Qt::QueuedConnection);
}

void Url_Fetch_Job::Cancel() {
  cancelled_ = true;
  if (state_ == State::Headers) {
    result_.stopped = true;
    Finish();
  } else if (state_ == State::Body) {
    result_.stopped = true;
    Body_End();
  }
}

void Url_Fetch_Job::Answered() {
  if (state_ != State::Headers || (!transfer_.Headers_In() && !transfer_.Ended())) return;
  disconnect(&transfer_, nullptr, this, nullptr);
  if (transfer_.Status() == 200) {
    result_.ok = true;
    if (mode_ == Fetch_Mode::Save_Version && Content_Length(transfer_) > 0 && transfer_.Error_Code() == 0) {
      path_ = ctx_.work_folder + kVersionFileName;
      file_.setFileName(QString::fromStdString(path_));
      state_ = State::Body;
      if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) return Body_End();
      connect(&transfer_, &Http_Transfer::data_available, this, &Url_Fetch_Job::Body_Read);
      connect(&transfer_, &Http_Transfer::finished, this, &Url_Fetch_Job::Body_Read);
      return Body_Read();
    }
  }
  Finish();
}

// Streams the body into the file as it arrives.
void Url_Fetch_Job::Body_Read() {
  if (state_ != State::Body) return;
  char piece[Http_Transfer::kChunkSize];
  qint64 got;
  while ((got = transfer_.Read(piece, sizeof piece)) > 0) file_.write(piece, got);
  if (file_.size() > kVersionFileLimit || (transfer_.Ended() && transfer_.Bytes_Available() == 0)) Body_End();
}

void Url_Fetch_Job::Body_End() {
  if (state_ != State::Body) return;
  const bool opened = file_.isOpen();
  const bool too_large = file_.size() > kVersionFileLimit;
  file_.close();
  // A cut-off version file could read as another version; keep only a whole one.
  if (opened && (result_.stopped || too_large || !transfer_.Body_Complete()))
    (void)Remove_Logged(ctx_, path_);
  // An unsigned version file where one must be signed is no version file.
  Reply_File_Trusted(ctx_, url_, path_, transfer_.Header(kSignatureHeader));
  Finish();
}

void Url_Fetch_Job::Finish() {
  state_ = State::Done;
  disconnect(&transfer_, nullptr, this, nullptr);
  if (stop_) disconnect(stop_, nullptr, this, nullptr);
  transfer_.Cancel();
  if (stop_) stop_->Set();  // the fetch's end mark
  QMetaObject::invokeMethod(
      this, [this, result = result_] { emit finished(result); }, Qt::QueuedConnection);
}

}  // namespace quelta
