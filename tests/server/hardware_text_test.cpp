// The profile's hardware texts from fixed facts.
#include <gtest/gtest.h>

#include "server/hardware_text.h"

namespace quelta {
namespace {

constexpr unsigned long long kUnit = 1044032;  // the memory unit of the profile

TEST(HardwareText, MemoryGoesThroughTenthsThenHalfToEven) {
  const struct {
    unsigned long long bytes;
    const char* text;
  } cases[] = {
      {0, "0MB"},
      {1023 * kUnit, "1023MB"},
      {1023 * kUnit + kUnit / 2, "1.00GB"},  // 1023.5: the half goes to the even 1024
      {1024 * kUnit, "1.00GB"},
      {512 * kUnit + kUnit / 2, "512MB"},  // 512.5: the half goes down to the even 512
      {536068671, "514MB"},                // 513.46 is 513.5 after the first step, then 514
      {1152 * kUnit, "1.13GB"},            // 1.125: the second decimal rounds half up
      {8ULL << 30, "8.04GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(Ram_Text(c.bytes), c.text) << c.bytes;
}

TEST(HardwareText, DisksShowTheSizeWithItsUnitThenEachMount) {
  EXPECT_EQ(Disk_Text(0, {}), "0bytes,");
  EXPECT_EQ(Disk_Text(999, {"/"}), "999bytes, /");
  EXPECT_EQ(Disk_Text(512000, {"/boot"}), "500.0KB, /boot");
  EXPECT_EQ(Disk_Text(500107862016ULL, {"/", "/home", "/mnt/my disk"}), "465.76GB, / /home /mnt/my disk");
}

TEST(HardwareText, BoardNamesAreTrimmedAndEachFollowedByABlank) {
  EXPECT_EQ(Board_Text({" Maker Inc. ", "B-450", "", "Firmware Co.\n", "1.02"}),
            "Maker Inc. B-450 Firmware Co. 1.02 ");
  EXPECT_EQ(Board_Text({}), "");
}

// The registers that carry a brand text of 48 bytes (NUL padded).
std::vector<uint32_t> Registers(std::string text) {
  text.resize(48, '\0');
  std::vector<uint32_t> out;
  for (size_t i = 0; i < 48; i += 4) {
    uint32_t value = 0;
    for (int byte = 3; byte >= 0; --byte) value = value << 8 | static_cast<unsigned char>(text[i + byte]);
    out.push_back(value);
  }
  return out;
}

TEST(HardwareText, ProcessorBrandFromItsRegisters) {
  const struct {
    std::vector<uint32_t> registers;
    std::string vendor, model, text;
  } cases[] = {
      // Leading blanks fold per register, then go with the trim.
      {Registers("        Maker(R) Chip(TM) CPU @ 2.40GHz"), "", "", "Maker(R) Chip(TM) CPU @ 2.40GHz"},
      // A run of blanks across two registers keeps one blank of each.
      {Registers("AB    CD"), "", "", "AB  CD"},
      {Registers(std::string("Chip 9\0junk", 11)), "", "", "Chip 9"},
      // No brand string: maker and model name of the kernel's list.
      {{}, "AuthenticMaker", "Chip 9 ", "AuthenticMaker Chip 9"},
      {Registers(""), "GenuineMaker", "", "GenuineMaker"},
      {{1, 2, 3}, std::string("Maker\0x", 7), "", "Maker"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cpu_Text(c.registers, c.vendor, c.model), c.text) << c.text;
}

}  // namespace
}  // namespace quelta
