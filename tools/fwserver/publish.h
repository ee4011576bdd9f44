// Publishing a program release for the self-updater: the files of a release folder, laid out
// by where they go on the PC, become fwnewau/ of a data folder (data/, update.dat,
// filedate.ini and, with a version, filever.dat and the release markers: update.dat's
// ";release=<version>" and filedate.ini's [release] version, which sign-release signs).
#pragma once
#include <iosfwd>
#include <optional>
#include <string>

namespace fwserver {

// Publishes the release folder into the data folder. Nothing is written when the release
// holds a symbolic link or a name the self-updater would refuse or read otherwise. Returns
// the exit code: 0 when published, 1 when a write failed, 2 for a refused release or version.
int Publish(const std::string& release, const std::string& data_folder,
            const std::optional<std::string>& version, std::ostream& out, std::ostream& err);

}  // namespace fwserver
