/*
 * Builds the failure report's profile query: the drive's slot is chosen first, then the OS code,
 * language and hardware facts come from the platform layer and are put into text by the
 * hardware_text rules, in a fixed key order.
 */
#include "server/system_profile.h"

#include "common/messages.h"
#include "common/os_info.h"
#include "common/settings.h"
#include "discovery/drive_inventory.h"
#include "platform/hardware.h"
#include "server/hardware_text.h"
#include "common/server_paths.h"

namespace quelta {
namespace {

// The slot of the drive concerned, 1..5; 0 for none.
int Profile_Slot(const std::string& model, const std::string& current_slot, const Drive_Inventory& drives) {
  const std::string slot = Trim(current_slot);
  // A single digit from 1 to kDriveSlots is taken as it is; "0", "12" or a blank text fall through
  // to the search by model.
  if (slot.size() == 1 && slot[0] >= '1' && slot[0] <= '0' + kDriveSlots) return slot[0] - '0';
  int chosen = 0;
  // The loop goes on after a match, so the last slot holding the model wins; case is ignored, and
  // only the slot's model is trimmed.
  for (int i = 1; i <= kDriveSlots; ++i)
    if (Upper(model) == Upper(Trim(drives.Slot(i).model))) chosen = i;
  return chosen;
}

}  // namespace

std::string Profile_Query(const std::string& model, const std::string& current_slot,
                          const Drive_Inventory& drives) {
  // With no match Profile_Slot gives 0, and slot 0 is what is read.
  const Drive_Slot& drive = drives.Slot(Profile_Slot(model, current_slot, drives));
  // Kept as its own statement so the suffix is set before Sp_Suffix reads it; inside one +
  // expression the order of the two calls would not be fixed.
  const std::string os_code = Os_Code_Text(Os_Code_Get());  // sets the service-pack suffix
  const platform::Fixed_Disks disks = platform::Fixed_Disks_Get();
  const platform::Cpu_Names cpu = platform::Cpu_Names_Get();
  return Query_Pairs({{"u_key", ""},
                      {"u_dos", os_code + Sp_Suffix()},
                      {"u_lang", Locale_Lang_Name()},
                      {"u_mb", Board_Text(platform::Board_Names())},
                      {"u_hd", Disk_Text(disks.bytes, disks.mounts)},
                      {"u_ram", Ram_Text(platform::Physical_Memory())},
                      {"u_cpu", Cpu_Text(platform::Cpu_Brand_Registers(), cpu.vendor, cpu.model)},
                      {"u_odd", model},
                      {"u_oddsn", drive.serial},
                      {"u_oddver", drive.version},
                      {"u_oddoem", drive.oem},
                      {"u_sw1", ""},
                      {"u_sw2", ""},
                      {"u_sw3", ""}});
}

}  // namespace quelta
