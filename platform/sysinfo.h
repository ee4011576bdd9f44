// Facts about the running system: version data and language.
#pragma once
#include <string>

namespace quelta::platform {

struct Os_Version_Data {
  bool ok = false;
  int major = 0;
  int minor = 0;
  int platform_id = 0;
  std::string csd;
  int service_pack = 0;
  int product_type = 0;
};

// From $QUELTA_OS_VERSION "major.minor;platform;csd;sp;type"; else 6.0, platform 2,
// no service pack, workstation.
Os_Version_Data Os_Version_Get();

// User-interface language identifier: $QUELTA_UI_LANGID, else from the messages locale.
int Ui_Lang_Id();

// English name of the user's language: $QUELTA_LOCALE_NAME, else the locale's language.
std::string Locale_English_Name();

}  // namespace quelta::platform
