// The result file queltafwup.txt in the work folder.
#pragma once
#include <string>

#include "tools/flashrun/caller.h"
#include "tools/flashrun/outcome.h"

namespace flashrun {

inline constexpr const char* kResultFile = "queltafwup.txt";

// STATUS and ERRORCODE lines, CR LF ends.
std::string Result_Text(const Outcome& outcome);

// Writes the result file as root into work_folder, the caller's own work folder opened
// without following a link (Work_Open): with the caller's rights a new file is made that no
// link can stand in for, so it is the caller's, flushed and renamed over kResultFile, so a
// link planted there is replaced, never written through. False when that failed (the reason
// on standard error).
bool Result_Write_As_Root(int work_folder, const std::string& work, const std::string& text,
                          const Caller& caller);

}  // namespace flashrun
