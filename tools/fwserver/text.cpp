/*
 * Helpers for request and reply text. Query_Parse splits a raw query at "&" before Percent_Decode
 * decodes keys and values, so an encoded "&" stays inside its value, and Query_Value looks up the
 * resulting pairs. The other functions turn text into forms fit for HTML, comparisons and logs.
 */
#include "tools/fwserver/text.h"

#include <cstdio>

#include "platform/text.h"

namespace fwserver {
// An escape is decoded only when two hex digits follow. "%zz" and a "%" near the end stay literal.
// "+" is checked only on undecoded characters, so "a%2Bb+c" gives "a+b c".
std::string Percent_Decode(const std::string& text, bool plus_is_blank) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      int hi = quelta::platform::Hex_Digit_Value(text[i + 1]),
          lo = quelta::platform::Hex_Digit_Value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plus_is_blank && c == '+') ? ' ' : c;
  }
  return out;
}

Query_Items Query_Parse(const std::string& raw_query) {
  Query_Items items;
  size_t start = 0;
  // Using <= also handles the last part. Only the first "=" splits, so "a=b=c&&d" gives
  // ("a","b=c") and ("d","").
  while (start <= raw_query.size()) {
    size_t end = raw_query.find('&', start);
    if (end == std::string::npos) end = raw_query.size();
    std::string part = raw_query.substr(start, end - start);
    if (!part.empty()) {
      size_t eq = part.find('=');
      if (eq == std::string::npos)
        items.emplace_back(Percent_Decode(part, true), std::string());
      else
        items.emplace_back(Percent_Decode(part.substr(0, eq), true),
                           Percent_Decode(part.substr(eq + 1), true));
    }
    start = end + 1;
  }
  return items;
}

// Keys compare exactly, case included. A missing key and an empty value both give "".
std::string Query_Value(const Query_Items& items, const std::string& key) {
  for (const auto& [k, v] : items)
    if (k == key) return v;
  return {};
}

// The result can go in element text or in an attribute quoted either way.
std::string Html_Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Only A to Z change, and bytes above 0x7F pass unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// For example, a newline becomes \x0A. Bytes of 0x80 and above pass unchanged.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace fwserver
