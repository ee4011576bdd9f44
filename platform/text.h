// Small text routines every layer uses: texts are UTF-8 std::string throughout.
#pragma once
#include <istream>
#include <string>

namespace quelta::platform {

// Text with surrounding blanks (space, tab, CR, LF) removed.
std::string Trim(const std::string& text);
// ASCII letters in lower or upper case.
std::string Lower(std::string text);
std::string Upper(std::string text);
// Equal without regard to the case of ASCII letters.
bool Same_Text(const std::string& a, const std::string& b);
inline bool Starts_With(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
// The value of a hexadecimal digit in either case; -1 for any other character.
inline int Hex_Digit_Value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// At most max_bytes bytes, never splitting a UTF-8 character.
std::string Cut_Utf8(const std::string& text, size_t max_bytes);
// Reads the next line of in (without its LF) into line, keeping at most max_bytes bytes of
// it (cut at a character boundary) and skipping the rest, so a huge line costs no memory.
// False at the end of the input.
bool Line_Read_Bounded(std::istream& in, std::string& line, size_t max_bytes);
// Value of an environment variable; "" when unset.
std::string Env(const char* name);

}  // namespace quelta::platform
