// The work folder as root takes it: the caller's own folder, opened with the caller's rights.
#pragma once
#include <string>

#include "tools/flashrun/caller.h"
#include "tools/flashrun/fd.h"

namespace flashrun {

// Opens work into folder with the caller's rights, not following a link, and only when it
// belongs to the caller: root writes nothing into another user's folder for the caller. A
// folder the caller may not reach fails as one that does not exist. False when refused (the
// reason on standard error).
bool Work_Open(const std::string& work, const Caller& caller, Fd& folder);

}  // namespace flashrun
