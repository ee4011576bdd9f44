// The result file queltafwup.txt in the work folder.
#pragma once
#include <string>

#include "tools/flashrun/caller.h"
#include "tools/flashrun/outcome.h"

namespace flashrun {

inline constexpr const char* kResultFile = "queltafwup.txt";

// STATUS and ERRORCODE lines, CR LF ends.
std::string Result_Text(const Outcome& outcome);

// Writes the result file as root: in the work folder opened without following a link, a
// new file is made that no link can stand in for, given to the caller, flushed and renamed
// over kResultFile, so a link planted there is replaced, never written through. False when
// that failed (the reason on standard error).
bool Result_Write_As_Root(const std::string& work, const std::string& text, const Caller& caller);

}  // namespace flashrun
