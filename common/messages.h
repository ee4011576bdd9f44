// The message table and the user-interface language.
#pragma once
#include <string>

#include "common/language.h"
#include "common/message_keys.h"
#include "common/program_context.h"

namespace quelta {

inline constexpr const char* kMessageFileName = "msg_lang.ini";

// The language of the computer, and the one of a user-interface language identifier.
Language Ui_Lang_Get();
Language Lang_For(int lang_id);

// Text of the key in the section of the context's language; "" when missing.
std::string Msg_Text(const Program_Context& ctx, Msg_Key key);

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
