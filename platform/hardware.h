// Facts about the machine's hardware, as the system reports them: board and firmware names,
// fixed disks, memory, processor. Raw values only; how they are written is not decided here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quelta::platform {

// A value read from the system is kept to at most this many bytes.
inline constexpr size_t kHardwareTextLimit = 255;
// At most this many file systems are counted as fixed disks.
inline constexpr size_t kFixedMountLimit = 32;

// Board maker, board name, firmware maker, firmware version, in that order; a value the
// system does not give is left out.
std::vector<std::string> Board_Names();

// The mounted file systems of the fixed disks: each device once, with its total size.
struct Fixed_Disks {
  unsigned long long bytes = 0;
  std::vector<std::string> mounts;  // mount points, in mount order
};
Fixed_Disks Fixed_Disks_Get();

// Total physical memory in bytes.
unsigned long long Physical_Memory();

// The processor's brand string leaves, register by register (EAX, EBX, ECX, EDX of each of
// the three leaves): twelve values, or none when the processor has no brand string.
std::vector<uint32_t> Cpu_Brand_Registers();

// Maker and model name of the first processor, as the kernel lists them.
struct Cpu_Names {
  std::string vendor;
  std::string model;
};
Cpu_Names Cpu_Names_Get();

}  // namespace quelta::platform
