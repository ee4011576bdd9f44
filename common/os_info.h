// Which operating system this is, as the system names and codes it.
#pragma once
#include <string>

#include "platform/sysinfo.h"

namespace quelta {

// The OS code: one of the supported systems, or none the programs run on. Queries, reports
// and the log write it as its word ("98SE", "ME", "2K", "XP", "VISTA", "NOT").
enum class Os_Code { Os_98SE, Os_ME, Os_2K, Os_XP, Os_VISTA, Not_Supported };
std::string Os_Code_Text(Os_Code code);

// Windows name of the running system.
std::string Os_Name_Get();
Os_Code Os_Code_Get();
// "-SP" and the running system's service pack number, or "".
std::string Sp_Suffix();

// The rules themselves, for any version data.
std::string Os_Name_From(const platform::Os_Version_Data& data, std::string& sp_suffix);
Os_Code Os_Code_From(const std::string& os_name);

}  // namespace quelta
