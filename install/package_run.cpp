#include "install/package_run.h"

#include <filesystem>

#include "common/settings.h"
#include "discovery/package_path.h"
#include "platform/safe_files.h"

namespace quelta {

std::string Installer_Parameters(const std::string& package_file, const std::string& filepar) {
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
  const Package_Check check = Package_State(ctx, section);
  if (check == Package_Check::Complete) return file;
  Package_Reject(ctx, section, check);
  return std::nullopt;
}

void Installer_Start(const Program_Context& ctx, platform::Process_Job& job, const std::string& parameters) {
  // One argument: flashrun finds a path holding two blanks in a row only in an unsplit text.
  job.Start(ctx.install_folder + kInstallerName, {parameters}, ctx.work_folder, -1);
}

}  // namespace quelta
