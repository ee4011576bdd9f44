/*
 * Checks how drive identity fields are pulled from raw SCSI INQUIRY data, the unit serial page and
 * ATA IDENTIFY PACKET DEVICE words. The raw inputs are built by hand. Identify_Image gives one
 * 512-byte image that the ATA test reads in two ways: straight as bytes through Ata_Words_Of, and
 * as libata-style hex text made by Sysfs_Hex through Ata_Words_Of_Hex. Both readings must give the
 * same fields.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/drive_identity.h"

namespace quelta::platform {
namespace {

using namespace std::string_literals;

// Standard INQUIRY data of a CD/DVD drive: device type 5, removable, then vendor,
// product and revision as the drive pads them with blanks.
const std::string kInquiry =
    "\x05\x80\x05\x32\x1F\x00\x00\x00"s
    "QDATA   "
    "DVD-RW QD2080   "
    "1.02";

// 512 bytes of IDENTIFY PACKET DEVICE data, as the command returns them: little-endian
// words, strings two characters a word with the first in the high byte, so each pair
// of bytes below reads swapped.
std::string Identify_Image() {
  // 512 bytes make 256 words, and every word left unset reads as zero.
  std::string image(512, '\0');
  image[0] = '\x80';  // ATAPI device
  image[1] = '\x85';
  // Byte offsets are twice the word number: byte 20 begins word 10, and 20 bytes cover ten words.
  image.replace(20, 20, "DQ214365            ");                      // words 10-19: "QD123456"
  image.replace(46, 8, ".120    ");                                   // words 23-26: "1.02"
  image.replace(54, 40, "DQD DVR- WDQ0208                        ");  // words 27-46
  return image;
}

// The image as libata shows it in sysfs: each word in four hex digits, eight a line.
std::string Sysfs_Hex(const std::string& image) {
  std::string text;
  // Stopping at i + 1 < size drops an odd trailing byte, so the text has no half word. The low
  // byte comes first, as in the little-endian image.
  for (size_t i = 0; i + 1 < image.size(); i += 2) {
    char word[8];
    unsigned value = static_cast<unsigned char>(image[i]) | static_cast<unsigned char>(image[i + 1]) << 8;
    // A newline follows every eighth word: word 7 (i = 14) gives (7 + 1) % 8 == 0. Four digits,
    // the separator and the NUL fit the 8-byte buffer.
    std::snprintf(word, sizeof(word), "%04x%c", value, (i / 2 + 1) % 8 ? ' ' : '\n');
    text += word;
  }
  return text;
}

// The cases expect fields cut at fixed positions with the trailing blanks dropped. In "cut in the
// product", 20 bytes hold the 8-byte header, the 8 vendor bytes and 4 product bytes, so the
// product is "DVD-" and the revision is empty. In "not printable", control and high bytes become
// blanks and NULs are trimmed.
TEST(DriveIdentityTest, InquiryFields) {
  struct Case {
    const char* name;
    std::string data;
    const char *vendor, *product, *revision;
  };
  const Case cases[] = {
      {"standard", kInquiry, "QDATA", "DVD-RW QD2080", "1.02"},
      {"vendor data after it", kInquiry + std::string(60, '\xA5'), "QDATA", "DVD-RW QD2080", "1.02"},
      {"cut in the product", kInquiry.substr(0, 20), "QDATA", "DVD-", ""},
      {"header only", kInquiry.substr(0, 8), "", "", ""},
      {"empty", "", "", "", ""},
      {"not printable",
       "\x05\x80\x05\x32\x1F\x00\x00\x00Q\x01\xFFZ\x7F   \0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\t1.0\n"s, "Q  Z",
       "", "1.0"},
  };
  for (const auto& c : cases) {
    auto id = Inquiry_Identity_Of(c.data);
    EXPECT_EQ(id.vendor, c.vendor) << c.name;
    EXPECT_EQ(id.product, c.product) << c.name;
    EXPECT_EQ(id.revision, c.revision) << c.name;
  }
}

// The serial's length is read from the fourth header byte and capped by the bytes that actually
// came: 0x14 over six bytes gives "ABCDEF", and 0x03 gives "ABC". A different second byte, a
// header cut short or an empty page gives no serial. A serial longer than kDriveTextLimit is cut
// to that limit.
TEST(DriveIdentityTest, UnitSerialPage) {
  const std::string long_serial(200, 'S');
  struct Case {
    const char* name;
    std::string page;
    std::string serial;
  };
  const Case cases[] = {
      {"blank padded", "\x05\x80\x00\x0C  QD00123456"s, "QD00123456"},
      {"zero padded", "\x05\x80\x00\x10QD7\0\0\0\0\0\0\0\0\0\0\0\0\0"s, "QD7"},
      {"length beyond what came",
       "\x05\x80\x00\x14"
       "ABCDEF"s,
       "ABCDEF"},
      {"length shorter than what came",
       "\x05\x80\x00\x03"
       "ABCDEF"s,
       "ABC"},
      {"no serial", "\x05\x80\x00\x00"s, ""},
      {"another page",
       "\x05\x83\x00\x06"
       "ABCDEF"s,
       ""},
      {"shorter than the header", "\x05\x80\x00"s, ""},
      {"empty", "", ""},
      {"not printable",
       "\x05\x80\x00\x07"
       "AB\x07"
       "CD\xE9"
       "E"s,
       "AB CD E"},
      {"over-long", "\x05\x80\x00\xC8"s + long_serial, long_serial.substr(0, kDriveTextLimit)},
  };
  for (const auto& c : cases) EXPECT_EQ(Unit_Serial_Of(c.page), c.serial) << c.name;
}

// The word count is checked before the fields. Bytes beyond 512, or hex text beyond 256 words, are
// ignored. In hex text, any token that is not exactly four hex digits rejects the whole text,
// leaving 0 words.
TEST(DriveIdentityTest, AtaIdentifyData) {
  const std::string image = Identify_Image();
  // The serial words alone, written as a person would read them off the screen.
  const std::string serial_words =
      "0000 0000 0000 0000 0000 0000 0000 0000\n"
      "0000 0000 5144 3132 3334 3536 2020 2020\n"
      "2020 2020 2020 2020\n";
  std::string model_not_printable = image;
  model_not_printable[55] = '\x01';  // the model's first character
  model_not_printable[56] = '\xFF';  // its fourth
  struct Case {
    const char* name;
    std::vector<uint16_t> words;
    size_t count;
    const char *serial, *firmware, *model;
  };
  // In "cut in the firmware", 49 bytes give 24 words, so only word 23 of the firmware words 23-26
  // exists and the firmware reads "1.". In "odd last byte", 21 bytes give 10 words, which end
  // before the serial's words.
  const Case cases[] = {
      {"command data", Ata_Words_Of(image), 256, "QD123456", "1.02", "QD DVD-RW QD2080"},
      {"sysfs text", Ata_Words_Of_Hex(Sysfs_Hex(image)), 256, "QD123456", "1.02", "QD DVD-RW QD2080"},
      {"sysfs text, capitals and CR LF",
       Ata_Words_Of_Hex("\r\n0000\t0000 0000 0000 0000 0000 0000 0000 0000 0000 "
                        "5144 3132 3334 3536 2020 ABCD\r\n"),
       16, "QD123456", "", ""},
      {"sysfs serial words", Ata_Words_Of_Hex(serial_words), 20, "QD123456", "", ""},
      {"data over-long", Ata_Words_Of(image + image), 256, "QD123456", "1.02", "QD DVD-RW QD2080"},
      {"text over-long", Ata_Words_Of_Hex(Sysfs_Hex(image) + Sysfs_Hex(image)), 256, "QD123456", "1.02",
       "QD DVD-RW QD2080"},
      {"cut in the firmware", Ata_Words_Of(image.substr(0, 49)), 24, "QD123456", "1.", ""},
      {"odd last byte", Ata_Words_Of(image.substr(0, 21)), 10, "", "", ""},
      {"model not printable", Ata_Words_Of(model_not_printable), 256, "QD123456", "1.02", "D  VD-RW QD2080"},
      {"all ones", Ata_Words_Of(std::string(512, '\xFF')), 256, "", "", ""},
      {"empty data", Ata_Words_Of(""), 0, "", "", ""},
      {"empty text", Ata_Words_Of_Hex(" \n\n"), 0, "", "", ""},
      {"not hex", Ata_Words_Of_Hex("0000 51g4 3132"), 0, "", "", ""},
      {"five digits", Ata_Words_Of_Hex("0000 51440 3132"), 0, "", "", ""},
      {"prefixed", Ata_Words_Of_Hex("0x5144 3132"), 0, "", "", ""},
      {"binary", Ata_Words_Of_Hex(image), 0, "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.words.size(), c.count) << c.name;
    auto id = Ata_Identity_Of(c.words);
    EXPECT_EQ(id.serial, c.serial) << c.name;
    EXPECT_EQ(id.firmware, c.firmware) << c.name;
    EXPECT_EQ(id.model, c.model) << c.name;
  }
}

}  // namespace
}  // namespace quelta::platform
