// One firmware package over HTTP with resume, retries and the wait for the server.
#pragma once
#include <QObject>
#include <QTimer>
#include <string>

#include "download/download_context.h"
#include "download/file_fetch.h"

namespace quelta {

class Url_Fetch_Job;

// The file with retries: after an answer that will not change soon it pauses and asks
// again; after a failed connection it waits for the server (a probe after each pause) and
// tries again; it gives up when the server stays unreachable (message, Tray_Remove, the
// agent's end). Cancel, or a raise of the download stop flag during a pause or a probe,
// ends it within a moment; a running attempt then ends Stopped, its part kept for resume.
class File_Downloading_Job : public QObject {
  Q_OBJECT
 public:
  File_Downloading_Job(Download_Context& down, std::string url, std::string path, QObject* parent = nullptr);

  void Start();
  void Cancel();
  // The stop came while no attempt ran (a pause or the wait for the server): nothing of
  // the file was at stake.
  bool Stopped_Waiting() const { return stopped_waiting_; }

 signals:
  // Exactly once per Start, always from the event loop.
  void finished(Fetch_Result result);
  // The progress window was just brought up to date.
  void progressed();

 private:
  enum class State { Idle, Fetching, Answer_Pause, Server_Pause, Probing, Giving_Up, Done };

  void Attempt();
  void Attempted(const Fetch_Result& result);
  void Retry();
  void Server_Pass();
  void Probed(bool stopped);
  void Give_Up();
  void Stop_Raised();
  void Stop_Waiting();
  void Finish();

  Download_Context& down_;
  const std::string url_;
  const std::string path_;
  State state_ = State::Idle;
  bool cancelled_ = false;
  bool stopped_waiting_ = false;
  Fetch_Result result_;
  size_t answers_ = 0;          // failed answers so far
  int stalled_ = 0;             // attempts in a row that brought nothing
  int pass_ = 0;                // of the wait for the server
  int64_t counted_before_ = 0;  // the counter before the current attempt
  int64_t on_disk_before_ = 0;  // the file's length before it
  File_Fetch* fetch_ = nullptr;
  Url_Fetch_Job* probe_ = nullptr;
  QTimer pause_;
};

}  // namespace quelta
