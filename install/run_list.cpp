/*
 * Keeps the update list entries, moved out in list order, whose catalogue section has download and
 * setupselect On and setup Off.
 */
#include "install/run_list.h"

#include "common/setting_keys.h"
#include "common/settings.h"
#include "discovery/update_list.h"

#include <utility>

namespace quelta {

std::vector<Run_Item> Run_List_Get(const Program_Context& ctx) {
  std::vector<Run_Item> run;
  for (Run_Item& entry : Update_List_Slots(ctx)) {
    const std::string& section = entry.section;
    // A flag that is neither On nor Off, on any of the three, drops the entry.
    if (Catalog_Flag(ctx, section, catalog::download) == Flag::On &&
        Catalog_Flag(ctx, section, catalog::setupselect) == Flag::On &&
        Catalog_Flag(ctx, section, catalog::setup) == Flag::Off)
      run.push_back(std::move(entry));
  }
  return run;
}

}  // namespace quelta
