#include "discovery/page_text.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTextDocument>
#include <QUrl>

#include "common/http_transfer.h"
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

std::string Page_Text_Fetch(const std::string& url, int timeout_ms) {
  QUrl address = Web_Url(url);
  if (address.isEmpty()) return {};
  QNetworkAccessManager manager;
  QNetworkRequest request(address);
  request.setTransferTimeout(timeout_ms);
  QNetworkReply* reply = manager.get(request);
  bool too_big = false;
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64) {
    if (received > kPageMaxBytes && !too_big) {
      too_big = true;
      reply->abort();
    }
  });
  if (!reply->isFinished()) platform::Events_Wait_Signal(reply, &QNetworkReply::finished, timeout_ms);

  std::string text;
  if (reply->isFinished() && !too_big) {
    QByteArray body = reply->readAll();
    text = Page_Visible_Text(body.toStdString(),
                             reply->rawHeader("Content-Type").toStdString());
  } else {
    reply->abort();
  }
  delete reply;
  return text;
}

}  // namespace quelta
