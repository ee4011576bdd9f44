/*
 * Turns raw drive answers into text fields. Byte ranges of INQUIRY data, the serial page and ATA
 * identify words are cut out, and each passes through Drive_Text, which blanks unprintable bytes,
 * trims and bounds it. Identify words come from raw little-endian bytes or from hex text, both
 * capped at kAtaIdentifyWords.
 */
#include "platform/drive_identity.h"

#include "platform/text.h"

#include <algorithm>

namespace quelta::platform {
namespace {

// Bytes first..last (inclusive) of data, as far as data reaches.
std::string_view Field(std::string_view data, size_t first, size_t last) {
  if (first >= data.size()) return {};
  // A 20-byte answer asked for 16..31 gives bytes 16..19: min(32, 20) - 16 = 4 bytes.
  return data.substr(first, std::min(last + 1, data.size()) - first);
}

std::string Ata_String(const std::vector<uint16_t>& words, size_t first, size_t last) {
  std::string bytes;
  for (size_t i = first; i <= last && i < words.size(); ++i) {
    // The high byte is the first character, so word 0x4142 gives "AB".
    bytes += static_cast<char>(words[i] >> 8);
    bytes += static_cast<char>(words[i] & 0xFF);
  }
  return Drive_Text(bytes);
}

}  // namespace

std::string Drive_Text(std::string_view bytes) {
  std::string text(bytes);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = ' ';
  size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  // The limit counts from the first non-blank, and the cut may leave blanks at the end, which the
  // next line removes.
  text = text.substr(b, std::min(text.find_last_not_of(' ') - b + 1, kDriveTextLimit));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

Inquiry_Identity Inquiry_Identity_Of(std::string_view data) {
  return {Drive_Text(Field(data, 8, 15)), Drive_Text(Field(data, 16, 31)), Drive_Text(Field(data, 32, 35))};
}

std::string Unit_Serial_Of(std::string_view page) {
  // Byte 1 is the page code and byte 3 the length; length 20 with only 10 bytes after the header
  // gives those 10.
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return {};
  size_t length = static_cast<unsigned char>(page[3]);
  return Drive_Text(page.substr(4, std::min(length, page.size() - 4)));
}

std::vector<uint16_t> Ata_Words_Of(std::string_view data) {
  std::vector<uint16_t> words;
  // The low byte comes first; an odd last byte is dropped.
  for (size_t i = 0; i + 1 < data.size() && words.size() < kAtaIdentifyWords; i += 2)
    words.push_back(static_cast<uint16_t>(static_cast<unsigned char>(data[i]) |
                                          static_cast<unsigned char>(data[i + 1]) << 8));
  return words;
}

std::vector<uint16_t> Ata_Words_Of_Hex(std::string_view text) {
  std::vector<uint16_t> words;
  size_t i = 0;
  while (words.size() < kAtaIdentifyWords) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    // Blanks at the end stop the scan with the words read so far.
    if (i == text.size()) break;
    unsigned value = 0;
    size_t digits = 0;
    for (; i < text.size() && Hex_Digit_Value(text[i]) >= 0; ++i, ++digits)
      value = value << 4 | Hex_Digit_Value(text[i]);
    // A word is one to four hex digits, ended by a blank or the end of the text.
    if (digits == 0 || digits > 4 ||
        (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r'))
      return {};
    words.push_back(static_cast<uint16_t>(value));
  }
  return words;
}

Ata_Identity Ata_Identity_Of(const std::vector<uint16_t>& words) {
  return {Ata_String(words, 10, 19), Ata_String(words, 23, 26), Ata_String(words, 27, 46)};
}

}  // namespace quelta::platform
