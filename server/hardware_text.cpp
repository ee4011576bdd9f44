/*
 * Turns raw hardware facts into the report's text: names cut at their first NUL and trimmed for
 * board and processor, a disk size with its mount points, and memory rounded in whole-number
 * steps. Each function stands alone and keeps no state.
 */
#include "server/hardware_text.h"

#include <cstdio>

#include "common/settings.h"
#include "common/size_text.h"

namespace quelta {
namespace {

constexpr unsigned long long kRamUnit = 1044032;

// With no NUL, find gives npos and the whole text stays.
std::string Before_Nul(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

std::string Board_Text(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    const std::string part = Trim(Before_Nul(name));
    if (!part.empty()) text += part + " ";
  }
  return text;
}

std::string Disk_Text(unsigned long long bytes, const std::vector<std::string>& mounts) {
  std::string text = Size_Text(static_cast<double>(bytes));
  // Only the first blank goes: "465.76 GB" becomes "465.76GB".
  if (size_t blank = text.find(' '); blank != std::string::npos) text.erase(blank, 1);
  text += ",";
  for (const auto& mount : mounts) text += " " + mount;
  return text;
}

std::string Ram_Text(unsigned long long bytes) {
  // Whole numbers throughout, so no half is lost to binary fractions. Tenths first: adding
  // 0.05 and cutting is adding half a tenth and taking the floor.
  const unsigned long long tenths = (bytes * 10 + kRamUnit / 2) / kRamUnit;
  unsigned long long n = tenths / 10;
  const unsigned long long rest = tenths % 10;
  // A half goes to the even number: 125 tenths give n = 12 with rest 5, and 12 is even so it stays
  // 12; 135 tenths give 13, which is odd, so it becomes 14.
  if (rest > 5 || (rest == 5 && n % 2 == 1)) ++n;
  char buf[48];
  if (n < 1024) {
    std::snprintf(buf, sizeof buf, "%lluMB", n);
  } else {
    // n / 1024 to hundredths, a half away from zero.
    const unsigned long long hundredths = (n * 200 + 1024) / 2048;
    std::snprintf(buf, sizeof buf, "%llu.%02lluGB", hundredths / 100, hundredths % 100);
  }
  return buf;
}

std::string Cpu_Brand_Text(const std::vector<uint32_t>& registers) {
  if (registers.size() != 12) return {};
  std::string text;
  for (uint32_t value : registers) {
    std::string four;
    for (int byte = 0; byte < 4; ++byte) {
      const char c = static_cast<char>((value >> (8 * byte)) & 0xFF);
      // four starts empty for each register, so only a blank after a blank of the same register is
      // dropped; a run across two registers keeps one blank from each.
      if (c == ' ' && !four.empty() && four.back() == ' ') continue;
      four += c;
    }
    text += four;
  }
  return Trim(Before_Nul(text));
}

std::string Cpu_Text(const std::vector<uint32_t>& brand_registers, const std::string& vendor,
                     const std::string& model) {
  std::string text = Cpu_Brand_Text(brand_registers);
  if (!text.empty()) return text;
  const std::string maker = Trim(Before_Nul(vendor)), name = Trim(Before_Nul(model));
  // With one side empty the other stands alone, with no blank added.
  return maker.empty() || name.empty() ? maker + name : maker + " " + name;
}

}  // namespace quelta
