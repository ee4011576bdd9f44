// Running a downloaded package through the firmware installer flashrun.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/program_context.h"
#include "platform/elevation.h"
#include "platform/process.h"

namespace quelta {

inline constexpr const char* kInstallerName = "flashrun";

// The installer's parameter text: the package's full path, then a blank and filepar when
// filepar is not empty. Nothing is quoted: the installer finds the path itself.
std::string Installer_Parameters(const std::string& package_file, const std::string& filepar);

// The section's package file, only when it is the file the download placed: a safe path
// inside update/ of the install folder, no symbolic link on the way there, and complete
// (size and, when given, SHA-256 as the catalogue says). nullopt otherwise.
std::optional<std::string> Package_To_Run(const Program_Context& ctx, const std::string& section);

// What flashrun is told of one package: the parameter text, and the catalogue's size and
// SHA-256 (empty when it gives none), which flashrun run as root checks its own copy against.
// flashrun run as root takes size and digest only from the record, which it checks against the
// release keys beside it.
struct Installer_Call {
  std::string parameters;
  std::string size;
  std::string sha256;
  std::string record;     // the record as one argument (--record), empty when it has none
  std::string signature;  // its release signature (--signature), empty when it has none
  std::string drive;      // the device node of the drive it is for (--drive), empty: none named
};
// The call for the package of a section: its parameter text and the section's record.
Installer_Call Installer_Call_Of(const Program_Context& ctx, const std::string& section,
                                 const std::string& package_file);

// The program and arguments that run flashrun of the install folder on the call: flashrun
// itself, or the elevation command with flashrun's path first when the rights say so. The
// work folder goes along (--work): it holds update/ and takes the result file, and an
// elevated flashrun does not start in it.
std::vector<std::string> Installer_Command(const Program_Context& ctx, platform::Installer_Rights rights,
                                           const Installer_Call& call);

// Starts that command in the work folder. The job's finished comes however long it takes,
// with no bound: cutting a firmware write short can leave the drive unusable.
void Installer_Start(const Program_Context& ctx, platform::Process_Job& job,
                     platform::Installer_Rights rights, const Installer_Call& call);

// Error codes of flashrun's table that the agent records itself, when an elevated flashrun
// never ran: the user dismissed the request, or no authorization could be had.
inline constexpr int kAuthorizationDismissed = 1010;
inline constexpr int kAuthorizationUnavailable = 1011;
// The same for a package the agent never hands to flashrun: it would run as root and this
// installation holds no release key to verify it with; its record carries no signature by an
// installed release key; the flashrun that would run as root may be changed by another user.
inline constexpr int kReleaseKeyMissing = 1012;
inline constexpr int kRecordNotSigned = 1013;
inline constexpr int kInstallerNotRoots = 1014;
// The drive the package is for is no longer connected (or, as flashrun finds, the drive at its
// node is no longer that model).
inline constexpr int kDriveGone = 1015;

// An elevated start that never reached flashrun: the code to record and the cause to log.
struct Installer_Refusal {
  int code = 0;
  std::string cause;
};
// advice, when given, follows an authorization that could not be had, in parentheses: how to
// get one where the run is.
std::optional<Installer_Refusal> Installer_Refused(platform::Installer_Rights rights,
                                                   const platform::Run_Result& result,
                                                   const std::string& advice = {});
// Before anything starts: why the section's package must not go to flashrun at all. Without a
// release key a package never runs as root; with one, only a record it signed runs.
std::optional<Installer_Refusal> Installer_Precheck(const Program_Context& ctx,
                                                    platform::Installer_Rights rights,
                                                    const std::string& section);

}  // namespace quelta
