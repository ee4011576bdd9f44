// The download batch as a job: the chosen packages of the update list that are not on disk
// yet, fetched one after the other into their package folders under update/, each checked
// against the catalogue, then the ready notice. Driven by the fetches' signals and timers.
#pragma once
#include <QObject>
#include <QTimer>
#include <string>

#include "shell/agent_state.h"
#include "discovery/package_path.h"
#include "download/download_context.h"

namespace quelta {

class File_Downloading_Job;

// How a batch ended.
enum class Download_End {
  Done,     // every package was tried; the ready notice was given
  Stopped,  // cancelled or stopped from outside: the agent is ending
  Gave_Up,  // the server stayed away: the user was told and the agent was ended
};

class Download_Job : public QObject {
  Q_OBJECT
 public:
  Download_Job(Download_Context& down, Update_Option option, QObject* parent = nullptr);
  ~Download_Job() override;

  void Start();
  // Ends the batch within a moment: a package being fetched keeps its part for a resume
  // and is logged as failed, as a stop always was; a stop during a pause or the wait for
  // the server ends it with nothing more written.
  void Cancel();

 signals:
  // The counters moved and the progress window shows them.
  void progressed(qint64 done, qint64 total);
  // Exactly once, always from the event loop; the job deletes itself afterwards.
  void finished(Download_End end);

 private:
  enum class State { Idle, Fetching, Settling, Checking, Ended };

  void Next();
  void Fetched(const Fetch_Result& result, bool stopped_waiting);
  void Settle_Stop();
  void Settled();
  void Checked(Package_Check check);
  void Batch_Done();
  void End(Download_End end);

  Download_Context& down_;
  const Update_Option option_;
  State state_ = State::Idle;
  bool cancelled_ = false;
  size_t next_ = 0;      // index of the next section of the batch
  std::string section_;  // the package in hand
  File_Downloading_Job* fetch_ = nullptr;
  Package_Check_Job* check_ = nullptr;
  QTimer settle_;
};

}  // namespace quelta
