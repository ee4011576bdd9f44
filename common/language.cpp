/*
 * Converts between Language values and their three-letter codes, using one table for both
 * directions.
 */
#include "common/language.h"

#include "platform/text.h"

namespace quelta {
namespace {

constexpr std::pair<Language, const char*> kCodes[] = {
    {Language::Kor, "kor"}, {Language::Eng, "eng"}, {Language::Jpn, "jpn"},
    {Language::Ptg, "ptg"}, {Language::Esn, "esn"}, {Language::Deu, "deu"},
    {Language::Plk, "plk"}, {Language::Fra, "fra"}, {Language::Ita, "ita"}};

}  // namespace

std::string Lang_Text(Language lang) {
  for (const auto& [l, code] : kCodes)
    if (l == lang) return code;
  // A value missing from the table falls back to "eng".
  return "eng";
}

std::optional<Language> Language_Of(const std::string& code) {
  for (const auto& [l, word] : kCodes)
    if (platform::Same_Text(code, word)) return l;
  // An empty or unknown code, e.g. "en", gives nullopt.
  return std::nullopt;
}

}  // namespace quelta
