// Which operating system this is, as the system names and codes it.
#pragma once
#include <string>

#include "platform/sysinfo.h"

namespace quelta {

// Windows name of the running system; sets the service-pack suffix.
std::string Os_Name_Get();
// "98SE", "ME", "2K", "XP", "VISTA" or "NOT".
std::string Os_Code_Get();
// "-SP" and the service pack number, or "" (set by the last Os_Name_Get).
const std::string& Sp_Suffix();

// The rules themselves, for any version data.
std::string Os_Name_From(const platform::Os_Version_Data& data, std::string& sp_suffix);
std::string Os_Code_From(const std::string& os_name);

}  // namespace quelta
