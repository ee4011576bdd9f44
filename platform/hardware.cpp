#include "platform/hardware.h"

#include <sys/statvfs.h>
#include <sys/sysinfo.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/text.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace fs = std::filesystem;

namespace quelta::platform {
namespace {

constexpr const char* kDmiFolder = "/sys/class/dmi/id/";
constexpr const char* kMountsFile = "/proc/self/mounts";
constexpr const char* kCpuInfoFile = "/proc/cpuinfo";
// A mount line holds two paths and options; longer lines are cut.
constexpr size_t kMountLineLimit = 8192;

// The first line of a file, at most kHardwareTextLimit bytes; nothing when it cannot be read.
bool First_Line(const std::string& path, std::string& line) {
  std::ifstream in(path, std::ios::binary);
  return in && Line_Read_Bounded(in, line, kHardwareTextLimit);
}

// The mounts file writes blanks, tabs, line ends and backslashes in paths as \ooo.
std::string Mount_Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
        text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The kernel's name of a device file ("sda1", "dm-0"), following links such as
// /dev/mapper/...; "" when it is no block device.
std::string Block_Name(const std::string& device) {
  std::error_code ec;
  fs::path real = fs::canonical(device, ec);
  if (ec) return {};
  std::string name = real.filename().string();
  if (name.empty() || !fs::exists("/sys/class/block/" + name, ec)) return {};
  return name;
}

// The whole disk a block device lies on: "sda" for "sda1", the name itself for a disk.
std::string Disk_Of(const std::string& block_name) {
  std::error_code ec;
  fs::path sys = "/sys/class/block/" + block_name;
  if (!fs::exists(sys / "partition", ec)) return block_name;
  return fs::canonical(sys, ec).parent_path().filename().string();
}

// Loop devices, optical drives and memory disks are no fixed disks, nor is a disk the
// kernel calls removable.
bool Is_Fixed_Disk(const std::string& disk) {
  for (const char* prefix : {"loop", "sr", "ram", "zram"})
    if (disk.rfind(prefix, 0) == 0) return false;
  std::string removable;
  return First_Line("/sys/block/" + disk + "/removable", removable) && Trim(removable) == "0";
}

}  // namespace

std::vector<std::string> Board_Names() {
  std::vector<std::string> names;
  for (const char* file : {"board_vendor", "board_name", "bios_vendor", "bios_version"}) {
    std::string value;
    if (First_Line(std::string(kDmiFolder) + file, value)) names.push_back(value);
  }
  return names;
}

Fixed_Disks Fixed_Disks_Get() {
  Fixed_Disks disks;
  std::ifstream in(kMountsFile, std::ios::binary);
  std::set<std::string> counted;
  std::string line;
  while (disks.mounts.size() < kFixedMountLimit && Line_Read_Bounded(in, line, kMountLineLimit)) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos || line.rfind("/dev/", 0) != 0) continue;
    const size_t end = line.find(' ', blank + 1);
    if (end == std::string::npos) continue;
    const std::string device = Mount_Unescape(line.substr(0, blank));
    const std::string mount = Mount_Unescape(line.substr(blank + 1, end - blank - 1));
    const std::string name = Block_Name(device);
    if (name.empty() || counted.count(name) || !Is_Fixed_Disk(Disk_Of(name))) continue;
    struct statvfs fs_info {};
    if (::statvfs(mount.c_str(), &fs_info) != 0) continue;
    counted.insert(name);
    disks.bytes += static_cast<unsigned long long>(fs_info.f_blocks) * fs_info.f_frsize;
    disks.mounts.push_back(Cut_Utf8(mount, kHardwareTextLimit));
  }
  return disks;
}

unsigned long long Physical_Memory() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return 0;
  return static_cast<unsigned long long>(info.totalram) * info.mem_unit;
}

std::vector<uint32_t> Cpu_Brand_Registers() {
  std::vector<uint32_t> registers;
#if defined(__i386__) || defined(__x86_64__)
  // The compilers disagree on the sign of what it returns.
  if (static_cast<unsigned>(__get_cpuid_max(0x80000000, nullptr)) < 0x80000004u) return registers;
  for (unsigned leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(leaf, a, b, c, d);
    registers.insert(registers.end(), {a, b, c, d});
  }
#endif
  return registers;
}

Cpu_Names Cpu_Names_Get() {
  Cpu_Names names;
  std::ifstream in(kCpuInfoFile, std::ios::binary);
  std::string line;
  // The first processor's block ends at the first empty line.
  while (Line_Read_Bounded(in, line, kHardwareTextLimit) && !Trim(line).empty()) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
    if (key == "vendor_id" && names.vendor.empty()) names.vendor = value;
    if (key == "model name" && names.model.empty()) names.model = value;
  }
  return names;
}

}  // namespace quelta::platform
