/*
 * Picks the interface language from the system's language identifier, reads message text from
 * msg_lang.ini in the install folder, and supplies the few layout values that differ by language.
 */
#include "common/messages.h"

#include <algorithm>

#include "common/settings.h"
#include "platform/sysinfo.h"

namespace quelta {

Language Lang_For(int lang_id) {
  // Only the low 10 bits are compared: e.g. 2070 & 0x3FF = 22, and of the identifiers with those
  // bits equal to 22, only 2070 itself gives Ptg, so 1046 gives Eng.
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

std::string Msg_Text(const Program_Context& ctx, Msg_Key key) {
  // The section is the context's language code with "_msg" appended, e.g. "eng_msg" when that code
  // is eng.
  return Ini_Read(ctx.install_folder + kMessageFileName, ctx.Lang_Code() + "_msg", key.text, kDataBuffer);
}

std::string Locale_Lang_Name() {
  std::string name = platform::Locale_English_Name();
  // Embedded NUL characters are removed before the cut, so the length counts only text.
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
  // Reached only for a value outside the enumeration.
  return 0;
}

}  // namespace quelta
