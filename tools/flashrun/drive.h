// The drive a package writes. The caller names its device node (--drive); what the package is
// told of that drive, flashrun reads from the drive itself, never from the caller.
#pragma once
#include <QProcessEnvironment>
#include <optional>
#include <string>

#include "platform/optical.h"
#include "tools/flashrun/outcome.h"

namespace flashrun {

using quelta::platform::Optical_Drive;

// As the user: the drive at path, a simulated one too ($QUELTA_OPTICAL). kDriveMismatch when
// no CD/DVD drive is there.
Outcome Drive_Read_As_User(const std::string& path, std::optional<Optical_Drive>& drive);

// As root: the real CD/DVD drive whose block device node is path, still of model (the signed
// record's; compared trimmed and without regard to case). kDriveMismatch when path is empty
// (a package run as root is always told which drive it writes), no such drive is there, or it
// is another model. simulated_ok only when the caller is root itself: its environment then
// gains it nothing it does not have, and a simulated drive counts as for any user.
Outcome Drive_Read_As_Root(const std::string& path, const std::string& model, bool simulated_ok,
                           std::optional<Optical_Drive>& drive);

// QUELTA_DRIVE, QUELTA_DRIVE_MODEL, QUELTA_DRIVE_FIRMWARE and QUELTA_DRIVE_SERIAL of drive in
// env; without a drive none of them, whatever env held.
void Drive_Environment_Set(QProcessEnvironment& env, const std::optional<Optical_Drive>& drive);

}  // namespace flashrun
