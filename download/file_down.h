// The download batch: the chosen packages of the update list that are not on disk yet,
// fetched one after the other into their package folders under update/.
#pragma once
#include <string>

#include "shell/agent_state.h"
#include "download/download_context.h"
#include "download/download_job.h"
#include "common/program_context.h"

namespace quelta {

// Starts the batch (Download_Job) and returns at once; it ends with File_Down_End, or
// early when the agent is ending (Cancel, Exit, or the give-up of the transfer). While a
// batch runs, the running one is returned and no second one starts.
Download_Job* File_Down_Start(Download_Context& down, Update_Option option);

// The end notice: tray tip, and for update options 1 to 3 the popup "downloads ready".
void File_Down_End(Download_Context& down);

// Creates update/ (name "update") or update/<name> in the work folder when missing.
// A name that could lead out of update/ creates nothing. True when the folder exists.
bool Down_Folder_Make(const Program_Context& ctx, const std::string& name);

}  // namespace quelta
