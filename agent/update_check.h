// One update check of the agent: the drive inventory, probe, self-update decision, catalogue, update list,
// then tell the user or download as the update option says. Each step starts when the one
// before has answered; nothing waits.
#pragma once
#include <QObject>
#include <QPointer>

#include "common/program_context.h"

namespace quelta {

struct Drive_Inventory;
class Drive_Probe_Job;
class Main_Window;
class Model_Query_Job;
class Url_Fetch_Job;
struct Url_Fetch_Result;

// The probe's answer as the log keeps it.
void Internet_Log(const Program_Context& ctx, bool internet);
// The update list from the saved catalogue reply (Update_List_Make), and the log line that
// says whether it holds anything; true when it does.
bool Update_List_Logged(const Program_Context& ctx, const Drive_Inventory& drives);

class Update_Check_Job : public QObject {
  Q_OBJECT
 public:
  explicit Update_Check_Job(Main_Window& window);

  void Start();
  // Stops the request in flight; nothing more of the check runs and finished does not come.
  void Cancel();
  bool Running() const { return running_; }

 signals:
  void finished();

 private:
  Program_Context& Ctx() const;
  void Drives_Taken();
  void Probed(const Url_Fetch_Result& result);
  void Version_Came(const Url_Fetch_Result& result);
  void Models_Ask();
  void List_Decide();
  // Nothing to offer: the idle picture and tip, then the end.
  void Idle_End();
  void End();

  Main_Window& window_;
  QPointer<Drive_Probe_Job> drives_;
  QPointer<Url_Fetch_Job> fetch_;
  QPointer<Model_Query_Job> query_;
  bool running_ = false;
};

}  // namespace quelta
