// The download batch: the chosen packages of the update list that are not on disk yet,
// fetched one after the other into their package folders under update/.
#pragma once
#include <string>

#include "common/agent_state.h"
#include "download/download_context.h"

namespace quelta {

// Runs the batch to its end, then File_Down_End. Ends early only when the agent is ending
// (Cancel, Exit, or the give-up of the transfer).
void File_Down_Start(Download_Context& down, Update_Option option);

// Sets the progress window's texts for the package of this catalogue section and fetches it.
Fetch_Result File_Down_One(Download_Context& down, const std::string& section);

// The end notice: tray tip, and for update options 1 to 3 the popup "downloads ready".
void File_Down_End(Download_Context& down);

// Creates update/ (name "update") or update/<name> in the install folder when missing.
// A name that could lead out of update/ creates nothing. True when the folder exists.
bool Down_Folder_Make(const std::string& name);

}  // namespace quelta
