// Installing the package of the parameter text, as the calling user or as root.
#pragma once
#include <string>

#include "tools/flashrun/caller.h"
#include "tools/flashrun/drive.h"
#include "tools/flashrun/options.h"
#include "tools/flashrun/outcome.h"
#include "tools/flashrun/package_call.h"
#include "tools/flashrun/signed_record.h"

namespace flashrun {

// Runs the package in place, in its own folder, once it lies inside <work>/update; it is
// told of drive when one was named.
Outcome Install_As_User(const Package_Call& call, const std::string& work,
                        const std::optional<Optical_Drive>& drive);

// Runs a private copy of the package a signed record names, checked against the record's
// size and digest, with nothing of the caller's environment, once the drive at drive_path is
// a real drive of the record's model (Drive_Read_As_Root), read last so the package is told
// of the drive as it is when it starts. work_folder is work, opened as the caller's own
// (Work_Open); see package_open.h for what is refused.
Outcome Install_As_Root(const Record_Run& run, const std::string& drive_path, int work_folder,
                        const std::string& work, const Caller& caller);

}  // namespace flashrun
