// The drive inventory taken again while the agent runs: the drive query tool runs as a job,
// so the tray and the windows go on meanwhile.
#pragma once
#include <QObject>
#include <QPointer>

#include "common/program_context.h"
#include "discovery/drive_inventory.h"
#include "platform/process.h"

namespace quelta {

class Drive_Probe_Job : public QObject {
  Q_OBJECT
 public:
  Drive_Probe_Job(const Program_Context& ctx, Drive_Inventory& inventory, QObject* parent = nullptr);

  // Runs the install folder's drvprobe in the work folder; once. finished comes when the
  // inventory holds what it found, also when the tool could not run or ran out of time.
  void Start();
  // finished does not come, and the inventory stays as it is; a tool still running ends at
  // its own bound.
  void Cancel();

 signals:
  void finished();

 private:
  void Ended(const platform::Run_Result& result);

  const Program_Context& ctx_;
  Drive_Inventory& inventory_;
  QPointer<platform::Process_Job> tool_;
};

}  // namespace quelta
