// The message table and the user-interface language.
#pragma once
#include <string>

#include "common/message_keys.h"

namespace quelta {

inline constexpr const char* kMessageFileName = "msg_lang.ini";

// The language code of the computer (kor, eng, jpn, ptg, esn, deu, plk, fra, ita).
std::string Ui_Lang_Get();
// The code for a user-interface language identifier.
std::string Lang_Code_For(int lang_id);

// The language code chosen at start-up, used by every text lookup.
const std::string& Lang_Code();
void Lang_Code_Set(const std::string& code);

// Text of the key in the current language's section; "" when missing.
std::string Msg_Text(Msg_Key key);

// English name of the user's language, at most 48 characters.
std::string Locale_Lang_Name();

// Layout values that depend on the language.
inline constexpr const char* kJpnFontFamily = "MS PGothic";
// Fonts on this platform that stand in for it, in order of preference.
inline constexpr const char* kJpnFontFallbacks[] = {"MS PGothic", "IPAPGothic", "IPAGothic"};
bool Uses_Jpn_Font(const std::string& code);
// Tray tip when no drive or no update is found.
Msg_Key Idle_Tip_Key(const std::string& code);
// Whether the tray menu shows the support items.
bool Shows_Support_Items(const std::string& code);
// Top of the popup's message label, in pixels.
int Popup_Message_Top(const std::string& code);
// Gap between the install prompt's note lines, in twips.
int Note_Line_Gap(const std::string& code);

}  // namespace quelta
