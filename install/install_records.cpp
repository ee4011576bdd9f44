/*
 * Writes what a finished package leaves on disk: the model's install record (ret, upver, oldver),
 * and, from the run's end, the lines appended to the result list. FW_Install_OK_Set is reached
 * from each status line of flashrun's result, and Succ_Result_Set is reached once the last package
 * of the run is over.
 */
#include "install/install_records.h"

#include <cerrno>
#include <fstream>

#include "common/messages.h"
#include "common/setting_keys.h"
#include "common/settings.h"
#include "discovery/drive_inventory.h"
#include "install/result_file.h"
#include "platform/profile.h"

namespace quelta {

void FW_Install_OK_Set(const Program_Context& ctx, const std::string& model, const std::string& status,
                       const Drive_Inventory& drives) {
  (void)Record_Write(ctx, model, record::ret, status);
  // A failed run installed nothing, so no new version is recorded.
  const std::string upver =
      Install_Status_Of(status) == Install_Status::Ng ? "" : Trim(Catalog_Read(ctx, model, catalog::ver));
  (void)Record_Write(ctx, model, record::upver, upver);
  // Slots are walked from 1 to kDriveSlots, and each match overwrites oldver, so the last matching
  // slot wins. For example, the model in slots 2 and 4 gives slot 4's version. The slot's model is
  // trimmed, and both sides are upper-cased.
  std::string oldver;
  for (int slot = 1; slot <= kDriveSlots; ++slot)
    if (Upper(Trim(drives.Slot(slot).model)) == Upper(model)) oldver = drives.Slot(slot).version;
  (void)Record_Write(ctx, model, record::oldver, oldver);
}

void Succ_Result_Set(const Program_Context& ctx, const std::vector<std::string>& run_list) {
  const std::string path = ctx.work_folder + kResultListName;
  // An existing read-only list would make the append fail, so it is made writable first; a missing
  // file is created by the open below.
  if (File_Exists(path)) platform::File_Make_Writable(path);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  for (const std::string& entry : run_list) {
    const std::string item = Trim(entry);
    const std::string result = Catalog_Read(ctx, item, catalog::setupresult);
    // Entries whose setupresult is neither OK nor NG leave no line.
    if (Install_Status_Of(result) == Install_Status::None) continue;
    const std::string line =
        std::string("model=") + item + kResultListSep + "ver=" + Catalog_Read(ctx, item, catalog::ver) +
        kResultListSep + ctx.Lang_Code() + "=" + Catalog_Read(ctx, item, ctx.Lang_Code()) + kResultListSep +
        "result=" + result + kResultListSep + "date=" + Catalog_Read(ctx, item, catalog::setupdate) + "\r\n";
    // A line that cannot be written is lost alone (and logged); the next one is tried.
    errno = 0;
    out << line << std::flush;
    // A failure with errno still 0 is logged with EIO, so the log always carries a cause.
    if (!out) (void)Logged(ctx, File_Result::Failed("cannot write a line of", path, errno ? errno : EIO));
    // The stream's error state is sticky; clearing it lets the next line be tried.
    out.clear();
  }
}

}  // namespace quelta
