// Small text helpers for requests and replies: query decoding, HTML escaping, log-safe text.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace fwserver {

using Query_Items = std::vector<std::pair<std::string, std::string>>;

// Decodes %XX escapes; with plus_is_blank, "+" becomes a blank (query strings).
std::string Percent_Decode(const std::string& text, bool plus_is_blank);

// Splits a raw query string ("a=1&b=2") into decoded key/value pairs in their order.
// A part without "=" gives the key with an empty value; empty parts are skipped.
Query_Items Query_Parse(const std::string& raw_query);

// First value of key in items; empty when missing.
std::string Query_Value(const Query_Items& items, const std::string& key);

std::string Html_Escape(const std::string& text);

// ASCII lower case (models and OS codes are compared this way).
std::string Lower(std::string text);
std::string Trim(const std::string& text);

// Control characters written as \xNN, so request data cannot forge log or table lines.
std::string Printable(const std::string& text);

}  // namespace fwserver
