// One HTTP transfer: a GET with an optional extra header, the status line and headers, the
// body handed out in pieces as it arrives, and cancel. Built on QNetworkAccessManager; one
// object per transfer control, used from the user-interface thread.
//
// Bounds: a request that receives nothing (no connection, no headers, no body bytes) for
// kIdleLimitMs ends with a time-out error, so every request ends with finished. The clock stands
// still while the caller holds the transfer (a paused download). Qt keeps at most
// kReadBufferSize unread body bytes; beyond that the socket is not read, so a transfer that
// is not read applies TCP back-pressure instead of buffering the file in memory.
// Redirects are not followed; the caller sees the 3xx status.
#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTimer>
#include <QUrl>
#include <string>

class QNetworkAccessManager;
class QNetworkRequest;
class QNetworkReply;

namespace quelta {

// The address as a web address: an http or https URL with a host; an empty QUrl for
// anything else, so a settings value cannot turn a fetch into a local file read.
QUrl Web_Url(const std::string& url);

// A GET request of a web address as every request of the programs makes it: the body as
// the server stored it (no compression to undo, no cache), and https checked against the
// trust store.
QNetworkRequest Web_Request(const QUrl& address);

class Http_Transfer : public QObject {
  Q_OBJECT
 public:
  static constexpr int kIdleLimitMs = 30000;
  static constexpr qint64 kChunkSize = 1024;
  static constexpr qint64 kReadBufferSize = 512 * 1024;
  // A request made only for its headers keeps almost nothing of the body it is cut off from.
  static constexpr qint64 kHeadersOnlyBufferSize = kChunkSize;
  // Header values are handed out cut to this many bytes.
  static constexpr size_t kHeaderValueLimit = 255;

  enum class Want { Body, Headers_Only };

  explicit Http_Transfer(QObject* parent = nullptr);
  ~Http_Transfer() override;

  // Starts a GET of the url; a request still running is dropped first. extra_header is
  // "Name:value" (split at the first ":", both sides trimmed), e.g. "Range:bytes=999-".
  // A caller that will cancel once the headers are in says Headers_Only.
  void Execute(const std::string& url, const std::string& extra_header = {}, Want want = Want::Body);
  // True from Execute until the response headers are in or the request has ended.
  bool Still_Executing() const;
  bool Headers_In() const { return headers_in_; }
  // The request is over: body complete, failed, timed out or cancelled.
  bool Ended() const { return ended_; }

  // "HTTP/1.1 <code> <reason>" and the headers "Name: value", joined by CR LF; "" when no
  // response came.
  std::string Header_Text() const;
  // Value of a response header (name without regard to case), at most kHeaderValueLimit
  // bytes; "" when missing.
  std::string Header(const std::string& name) const;
  bool Has_Header(const std::string& name) const;
  // HTTP status code; 0 when no response came.
  int Status() const { return status_; }

  // Body bytes received and not yet taken.
  qint64 Bytes_Available() const;
  // Up to max body bytes that are here now; empty when none are.
  QByteArray Get_Chunk(qint64 max = kChunkSize);
  qint64 Read(char* buffer, qint64 max);
  // The request ended without error and the body is whole (as long as Content-Length said,
  // when it said).
  bool Body_Complete() const;

  // Ends the request at once (finished comes before it returns). Headers already in stay
  // readable.
  void Cancel();
  // While on, the caller reads nothing and the idle clock stands still.
  void Hold(bool on);

  // 0 or the QNetworkReply::NetworkError of the request, and its description.
  int Error_Code() const { return error_code_; }
  std::string Error_Text() const { return error_text_; }
  // The extra header of the current request as given to Execute.
  const std::string& Extra_Header() const { return extra_header_; }

  // Body bytes that came over the network for the current request, and for every request
  // of this object.
  qint64 Body_Received() const;
  qint64 Received_Total() const { return received_before_ + Body_Received(); }

  // The idle limit for the next requests (kIdleLimitMs unless changed).
  void Idle_Limit_Set(int ms) { idle_.setInterval(ms); }

 signals:
  // The status line and headers are in. A handler may Cancel the request or Execute another.
  void headers_in();
  // Body bytes came.
  void data_available();
  // The request is over (Ended): body complete, failed, timed out or cancelled.
  void finished();

 private:
  void On_Meta_Data();
  void On_Ready_Read();
  void On_Progress(qint64 received);
  void On_Finished();
  void On_Idle();
  void Drop_Reply();

  QNetworkAccessManager* manager_;
  QNetworkReply* reply_ = nullptr;
  QTimer idle_;
  bool held_ = false;
  bool timed_out_ = false;

  std::string extra_header_;
  bool started_ = false;
  bool headers_in_ = false;
  bool ended_ = false;
  int status_ = 0;
  std::string reason_;
  QList<QPair<QByteArray, QByteArray>> headers_;
  int error_code_ = 0;
  std::string error_text_;

  qint64 progress_ = 0;         // bytes the reply reported as received
  qint64 taken_ = 0;            // bytes handed to the caller
  qint64 received_before_ = 0;  // earlier requests
};

}  // namespace quelta
