// Installing the package of the parameter text, as the calling user or as root.
#pragma once
#include <string>

#include "tools/flashrun/caller.h"
#include "tools/flashrun/options.h"
#include "tools/flashrun/outcome.h"
#include "tools/flashrun/package_call.h"
#include "tools/flashrun/signed_record.h"

namespace flashrun {

// Runs the package in place, in its own folder, once it lies inside <work>/update.
Outcome Install_As_User(const Package_Call& call, const std::string& work);

// Runs a private copy of the package a signed record names, checked against the record's
// size and digest, with nothing of the caller's environment. work_folder is work, opened as
// the caller's own (Work_Open); see package_open.h for what is refused.
Outcome Install_As_Root(const Record_Run& run, int work_folder, const std::string& work,
                        const Caller& caller);

}  // namespace flashrun
