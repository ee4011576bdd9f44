// What a package run leaves behind: the install record fwins.ini and the result list
// fwresult.dat.
#pragma once
#include <string>
#include <vector>

#include "common/program_context.h"

namespace quelta {

struct Drive_Inventory;

inline constexpr const char* kResultListName = "fwresult.dat";
// Separator between the fields of a line of fwresult.dat.
inline constexpr char kResultListSep = '\x0F';

// Writes the model's section of fwins.ini: ret = status; upver = the catalogue's ver, or ""
// when the status is NG; oldver = the version of the last drive slot holding the model, or "".
void FW_Install_OK_Set(const Program_Context& ctx, const std::string& model, const std::string& status,
                       const Drive_Inventory& drives);

// Appends one line to fwresult.dat (created when missing, made writable when read-only) for
// each entry of the run whose setupresult is OK or NG: model, ver, the description in the
// current language, result and date, joined by 0x0F and ended by CR LF.
void Succ_Result_Set(const Program_Context& ctx, const std::vector<std::string>& run_list);

}  // namespace quelta
