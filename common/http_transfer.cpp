/*
 * Http_Transfer drives one QNetworkReply at a time. Execute resets the per-request state and
 * starts a GET, and the reply's signals then fill in the status and headers, wake readers and
 * track bytes, while On_Finished records any error and emits finished. A single-shot idle timer is
 * restarted on each sign of life and stopped while held, and it aborts a silent reply so that
 * reply also ends through On_Finished. Drop_Reply detaches the current reply and folds its byte
 * count into progress_, so Received_Total keeps counting across requests.
 */
#include "common/http_transfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <algorithm>

#include "common/settings.h"
#include "platform/text.h"
#include "platform/trust_store.h"

namespace quelta {

QUrl Web_Url(const std::string& url) {
  QUrl address(QString::fromStdString(url), QUrl::TolerantMode);
  QString scheme = address.scheme().toLower();
  // A failed parse, a missing host, or any scheme other than http or https (file, ftp) gives an
  // empty QUrl, which Execute checks with isEmpty.
  if (!address.isValid() || address.host().isEmpty() || (scheme != "http" && scheme != "https")) return {};
  return address;
}

QNetworkRequest Web_Request(const QUrl& address) {
  platform::Trust_Store_Load();
  QNetworkRequest request(address);
  request.setRawHeader("Accept-Encoding", "identity");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  return request;
}

Http_Transfer::Http_Transfer(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {
  manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  idle_.setSingleShot(true);
  idle_.setInterval(kIdleLimitMs);
  connect(&idle_, &QTimer::timeout, this, &Http_Transfer::On_Idle);
}

Http_Transfer::~Http_Transfer() { Drop_Reply(); }

void Http_Transfer::Execute(const std::string& url, const std::string& extra_header, Want want) {
  Drop_Reply();
  // Adds the previous request's count before progress_ and taken_ are reset; Drop_Reply has just
  // folded that count into progress_, so it is counted once.
  received_before_ += Body_Received();
  progress_ = taken_ = 0;
  extra_header_ = extra_header;
  started_ = true;
  headers_in_ = ended_ = timed_out_ = held_ = false;
  status_ = 0;
  reason_.clear();
  headers_.clear();
  error_code_ = 0;
  error_text_.clear();

  QUrl address = Web_Url(url);
  // No reply is created: Execute returns with Ended true and the error set, and no reply signal
  // follows.
  if (address.isEmpty()) {
    ended_ = true;
    error_code_ = QNetworkReply::ProtocolUnknownError;
    error_text_ = "Not an http or https address: " + url.substr(0, 200);
    return;
  }
  QNetworkRequest request = Web_Request(address);
  // The same HTTP/1.1 framing on http and https.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  // Each request stands alone (probe, version file, length, body); no idle connection is
  // kept open to the server between them.
  request.setRawHeader("Connection", "close");
  // One header per line: a resume sends its range and the version it was fetched under.
  for (std::string line : Split(extra_header, '\n')) {
    // Dropping a trailing CR lets CR LF separated lines work too. A line without ':' becomes a
    // name with an empty value, and a blank or nameless line is skipped; e.g. "Range:
    // bytes=999-\r" sets Range to "bytes=999-".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    std::string name = Trim(line.substr(0, colon));
    std::string value = colon == std::string::npos ? "" : Trim(line.substr(colon + 1));
    if (!name.empty())
      request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }

  reply_ = manager_->get(request);
  reply_->setReadBufferSize(want == Want::Body ? kReadBufferSize : kHeadersOnlyBufferSize);
  connect(reply_, &QNetworkReply::metaDataChanged, this, &Http_Transfer::On_Meta_Data);
  connect(reply_, &QNetworkReply::readyRead, this, &Http_Transfer::On_Ready_Read);
  connect(reply_, &QNetworkReply::downloadProgress, this,
          [this](qint64 received, qint64) { On_Progress(received); });
  connect(reply_, &QNetworkReply::finished, this, &Http_Transfer::On_Finished);
  idle_.start();
}

bool Http_Transfer::Still_Executing() const { return started_ && !headers_in_ && !ended_; }

std::string Http_Transfer::Header_Text() const {
  if (!headers_in_) return {};
  std::string text = "HTTP/1.1 " + std::to_string(status_) + " " + reason_;
  for (const auto& [name, value] : headers_) text += "\r\n" + name.toStdString() + ": " + value.toStdString();
  return text;
}

bool Http_Transfer::Has_Header(const std::string& name) const {
  QByteArray want = QByteArray::fromStdString(name).toLower();
  return std::any_of(headers_.begin(), headers_.end(),
                     [&](const auto& h) { return h.first.toLower() == want; });
}

std::string Http_Transfer::Header(const std::string& name) const {
  QByteArray want = QByteArray::fromStdString(name).toLower();
  std::string value;
  for (const auto& [n, v] : headers_) {
    if (n.toLower() != want) continue;
    // Repeated headers are joined with ", " in arrival order, and the loop stops once the joined
    // text passes the limit, before the final cut.
    if (!value.empty()) value += ", ";
    value += v.toStdString();
    if (value.size() > kHeaderValueLimit) break;
  }
  // A header value comes from the server; no use of ours needs more than this.
  return platform::Cut_Utf8(value, kHeaderValueLimit);
}

qint64 Http_Transfer::Bytes_Available() const { return reply_ ? reply_->bytesAvailable() : 0; }

QByteArray Http_Transfer::Get_Chunk(qint64 max) {
  QByteArray chunk(static_cast<qsizetype>(std::max<qint64>(0, std::min(max, Bytes_Available()))), '\0');
  chunk.resize(static_cast<qsizetype>(Read(chunk.data(), chunk.size())));
  return chunk;
}

qint64 Http_Transfer::Read(char* buffer, qint64 max) {
  if (!reply_ || max <= 0) return 0;
  qint64 got = reply_->read(buffer, max);
  if (got <= 0) return 0;
  taken_ += got;
  return got;
}

bool Http_Transfer::Body_Complete() const {
  if (!ended_ || error_code_ != 0 || !headers_in_) return false;
  // Without Content-Length, any error-free end counts as whole. With one, an unparsable value or a
  // count that differs (e.g. 999 of 1000 bytes) is not whole.
  if (!Has_Header("Content-Length")) return true;
  bool ok = false;
  qint64 length = QByteArray::fromStdString(Header("Content-Length")).trimmed().toLongLong(&ok);
  return ok && Body_Received() == length;
}

// Takes the larger of the reply's reported progress and the bytes taken plus those still unread;
// once the reply is dropped, only progress_ and taken_ are left.
qint64 Http_Transfer::Body_Received() const { return std::max(progress_, taken_ + Bytes_Available()); }

void Http_Transfer::Cancel() {
  // Only a request still running becomes cancelled and emits finished. Cancelling an ended or
  // never-started transfer just drops the reply and keeps its earlier result.
  bool running = started_ && !ended_;
  Drop_Reply();
  if (!running) return;
  ended_ = true;
  error_code_ = QNetworkReply::OperationCanceledError;
  error_text_ = "Operation canceled";
  emit finished();
}

void Http_Transfer::Hold(bool on) {
  held_ = on;
  if (on)
    idle_.stop();
  else if (started_ && !ended_)
    idle_.start();
}

void Http_Transfer::Drop_Reply() {
  idle_.stop();
  if (!reply_) return;
  progress_ = Body_Received();
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  // reply_ is cleared and the reply disconnected first, so abort cannot reach On_Finished for a
  // reply that is no longer current; deleteLater defers deletion because this may run inside one
  // of the reply's own signals.
  reply->disconnect(this);
  if (!reply->isFinished()) reply->abort();
  reply->deleteLater();
}

void Http_Transfer::On_Meta_Data() {
  if (!reply_ || headers_in_) return;
  QVariant code = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Headers count as in only once an HTTP status is known, so an earlier metaDataChanged without
  // one is ignored.
  if (!code.isValid()) return;
  status_ = code.toInt();
  reason_ = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray().toStdString();
  headers_ = reply_->rawHeaderPairs();
  headers_in_ = true;
  if (!held_) idle_.start();
  emit headers_in();
}

void Http_Transfer::On_Ready_Read() {
  if (!held_) idle_.start();
  emit data_available();
}

void Http_Transfer::On_Progress(qint64 received) {
  progress_ = std::max(progress_, received);
  if (!held_ && !ended_) idle_.start();
}

void Http_Transfer::On_Finished() {
  if (!reply_) return;
  QNetworkReply* reply = reply_;
  On_Meta_Data();  // a reply may end before its headers were announced
  // A headers_in handler may have cancelled this request or started another one: either
  // way this reply is no longer ours to end.
  if (reply_ != reply) return;
  idle_.stop();
  ended_ = true;
  // A time-out takes precedence over the reply's own error, which the abort in On_Idle sets to the
  // cancel error.
  if (timed_out_) {
    error_code_ = QNetworkReply::TimeoutError;
    int ms = idle_.interval();
    // For example, 30000 ms is written as "30 s" and 1500 ms as "1500 ms".
    error_text_ = "No data from the server for " +
                  (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
  } else if (reply->error() != QNetworkReply::NoError) {
    error_code_ = reply->error();
    error_text_ = reply->errorString().toStdString();
  }
  emit finished();
}

void Http_Transfer::On_Idle() {
  if (!reply_ || ended_ || held_) return;
  timed_out_ = true;
  reply_->abort();  // finishes the reply, which ends the request through On_Finished
}

}  // namespace quelta
