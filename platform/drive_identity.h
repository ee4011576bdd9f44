// What a CD/DVD drive says about itself, taken from its raw answers: standard INQUIRY
// data, the unit serial number page, ATA IDENTIFY (PACKET) DEVICE data, and that data as
// libata shows it in sysfs. Pure functions: no I/O, any input gives a bounded result.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelta::platform {

// Longest text taken from a drive answer.
inline constexpr size_t kDriveTextLimit = 64;

// Bytes of a drive answer as text: bytes that are not printable ASCII become blanks, then
// trimmed and cut to kDriveTextLimit bytes.
std::string Drive_Text(std::string_view bytes);

// Standard INQUIRY data: vendor (bytes 8..15), product (16..31), revision (32..35). A
// short answer gives what it holds.
struct Inquiry_Identity {
  std::string vendor, product, revision;
};
Inquiry_Identity Inquiry_Identity_Of(std::string_view data);

// The unit serial number page (INQUIRY, EVPD, page 0x80) with its 4-byte header: the
// serial, of the length byte 3 gives, bounded by what came. Empty for another page.
std::string Unit_Serial_Of(std::string_view page);

// ATA IDENTIFY (PACKET) DEVICE data as 16-bit words: from the 512 little-endian bytes of
// the command, or from libata's sysfs "id" text (words in hex, blanks and line ends
// between). At most 256 words; a short answer gives fewer. Text with anything but hex
// words gives none.
inline constexpr size_t kAtaIdentifyWords = 256;
std::vector<uint16_t> Ata_Words_Of(std::string_view data);
std::vector<uint16_t> Ata_Words_Of_Hex(std::string_view text);

// Serial (words 10-19), firmware revision (23-26) and model (27-46) of identify data.
// ATA strings keep two characters a word, the first in the high byte.
struct Ata_Identity {
  std::string serial, firmware, model;
};
Ata_Identity Ata_Identity_Of(const std::vector<uint16_t>& words);

}  // namespace quelta::platform
