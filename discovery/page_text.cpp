#include "discovery/page_text.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTextDocument>
#include <QUrl>

#include "common/http_transfer.h"
#include "common/signed_reply.h"

namespace quelta {
namespace {

// The charset parameter of a content type, without quotes; empty when there is none.
QByteArray Charset_Of(const QByteArray& content_type) {
  for (QByteArray param : content_type.split(';')) {
    param = param.trimmed();
    if (!param.toLower().startsWith("charset=")) continue;
    QByteArray name = param.mid(8).trimmed();
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
      name = name.mid(1, name.size() - 2);
    return name;
  }
  return {};
}

bool Is_Html(const QByteArray& content_type, const QString& text) {
  QByteArray mime = content_type.split(';').front().trimmed().toLower();
  if (mime.isEmpty()) return Qt::mightBeRichText(text);
  return mime == "text/html" || mime == "application/xhtml+xml";
}

QString Decode(const QByteArray& body, const QByteArray& charset, bool html_hint) {
  if (!charset.isEmpty()) {
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid()) return decoder.decode(body);
  }
  if (html_hint) {
    QStringDecoder decoder = QStringDecoder::decoderForHtml(body);
    if (decoder.isValid()) return decoder.decode(body);
  }
  QStringDecoder utf8(QStringDecoder::Utf8);
  return utf8.decode(body);
}

}  // namespace

std::string Page_Visible_Text(const std::string& body, const std::string& content_type) {
  QByteArray raw = QByteArray::fromStdString(body);
  QByteArray type = QByteArray::fromStdString(content_type);
  QByteArray mime = type.split(';').front().trimmed();
  // Without a content type the page's look decides; a meta charset only counts for HTML.
  bool html_hint = mime.isEmpty() || Is_Html(type, {});
  QString text = Decode(raw, Charset_Of(type), html_hint);
  if (Is_Html(type, text)) {
    QTextDocument document;
    document.setHtml(text);
    text = document.toPlainText();  // block and line breaks become "\n"
  } else {
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
  }
  // A page shows no blank lines or blanks after its last text.
  qsizetype end = text.size();
  while (end > 0 && text[end - 1].isSpace()) --end;
  text.truncate(end);
  text.replace('\n', "\r\n");
  return text.toStdString();
}

Page_Text_Job::Page_Text_Job(const Program_Context& ctx, const std::string& url, int timeout_ms,
                             Page_Kind kind, QObject* parent)
    : QObject(parent), ctx_(ctx), url_(url), timeout_ms_(timeout_ms), kind_(kind) {
  const QUrl address = Web_Url(url);
  if (address.isEmpty()) {
    result_.why = "not a web address";
    End();
    return;
  }
  manager_ = new QNetworkAccessManager(this);
  // The limit counts the bytes that come over the line: no compression to expand.
  QNetworkRequest request = Web_Request(address);
  request.setTransferTimeout(timeout_ms);
  reply_ = manager_->get(request);
  // Qt reads no further ahead than this; the body is taken as it comes, up to the limit.
  reply_->setReadBufferSize(64 * 1024);
  connect(reply_, &QNetworkReply::readyRead, this, &Page_Text_Job::On_Ready_Read);
  connect(reply_, &QNetworkReply::finished, this, &Page_Text_Job::On_Finished);
  bound_.setSingleShot(true);
  connect(&bound_, &QTimer::timeout, this, &Page_Text_Job::On_Time_Out);
  if (timeout_ms >= 0) bound_.start(timeout_ms);
}

bool Page_Text_Job::Body_Take(const QByteArray& piece) {
  result_.taken += piece.size();
  if (body_.size() + piece.size() <= kPageMaxBytes) {
    body_ += piece;
    return true;
  }
  result_.end = Page_Fetch::End::Too_Large;
  result_.why = "reply larger than " + std::to_string(kPageMaxBytes) + " bytes";
  body_.clear();
  return false;
}

void Page_Text_Job::On_Ready_Read() {
  if (Body_Take(reply_->readAll())) return;
  Reply_Drop();
  End();
}

void Page_Text_Job::On_Time_Out() {
  Reply_Drop();
  result_.why = "no reply within " + std::to_string(timeout_ms_) + " ms";
  End();
}

void Page_Text_Job::On_Finished() {
  // A body past the limit has said so already.
  if (Body_Take(reply_->readAll())) {
    if (reply_->error() != QNetworkReply::NoError &&
        reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
      result_.why = reply_->errorString().toStdString().substr(0, 200);
    } else {
      const std::string signature =
          reply_->rawHeader(kSignatureHeader).left(kSealTextLimit + 1).toStdString();
      const Reply_Verdict verdict =
          kind_ == Page_Kind::Signed_Metadata
              ? Reply_Check(ctx_, url_, std::string_view(body_.constData(), body_.size()), signature)
              : Reply_Verdict{};
      if (!verdict.trusted) {
        result_.end = Page_Fetch::End::Refused;
        result_.why = "signature refused = " + verdict.why;
      } else {
        result_.end = Page_Fetch::End::Page;
        result_.text =
            Page_Visible_Text(body_.toStdString(), reply_->rawHeader("Content-Type").toStdString());
      }
    }
  }
  body_.clear();
  End();
}

// The reply says nothing more to this job; it goes with the job.
void Page_Text_Job::Reply_Drop() {
  if (!reply_) return;
  reply_->disconnect(this);
  reply_->abort();
}

void Page_Text_Job::End() {
  bound_.stop();
  if (ended_) return;
  ended_ = true;
  QTimer::singleShot(0, this, [this] {
    if (!cancelled_) emit finished(result_);
  });
}

void Page_Text_Job::Cancel() {
  cancelled_ = true;
  Reply_Drop();
  End();
}

}  // namespace quelta
