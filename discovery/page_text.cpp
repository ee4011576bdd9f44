#include "discovery/page_text.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTextDocument>
#include <QUrl>

#include "common/http_transfer.h"
#include "common/signed_reply.h"
#include "platform/events.h"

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

Page_Fetch Page_Text_Fetch(const std::string& url, int timeout_ms, Page_Kind kind) {
  Page_Fetch result;
  QUrl address = Web_Url(url);
  if (address.isEmpty()) {
    result.why = "not a web address";
    return result;
  }
  QNetworkAccessManager manager;
  // The limit counts the bytes that come over the line: no compression to expand.
  QNetworkRequest request = Web_Request(address);
  request.setTransferTimeout(timeout_ms);
  QNetworkReply* reply = manager.get(request);
  // Qt reads no further ahead than this; the body is taken as it comes, up to the limit.
  reply->setReadBufferSize(64 * 1024);
  QByteArray body;
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
    if (result.end == Page_Fetch::End::Too_Large) return;
    QByteArray piece = reply->readAll();
    result.taken += piece.size();
    if (body.size() + piece.size() > kPageMaxBytes) {
      result.end = Page_Fetch::End::Too_Large;
      body.clear();
      reply->abort();
      return;
    }
    body += piece;
  });
  if (!reply->isFinished()) platform::Events_Wait_Signal(reply, &QNetworkReply::finished, timeout_ms);

  if (result.end == Page_Fetch::End::Too_Large) {
    result.why = "reply larger than " + std::to_string(kPageMaxBytes) + " bytes";
  } else if (!reply->isFinished()) {
    reply->abort();
    result.why = "no reply within " + std::to_string(timeout_ms) + " ms";
  } else {
    QByteArray rest = reply->readAll();
    result.taken += rest.size();
    if (body.size() + rest.size() > kPageMaxBytes) {
      result.end = Page_Fetch::End::Too_Large;
      result.why = "reply larger than " + std::to_string(kPageMaxBytes) + " bytes";
    } else if (reply->error() != QNetworkReply::NoError &&
               reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
      result.why = reply->errorString().toStdString().substr(0, 200);
    } else {
      body += rest;
      const std::string signature = reply->rawHeader(kSignatureHeader).left(256).toStdString();
      if (kind == Page_Kind::Signed_Metadata &&
          !Reply_Trusted(url, std::string_view(body.constData(), body.size()), signature)) {
        result.end = Page_Fetch::End::Refused;
        result.why = "signature refused";
      } else {
        result.end = Page_Fetch::End::Page;
        result.text = Page_Visible_Text(body.toStdString(), reply->rawHeader("Content-Type").toStdString());
      }
    }
  }
  delete reply;
  return result;
}

}  // namespace quelta
