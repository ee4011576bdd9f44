// Running a downloaded package through the firmware installer flashrun.
#pragma once
#include <optional>
#include <string>

#include "platform/process.h"
#include "common/program_context.h"

namespace quelta {

inline constexpr const char* kInstallerName = "flashrun";

// The installer's parameter text: the package's full path, then a blank and filepar when
// filepar is not empty. Nothing is quoted: the installer finds the path itself.
std::string Installer_Parameters(const std::string& package_file, const std::string& filepar);

// The section's package file, only when it is the file the download placed: a safe path
// inside update/ of the install folder, no symbolic link on the way there, and complete
// (size and, when given, SHA-256 as the catalogue says). nullopt otherwise.
std::optional<std::string> Package_To_Run(const Program_Context& ctx, const std::string& section);

// Starts flashrun of the install folder on the parameter text, in the install folder. The
// job's finished comes however long it takes, with no bound: cutting a firmware write short
// can leave the drive unusable.
void Installer_Start(const Program_Context& ctx, platform::Process_Job& job, const std::string& parameters);

}  // namespace quelta
