/*
 * Byte-level helpers on UTF-8 strings; Line_Read_Bounded reads a stream one byte at a time and
 * uses Cut_Utf8 to shorten an overlong line at a character boundary.
 */
#include "platform/text.h"

#include <algorithm>
#include <cstdlib>

namespace quelta::platform {

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t b = text.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(blanks) - b + 1);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

bool Same_Text(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string Cut_Utf8(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool Line_Read_Bounded(std::istream& in, std::string& line, size_t max_bytes) {
  line.clear();
  std::streambuf* buf = in.rdbuf();
  if (!buf) return false;
  bool any = false;
  // Bytes past the kept ones are still consumed, so the next call starts at the next line.
  for (int c = buf->sbumpc(); c != std::char_traits<char>::eof(); c = buf->sbumpc()) {
    any = true;
    if (c == '\n') break;
    // A few bytes past the bound tell where the last whole character ends.
    if (line.size() < max_bytes + 4) line.push_back(static_cast<char>(c));
  }
  // Only reading no byte at all means end of input; an empty line counts as read because its LF
  // set any.
  if (!any) {
    in.setstate(std::ios::eofbit);
    return false;
  }
  if (line.size() > max_bytes) line = Cut_Utf8(line, max_bytes);
  return true;
}

}  // namespace quelta::platform
