// One file over HTTP with resume, retries and the wait for the server: a firmware package
// of the download, a program file of the self-updater.
#pragma once
#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

#include "download/download_context.h"
#include "download/file_fetch.h"

namespace quelta {

class Url_Fetch_Job;

// What a file's retries tell the user and the log. The download says it its way (the
// constructor without a teller), the self-updater its own.
class Retry_Teller {
 public:
  virtual ~Retry_Teller() = default;
  // The job begins the file.
  virtual void Starting() {}
  // An attempt failed in a way asking again may mend (an answer or a connection failure);
  // the job may still give the file up after it.
  virtual void Attempt_Failed(const Fetch_Result& result) = 0;
  // The server stayed away: the job ends Stopped, the give-up marked in the counters.
  virtual void Server_Gone() = 0;
};

// Where the job stands.
enum class Retry_Step {
  Attempt,       // an attempt runs
  Answer_Pause,  // after an answer that will not change soon
  Server_Wait,   // the pauses and probes of the wait for the server, and its give-up
};

// The file with retries, by the rules of the context's Download_State: after an answer
// that will not change soon it pauses and asks again; after a failed connection it waits
// for the server (a probe after each pause) and tries again; it gives up when the server
// stays unreachable. Cancel, or a stop of the download, ends it at once at every step; a
// running attempt then ends Stopped, its part kept for resume.
class File_Downloading_Job : public QObject {
  Q_OBJECT
 public:
  // The download's package: [userinfo] current and totalsize, the attempt lines of the
  // activity log, and the give-up's message, Tray_Remove and the agent's end.
  File_Downloading_Job(Download_Context& down, std::string url, std::string path, QObject* parent = nullptr);
  // The teller says what happens; the counters are the caller's.
  File_Downloading_Job(Download_Context& down, std::string url, std::string path, Retry_Teller& teller,
                       QObject* parent = nullptr);
  ~File_Downloading_Job() override;

  void Start();
  void Cancel();
  // The stop came while no attempt ran (a pause or the wait for the server): nothing of
  // the file was at stake.
  bool Stopped_Waiting() const { return stopped_waiting_; }
  Retry_Step Step() const { return step_; }

 signals:
  // Exactly once per Start, always from the event loop.
  void finished(Fetch_Result result);
  // The progress window was just brought up to date.
  void progressed();

 private:
  enum class State { Idle, Fetching, Answer_Pause, Server_Pause, Probing, Giving_Up, Done };

  File_Downloading_Job(Download_Context& down, std::string url, std::string path, Retry_Teller* teller,
                       QObject* parent);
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
  std::unique_ptr<Retry_Teller> own_teller_;
  Retry_Teller* teller_;
  State state_ = State::Idle;
  Retry_Step step_ = Retry_Step::Attempt;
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
