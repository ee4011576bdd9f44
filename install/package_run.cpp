/*
 * Prepares and starts flashrun for one package. Package_To_Run picks the file to run, and
 * Installer_Precheck refuses a package before any process exists. Installer_Call_Of and
 * Installer_Command build the argument list, Installer_Start hands it to a process job, and
 * Installer_Refused reads the job's result for failures that belong to the elevation command. The
 * run job calls them in that order for each package.
 */
#include "install/package_run.h"

#include <filesystem>

#include "common/settings.h"
#include "common/signed_reply.h"
#include "discovery/firmware_record.h"
#include "discovery/package_path.h"
#include "platform/safe_files.h"

namespace quelta {

std::string Installer_Parameters(const std::string& package_file, const std::string& filepar) {
  // For example, "/w/update/a.bin" with filepar "-q" gives "/w/update/a.bin -q"; an empty filepar
  // leaves the bare path.
  return filepar.empty() ? package_file : package_file + " " + filepar;
}

std::optional<std::string> Package_To_Run(const Program_Context& ctx, const std::string& section) {
  const auto file = Package_File(ctx, section);
  if (!file) return std::nullopt;
  // The download makes update/ and the package folder as real folders and never writes
  // through a link; a link found there was planted by someone else.
  const std::string folder = std::filesystem::path(*file).parent_path().string();
  if (platform::Is_Symlink(ctx.work_folder + "update") || platform::Is_Symlink(folder) ||
      platform::Is_Symlink(*file))
    return std::nullopt;
  // Package_State judges size and digest; any result other than Complete goes to Package_Reject
  // with that check before nullopt is returned.
  const Package_Check check = Package_State(ctx, section);
  if (check == Package_Check::Complete) return file;
  Package_Reject(ctx, section, check);
  return std::nullopt;
}

Installer_Call Installer_Call_Of(const Program_Context& ctx, const std::string& section,
                                 const std::string& package_file) {
  const Firmware_Record record = Section_Record(ctx, section);
  // The fields follow Installer_Call's order: parameters, size, sha256, record, signature. drive
  // is left empty for the caller to fill.
  return {Installer_Parameters(package_file, record.filepar),
          record.filesize,
          record.sha256,
          Record_Argument(record),
          Section_Record_Signature(ctx, section),
          {}};
}

std::vector<std::string> Installer_Command(const Program_Context& ctx, platform::Installer_Rights rights,
                                           const Installer_Call& call) {
  std::vector<std::string> command;
  // With elevation, the elevation command's words come first and flashrun's path becomes one of
  // its arguments.
  if (rights == platform::Installer_Rights::Elevated) command = platform::Elevate_Command();
  command.push_back(ctx.install_folder + kInstallerName);
  command.insert(command.end(), {"--work", ctx.work_folder});
  // Each option is added only when its value is non-empty, so flashrun never sees an option
  // followed by an empty value.
  if (!call.size.empty()) command.insert(command.end(), {"--size", call.size});
  if (!call.sha256.empty()) command.insert(command.end(), {"--sha256", call.sha256});
  if (!call.record.empty()) command.insert(command.end(), {"--record", call.record});
  if (!call.signature.empty()) command.insert(command.end(), {"--signature", call.signature});
  if (!call.drive.empty()) command.insert(command.end(), {"--drive", call.drive});
  // One argument: flashrun finds a path holding two blanks in a row only in an unsplit text.
  command.push_back(call.parameters);
  return command;
}

void Installer_Start(const Program_Context& ctx, platform::Process_Job& job,
                     platform::Installer_Rights rights, const Installer_Call& call) {
  std::vector<std::string> command = Installer_Command(ctx, rights, call);
  // The first word is the program to start (flashrun or the elevation command); the rest become
  // its arguments, and it starts in the work folder.
  const std::string program = command.front();
  command.erase(command.begin());
  job.Start(program, command, ctx.work_folder, -1);
}

std::optional<Installer_Refusal> Installer_Refused(platform::Installer_Rights rights,
                                                   const platform::Run_Result& result,
                                                   const std::string& advice) {
  // For other rights nothing is refused here; whatever happened, the result file decides.
  if (rights != platform::Installer_Rights::Elevated) return std::nullopt;
  const std::string advised = advice.empty() ? "" : " (" + advice + ")";
  // The elevation command could not be started at all; its error text goes into the cause,
  // followed by the advice.
  if (!result.started)
    return Installer_Refusal{kAuthorizationUnavailable,
                             "authorization not available: " + result.error + advised};
  // A run that did not finish gives no refusal; what it left is judged from the result file.
  if (!result.finished) return std::nullopt;
  // flashrun itself ends with 0, 1 or 2: these two are the elevation command's own.
  if (result.exit_code == platform::kElevateDismissed)
    return Installer_Refusal{kAuthorizationDismissed, "authorization dismissed"};
  if (result.exit_code == platform::kElevateUnavailable)
    return Installer_Refusal{kAuthorizationUnavailable, "authorization not available" + advised};
  return std::nullopt;
}

}  // namespace quelta

namespace quelta {

std::optional<Installer_Refusal> Installer_Precheck(const Program_Context& ctx,
                                                    platform::Installer_Rights rights,
                                                    const std::string& section) {
  const bool keys = Release_Keys_Installed(ctx);
  // Order matters. A root or elevated run without any release key is refused first. A user-only
  // run without keys skips both key checks.
  if (rights != platform::Installer_Rights::User_Only && !keys)
    return Installer_Refusal{kReleaseKeyMissing,
                             "refused: no release key installed, firmware cannot be verified"};
  // Once keys are installed, even a user-only run needs a validly signed record.
  if (keys) {
    const Record_Trust trust = Record_Trust_Of(ctx, section);
    if (!trust.valid) return Installer_Refusal{kRecordNotSigned, "refused: " + trust.why};
  }
  std::string why;
  // Root rights also require flashrun to pass Root_May_Run; why carries its reason into the cause.
  if (rights == platform::Installer_Rights::Root &&
      !platform::Root_May_Run(ctx.install_folder + kInstallerName, why))
    return Installer_Refusal{kInstallerNotRoots, "refused: " + why};
  return std::nullopt;
}

}  // namespace quelta
