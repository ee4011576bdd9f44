/*
 * Answers system version, UI language and locale questions from QUELTA_ environment overrides
 * first, falling back to fixed values or to the process locale.
 */
#include "platform/sysinfo.h"
#include "platform/text.h"

#include <QLocale>
#include <QString>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace quelta::platform {
namespace {

// Accepts only text that stoi reads in full: "12x", empty text and out-of-range numbers give
// false, while stoi skips a leading blank.
bool To_Int(const std::string& s, int& out) {
  try {
    size_t used = 0;
    out = std::stoi(s, &used);
    return used == s.size();
  } catch (...) {
    return false;
  }
}

}  // namespace

Os_Version_Data Os_Version_Get() {
  std::string spec = Env("QUELTA_OS_VERSION");
  Os_Version_Data d;
  // Without an override the version is the fixed set of values below.
  if (spec.empty()) {
    // Linux presents itself as the newest supported system.
    d.ok = true;
    d.major = 6;
    d.minor = 0;
    d.platform_id = 2;
    d.product_type = 1;
    return d;
  }
  std::vector<std::string> parts;
  std::stringstream ss(spec);
  std::string part;
  while (std::getline(ss, part, ';')) parts.push_back(part);
  // The override needs exactly five ';'-separated parts: "major.minor", platform id, CSD text,
  // service pack and product type, as in "5.1;2;Service Pack 3;3;1". On any malformed part ok
  // stays false, though fields parsed before it keep their values.
  if (parts.size() != 5) return d;
  size_t dot = parts[0].find('.');
  if (dot == std::string::npos) return d;
  if (!To_Int(parts[0].substr(0, dot), d.major) || !To_Int(parts[0].substr(dot + 1), d.minor) ||
      !To_Int(parts[1], d.platform_id) || !To_Int(parts[3], d.service_pack) ||
      !To_Int(parts[4], d.product_type))
    return d;
  d.csd = parts[2];
  d.ok = true;
  return d;
}

int Ui_Lang_Id() {
  int id = 0;
  std::string forced = Env("QUELTA_UI_LANGID");
  // A forced id that is not a whole number is ignored.
  if (!forced.empty() && To_Int(forced, id)) return id;

  std::string locale;
  // The first non-empty of LC_ALL, LC_MESSAGES and LANG is used, the usual POSIX order.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = Env(var);
    if (!locale.empty()) break;
  }
  // "pt_PT.UTF-8" gives lang "pt" and territory "PT". An empty locale gives an empty lang and
  // reaches the last return.
  std::string lang = locale.substr(0, locale.find_first_of("_.@"));
  std::string territory;
  size_t us = locale.find('_');
  if (us != std::string::npos) territory = locale.substr(us + 1, locale.find_first_of(".@", us) - us - 1);

  if (lang == "ko") return 1042;
  if (lang == "ja") return 1041;
  if (lang == "de") return 1031;
  if (lang == "es") return 3082;
  if (lang == "fr") return 1036;
  if (lang == "it") return 1040;
  if (lang == "pl") return 1045;
  // Only Portuguese depends on the territory; any territory other than PT, or none, gets the
  // second id. Unlisted languages, C and POSIX included, get the last id.
  if (lang == "pt") return territory == "PT" ? 2070 : 1046;
  return 1033;
}

std::string Locale_English_Name() {
  std::string forced = Env("QUELTA_LOCALE_NAME");
  if (!forced.empty()) return forced;
  // The POSIX locale ("C") speaks English.
  const QLocale::Language language = QLocale::system().language();
  // QLocale::C is reported as English; other languages use Qt's English name for them.
  return QLocale::languageToString(language == QLocale::C ? QLocale::English : language).toStdString();
}

}  // namespace quelta::platform
