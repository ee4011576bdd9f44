// The message table and the user-interface language.
#pragma once
#include <optional>
#include <string>

#include "common/message_keys.h"

namespace quelta {

inline constexpr const char* kMessageFileName = "msg_lang.ini";

// The languages of the message table. Files and the server know each by its code: kor, eng,
// jpn, ptg, esn, deu, plk, fra, ita (the message table's sections, the catalogue's and the
// history's description keys, the consent notices' names).
enum class Language { Kor, Eng, Jpn, Ptg, Esn, Deu, Plk, Fra, Ita };
std::string Lang_Text(Language lang);
// The language of a code, in any case; nullopt for none of them.
std::optional<Language> Language_Of(const std::string& code);

// The language of the computer, and the one of a user-interface language identifier.
Language Ui_Lang_Get();
Language Lang_For(int lang_id);

// The language chosen at start-up, used by every text lookup; Lang_Code() is its code.
Language Lang();
const std::string& Lang_Code();
void Lang_Set(Language lang);
// The language of a code (English for none of them).
void Lang_Code_Set(const std::string& code);

// Text of the key in the current language's section; "" when missing.
std::string Msg_Text(Msg_Key key);

// English name of the user's language, at most 48 characters.
std::string Locale_Lang_Name();

// Layout values that depend on the language.
inline constexpr const char* kJpnFontFamily = "MS PGothic";
// Fonts on this platform that stand in for it, in order of preference.
inline constexpr const char* kJpnFontFallbacks[] = {"MS PGothic", "IPAPGothic", "IPAGothic"};
bool Uses_Jpn_Font(Language lang);
// Tray tip when no drive or no update is found.
Msg_Key Idle_Tip_Key(Language lang);
// Whether the tray menu shows the support items.
bool Shows_Support_Items(Language lang);
// Top of the popup's message label, in pixels.
int Popup_Message_Top(Language lang);
// Gap between the install prompt's note lines, in twips.
int Note_Line_Gap(Language lang);

}  // namespace quelta
