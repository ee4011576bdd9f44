#include "common/messages.h"

#include <algorithm>

#include "common/settings.h"
#include "platform/sysinfo.h"

namespace quelta {
namespace {
std::string& Code() {
  static std::string code = "eng";
  return code;
}
}  // namespace

std::string Lang_Code_For(int lang_id) {
  switch (lang_id & 0x3FF) {
    case 7: return "deu";
    case 10: return "esn";
    case 12: return "fra";
    case 16: return "ita";
    case 17: return "jpn";
    case 18: return "kor";
    case 21: return "plk";
    case 22: return lang_id == 2070 ? "ptg" : "eng";
    default: return "eng";
  }
}

std::string Ui_Lang_Get() { return Lang_Code_For(platform::Ui_Lang_Id()); }

const std::string& Lang_Code() { return Code(); }
void Lang_Code_Set(const std::string& code) { Code() = code; }

std::string Msg_Text(Msg_Key key) {
  return Ini_Read(Install_Folder() + kMessageFileName, Lang_Code() + "_msg", key.text, kDataBuffer);
}

std::string Locale_Lang_Name() {
  std::string name = platform::Locale_English_Name();
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  return platform::Cut_Utf8(name, 48);
}

bool Uses_Jpn_Font(const std::string& code) { return Same_Text(code, "jpn"); }

Msg_Key Idle_Tip_Key(const std::string& code) { return Same_Text(code, "kor") ? msg::desc201 : msg::desc65; }

bool Shows_Support_Items(const std::string& code) { return Same_Text(code, "kor"); }

int Popup_Message_Top(const std::string& code) {
  return (Same_Text(code, "esn") || Same_Text(code, "deu")) ? 42 : 45;
}

int Note_Line_Gap(const std::string& code) {
  std::string c = Lower(code);
  if (c == "kor" || c == "ptg" || c == "eng") return 210;
  if (c == "jpn") return 195;
  if (c == "esn" || c == "deu" || c == "plk") return 165;
  if (c == "fra") return 120;
  if (c == "ita") return 60;
  return 0;
}

}  // namespace quelta
