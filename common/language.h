// The languages of the message table, by their codes.
#pragma once
#include <optional>
#include <string>

namespace quelta {

// Files and the server know each by its code: kor, eng, jpn, ptg, esn, deu, plk, fra, ita
// (the message table's sections, the catalogue's and the history's description keys, the
// consent notices' names).
enum class Language { Kor, Eng, Jpn, Ptg, Esn, Deu, Plk, Fra, Ita };
std::string Lang_Text(Language lang);
// The language of a code, in any case; nullopt for none of them.
std::optional<Language> Language_Of(const std::string& code);

}  // namespace quelta
