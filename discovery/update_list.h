// The update list: which drives get new firmware, kept in section "update" of norrid.ini,
// with per-model flags in each model's section.
#pragma once
#include <string>
#include <vector>

#include "common/program_context.h"

namespace quelta {

struct Drive_Inventory;

inline constexpr const char* kUpdateSection = "update";

// Rebuilds norrid.ini from norrid.dat, then lists every drive slot whose model has a newer
// firmware that applies to the drive's version. True when at least one entry was made.
bool Update_List_Make(const Program_Context& ctx, const Drive_Inventory& inventory);

// Marks the entries whose package is complete on disk (download=1). True when no entry's
// download flag is "0"; an empty list gives true.
bool Down_File_Check(const Program_Context& ctx);

// The section names of the update list, in list order (split at ",").
std::vector<std::string> Update_List_Entries(const Program_Context& ctx);

// An entry of the update list with its drive slot: the up_seq entry of the same place.
struct Update_List_Entry {
  std::string section;  // catalogue section of the entry
  std::string slot;     // its drive slot, from up_seq
};
// Every entry with its slot, in list order, both trimmed.
std::vector<Update_List_Entry> Update_List_Slots(const Program_Context& ctx);

// 1 when version a is newer than b, -1 when older, 0 when equal.
int Ver_Compare(const std::string& a, const std::string& b);

}  // namespace quelta
