// How the failure report's profile writes the machine's hardware: board and firmware, fixed
// disks, memory, processor. Pure text rules on raw facts, so any facts can be tried.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quelta {

// Each name trimmed and followed by a blank; empty names are left out.
std::string Board_Text(const std::vector<std::string>& names);

// The size like Size_Text but with the unit straight after the number ("465.76GB"), then
// "," and each mount point after a blank: "465.76GB, / /home".
std::string Disk_Text(unsigned long long bytes, const std::vector<std::string>& mounts);

// Memory in units of 1044032 bytes, taken to one decimal (add 0.05, cut), then to a whole
// number n, a half going to the even one: below 1024 "<n>MB", else n / 1024 as "##0.00GB".
std::string Ram_Text(unsigned long long bytes);

// The brand string from its twelve registers, each register's four bytes from the lowest;
// a run of blanks within one register becomes one blank; cut at the first NUL, trimmed.
// Anything but twelve registers gives "".
std::string Cpu_Brand_Text(const std::vector<uint32_t>& registers);

// The processor: its brand string, else maker and model name joined by a blank.
std::string Cpu_Text(const std::vector<uint32_t>& brand_registers, const std::string& vendor,
                     const std::string& model);

}  // namespace quelta
