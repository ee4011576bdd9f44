// Usage reports: after each installer run the server is told how it ended, so successes and
// failures can be counted per model and version.
#pragma once
#include <string>

#include "common/os_info.h"
#include "common/server_paths.h"
#include "discovery/page_text.h"
#include "common/program_context.h"

namespace quelta {

struct Drive_Inventory;

// How long a report waits for the server. A report that runs out of it, or finds no
// server, counts as sent: a report never holds up the run.
inline constexpr int kReportWaitMs = 5000;

// Starts the report of a success or a failure for the model, with the catalogue's version
// of it and the OS code. A failure carries the installer's error code and the system profile
// of the drive in current_slot when the user has agreed to it ([userinfo] info_ok is "1"):
// Failure becomes Failure_Info then, whichever of the two is asked for. Values are
// percent-encoded; the reply is not read. The request it returns runs on its own: when it
// ends, a report that did not get through is logged, then finished comes, then it deletes
// itself.
Page_Text_Job* Count_Put(const Program_Context& ctx, const std::string& site_address, Os_Code os_code,
                         Report_Kind kind, const std::string& model, const std::string& current_slot,
                         const Drive_Inventory& drives);

}  // namespace quelta
