#include "discovery/drive_probe_job.h"

#include "common/activity_log.h"
#include "common/process_utils.h"
#include "common/file_changes.h"
#include "platform/text.h"

namespace quelta {

Drive_Probe_Job::Drive_Probe_Job(const Program_Context& ctx, Drive_Inventory& inventory, QObject* parent)
    : QObject(parent), ctx_(ctx), inventory_(inventory) {}

void Drive_Probe_Job::Start() {
  if (tool_ || inventory_.loading) return;
  inventory_.loading = true;
  (void)Remove_Logged(ctx_, ctx_.work_folder + "dummy.txt");
  (void)Remove_Logged(ctx_, ctx_.work_folder + "dummy1.txt");
  tool_ = new platform::Process_Job(this);
  connect(tool_, &platform::Process_Job::finished, this, &Drive_Probe_Job::Ended);
  tool_->Start(ctx_.install_folder + "drvprobe", {}, ctx_.work_folder, kDriveProbeTimeoutMs);
}

void Drive_Probe_Job::Cancel() {
  inventory_.loading = false;
  if (!tool_) return;
  tool_->disconnect(this);
  tool_->deleteLater();
}

void Drive_Probe_Job::Ended(const platform::Run_Result& result) {
  tool_->deleteLater();
  inventory_.loading = false;
  Root_Refusal_Log(ctx_, ctx_.install_folder + "drvprobe", result);
  if (!result.started)
    Log_Write(ctx_, "drvprobe = not started: " + platform::Cut_Utf8(result.error, 255));
  else if (!result.finished)
    Log_Write(ctx_, "drvprobe = ended after " + std::to_string(kDriveProbeTimeoutMs / 1000) +
                        " s without an answer");
  const std::string before = Odd_Start_Line(inventory_);
  // A tool that ran out of time may have left half a list: only a finished run's file counts.
  if (result.finished)
    Odd_Info_Take(ctx_, inventory_);
  else
    inventory_ = Drive_Inventory{};
  // The log names the drives again only when they changed since the last look.
  if (Odd_Start_Line(inventory_) != before) Log_Write(ctx_, Odd_Start_Line(inventory_));
  emit finished();
}

}  // namespace quelta
