// The run: the entries of the update list whose package is downloaded and chosen for
// install and not yet installed.
#pragma once
#include <vector>

#include "discovery/update_list.h"
#include "common/program_context.h"

namespace quelta {

using Run_Item = Update_List_Entry;

// Entries of the update list (in list order) whose download and setupselect are "1" and
// setup is "0", each with the up_seq entry of the same place.
std::vector<Run_Item> Run_List_Get(const Program_Context& ctx);

}  // namespace quelta
