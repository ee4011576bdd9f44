// One attempt at one file: a GET that learns the length, then a GET of what is missing
// (with "Range:bytes=<len-1>-" when part of the file is on disk), streamed into the file as
// the transfer hands out its pieces. Driven by the transfer's signals; it never waits.
#pragma once
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <string>

#include "download/download_context.h"

namespace quelta {

// Error texts of an attempt.
inline constexpr const char* kErrNotAuthorized = "Not authorized";
inline constexpr const char* kErrNotFound = "File Not Found";
inline constexpr const char* kErrNoResponse = "Check Internet connection";
inline constexpr const char* kErrOther = "Miscellaneous unexpected errors";
inline constexpr const char* kErrNoLength = "The server's reply has no valid Content-Length header";
inline constexpr const char* kErrBadRange = "The server's partial reply has no usable Content-Range header";
inline constexpr const char* kErrCutOff = "The connection ended before the whole file arrived";

// Where the validator of a partial file is kept beside it until the file is whole.
std::string Resume_File(const std::string& path);

// Percent, sizes and bar of the progress window from the counters.
void Progress_Update(Download_Context& down);

// One attempt with the context's package transfer. Complete only when the body arrived
// whole; a local failure is logged with the system's reason. The caller clears the
// download stop flag before Start; the attempt sets it at its end. A raise of the flag
// meanwhile, or Cancel, stops it: the part on disk is flushed and kept with its .resume
// validator, and the attempt ends Stopped. While the pause flag is set it writes nothing
// and holds the transfer. The headers of the last request stay readable afterwards.
// Deleting a running attempt leaves the transfer and the flag as they are: cancel it first.
class File_Fetch : public QObject {
  Q_OBJECT
 public:
  File_Fetch(Download_Context& down, std::string url, std::string path, QObject* parent = nullptr);
  ~File_Fetch() override;

  void Start();
  void Cancel();
  // Started and not yet ended.
  bool Running() const { return state_ != State::Idle && state_ != State::Done; }

 signals:
  // Exactly once per Start, always from the event loop.
  void finished(Fetch_Result result);
  // The progress window was just brought up to date.
  void progressed();

 private:
  enum class State { Idle, Length, Body_Headers, Body, Body_End, Complete_Pause, Done };

  void Request(const std::string& header, bool headers_only, void (File_Fetch::*answered)());
  bool Answer_In();
  void Length_Known();
  void Body_Known();
  void Body_Read();
  void Body_End();
  void Already_Complete(int64_t len);
  void Pause_Enter();
  void Pause_Leave();
  void Stop_Raised();
  void Shown();

  Fetch_Result Stopped();
  Fetch_Result Fail(const std::string& text) const;
  Fetch_Result Local_Fail(const std::string& what, int error) const;
  void Finish(Fetch_Result result);

  Download_Context& down_;
  const std::string url_;
  const std::string path_;
  State state_ = State::Idle;
  bool cancelled_ = false;
  bool held_ = false;

  QFile file_;
  int64_t on_disk_ = 0;  // bytes of the file on disk before the body
  int64_t length_ = 0;   // of the body being written
  int64_t step_ = 0;     // what the counter moves by per piece
  int64_t written_ = 0;  // bytes of the body written
  bool fresh_ = false;   // counters moved since the window last showed them
  int write_error_ = 0;  // errno of a failed write; 0 while none failed
  QElapsedTimer shown_;  // invalid until the window first shows this body's progress
  QTimer complete_pause_;
};

}  // namespace quelta
