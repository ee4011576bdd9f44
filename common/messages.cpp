#include "common/messages.h"

#include <algorithm>

#include "common/settings.h"
#include "platform/sysinfo.h"

namespace quelta {
namespace {

constexpr std::pair<Language, const char*> kCodes[] = {
    {Language::Kor, "kor"}, {Language::Eng, "eng"}, {Language::Jpn, "jpn"},
    {Language::Ptg, "ptg"}, {Language::Esn, "esn"}, {Language::Deu, "deu"},
    {Language::Plk, "plk"}, {Language::Fra, "fra"}, {Language::Ita, "ita"}};

Language& Current() {
  static Language lang = Language::Eng;
  return lang;
}
std::string& Code() {
  static std::string code = "eng";
  return code;
}

}  // namespace

std::string Lang_Text(Language lang) {
  for (const auto& [l, code] : kCodes)
    if (l == lang) return code;
  return "eng";
}

std::optional<Language> Language_Of(const std::string& code) {
  for (const auto& [l, word] : kCodes)
    if (Same_Text(code, word)) return l;
  return std::nullopt;
}

Language Lang_For(int lang_id) {
  switch (lang_id & 0x3FF) {
    case 7: return Language::Deu;
    case 10: return Language::Esn;
    case 12: return Language::Fra;
    case 16: return Language::Ita;
    case 17: return Language::Jpn;
    case 18: return Language::Kor;
    case 21: return Language::Plk;
    case 22: return lang_id == 2070 ? Language::Ptg : Language::Eng;
    default: return Language::Eng;
  }
}

Language Ui_Lang_Get() { return Lang_For(platform::Ui_Lang_Id()); }

Language Lang() { return Current(); }
const std::string& Lang_Code() { return Code(); }
void Lang_Set(Language lang) {
  Current() = lang;
  Code() = Lang_Text(lang);
}
void Lang_Code_Set(const std::string& code) { Lang_Set(Language_Of(code).value_or(Language::Eng)); }

std::string Msg_Text(Msg_Key key) {
  return Ini_Read(Install_Folder() + kMessageFileName, Lang_Code() + "_msg", key.text, kDataBuffer);
}

std::string Locale_Lang_Name() {
  std::string name = platform::Locale_English_Name();
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  return platform::Cut_Utf8(name, 48);
}

bool Uses_Jpn_Font(Language lang) { return lang == Language::Jpn; }

Msg_Key Idle_Tip_Key(Language lang) { return lang == Language::Kor ? msg::desc201 : msg::desc65; }

bool Shows_Support_Items(Language lang) { return lang == Language::Kor; }

int Popup_Message_Top(Language lang) { return (lang == Language::Esn || lang == Language::Deu) ? 42 : 45; }

int Note_Line_Gap(Language lang) {
  switch (lang) {
    case Language::Kor:
    case Language::Ptg:
    case Language::Eng: return 210;
    case Language::Jpn: return 195;
    case Language::Esn:
    case Language::Deu:
    case Language::Plk: return 165;
    case Language::Fra: return 120;
    case Language::Ita: return 60;
  }
  return 0;
}

}  // namespace quelta
