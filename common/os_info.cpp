/*
 * Maps the platform's version numbers to a Windows name plus an optional service pack suffix, then
 * maps that name to the small set of Os_Code values the programs support. The Get functions apply
 * the same rules to the running system.
 */
#include "common/os_info.h"

#include "common/settings.h"

namespace quelta {
std::string Os_Name_From(const platform::Os_Version_Data& d, std::string& sp_suffix) {
  sp_suffix.clear();
  if (!d.ok) return {};
  // The service pack text is cut at its first NUL and trimmed before it is compared with "C" or
  // "A".
  std::string csd = d.csd.substr(0, d.csd.find('\0'));
  csd = Trim(csd);
  std::string sp;
  std::string name;
  switch (d.major) {
    case 3: name = "Windows NT 3.51"; break;
    case 4:
      if (d.minor == 0)
        name = csd == "C" ? "Windows 95 OSR2" : (d.platform_id == 2 ? "Windows NT 4.0" : "Windows 95");
      else if (d.minor == 10)
        name = csd == "A" ? "Windows 98SE" : "Windows 98";
      else if (d.minor == 90)
        name = "Windows Me";
      break;
    case 5:
      if (d.minor == 0)
        name = d.product_type == 1 ? "Windows 2000" : "Windows 2000 Server";
      else if (d.minor == 1)
        name = "Windows XP";
      else if (d.minor == 2)
        name = "Windows Server 2003";
      // Only versions 5.0 to 5.2 carry a service pack number. For example, major 5, minor 1 and
      // service pack 2 give "Windows XP" and "-SP2", while service pack 0 gives no suffix.
      if (d.minor >= 0 && d.minor <= 2) sp = std::to_string(d.service_pack);
      break;
    // Any minor version of major 6 is named VISTA. An unlisted major, or major 4 with a minor
    // other than 0, 10 or 90, gives "".
    case 6: name = "Windows VISTA"; break;
    default: break;
  }
  if (!sp.empty() && sp != "0") sp_suffix = "-SP" + sp;
  return name;
}

Os_Code Os_Code_From(const std::string& os_name) {
  static const std::pair<const char*, Os_Code> kCodes[] = {{"Windows 98SE", Os_Code::Os_98SE},
                                                           {"Windows Me", Os_Code::Os_ME},
                                                           {"Windows 2000", Os_Code::Os_2K},
                                                           {"Windows XP", Os_Code::Os_XP},
                                                           {"Windows VISTA", Os_Code::Os_VISTA}};
  for (const auto& [name, code] : kCodes)
    if (Same_Text(os_name, name)) return code;
  // Names outside the table, such as "Windows 2000 Server", "Windows 95" or "", are Not_Supported.
  return Os_Code::Not_Supported;
}

std::string Os_Code_Text(Os_Code code) {
  switch (code) {
    case Os_Code::Os_98SE: return "98SE";
    case Os_Code::Os_ME: return "ME";
    case Os_Code::Os_2K: return "2K";
    case Os_Code::Os_XP: return "XP";
    case Os_Code::Os_VISTA: return "VISTA";
    case Os_Code::Not_Supported: break;
  }
  return "NOT";
}

std::string Os_Name_Get() {
  std::string suffix;
  return Os_Name_From(platform::Os_Version_Get(), suffix);
}
Os_Code Os_Code_Get() { return Os_Code_From(Os_Name_Get()); }
std::string Sp_Suffix() {
  std::string suffix;
  Os_Name_From(platform::Os_Version_Get(), suffix);
  return suffix;
}

}  // namespace quelta
