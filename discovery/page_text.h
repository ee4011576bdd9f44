// A page's visible text, as a browser would show it: the catalogue query reads the server's
// reply this way, and so can any other request that only needs the page's text.
#pragma once
#include <QObject>
#include <QTimer>
#include <string>

#include "common/program_context.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace quelta {

// Bound of one page request; a request that runs out of it counts as an empty reply.
inline constexpr int kPageTimeoutMs = 30000;
// A reply larger than this is no page of ours; it counts as an empty reply.
inline constexpr long long kPageMaxBytes = 4LL << 20;

// The visible text of a reply body. An HTML body (by its content type, or by its look when
// there is none) is rendered to its text; any other body is taken as it stands. The charset
// of the content type decides the decoding, else the page's own meta tag (HTML), else UTF-8.
// Lines are joined by CR LF; blanks and line breaks after the last text are dropped.
std::string Page_Visible_Text(const std::string& body, const std::string& content_type);

// What a page request came to.
struct Page_Fetch {
  // Refused: a signed reply whose signature did not hold (already logged).
  enum class End { Page, Failed, Too_Large, Refused } end = End::Failed;
  std::string text;     // the visible text of a page; "" otherwise
  std::string why;      // for the log when there is no page
  long long taken = 0;  // body bytes read before the request ended
};

enum class Page_Kind { Plain, Signed_Metadata };

// A GET of the address followed by its signals; finished brings the reply's visible text,
// whatever the status (an error page gives its own text). Nothing came back within
// timeout_ms, or more than kPageMaxBytes, is no page; the body is read as it arrives, so a
// huge reply is stopped at the limit. Signed metadata must also pass the installed keys
// (common/signed_reply). The request starts at once; finished comes once, always from the
// event loop.
class Page_Text_Job : public QObject {
  Q_OBJECT
 public:
  explicit Page_Text_Job(const Program_Context& ctx, const std::string& url, int timeout_ms = kPageTimeoutMs,
                         Page_Kind kind = Page_Kind::Plain, QObject* parent = nullptr);

  // Ends the request at once; no finished comes.
  void Cancel();
  bool Ended() const { return ended_; }
  const Page_Fetch& Result() const { return result_; }

 signals:
  void finished(const quelta::Page_Fetch& page);

 private:
  const Program_Context& ctx_;
  // Adds a piece of the body; false when the body would pass kPageMaxBytes.
  bool Body_Take(const QByteArray& piece);
  void On_Ready_Read();
  void On_Finished();
  void On_Time_Out();
  void Reply_Drop();
  void End();

  std::string url_;
  int timeout_ms_;
  Page_Kind kind_;
  QNetworkAccessManager* manager_ = nullptr;
  QNetworkReply* reply_ = nullptr;
  QTimer bound_;
  QByteArray body_;
  Page_Fetch result_;
  bool ended_ = false;
  bool cancelled_ = false;
};

}  // namespace quelta
