// drvprobe: writes dummy.txt into the current directory, one MODEL/VER/SN/OEM block per
// optical drive. With no drive it writes no file (a missing file means "no drive").
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/optical.h"
#include "platform/profile.h"

namespace {

constexpr const char* kOutput = "dummy.txt";

std::string Dummy_Text(const std::vector<quelta::platform::Optical_Drive>& drives) {
  std::string out;
  for (const auto& d : drives) {
    // A remark, which readers of the list skip; the agent puts it into its log.
    if (!d.unread.empty())
      out += std::string(quelta::platform::kUnreadRemark) + d.path + ": " + d.unread + "\r\n";
    out += "MODEL=" + d.model + "\r\n";
    out += "VER=" + d.revision + "\r\n";
    out += "SN=" + d.serial + "\r\n";
    out += std::string("OEM=") + (d.oem ? "OEM" : "") + "\r\n";
  }
  return out;
}

}  // namespace

int main() {
  auto drives = quelta::platform::Optical_Drives();
  // What could not be read goes to the log of whoever runs the tool; the drive is listed
  // with the rest.
  for (const auto& d : drives)
    if (!d.unread.empty()) std::fprintf(stderr, "drvprobe: %s: %s\n", d.path.c_str(), d.unread.c_str());
  std::error_code ec;
  if (drives.empty()) {
    // A file left from an earlier run would report drives that are not there.
    std::filesystem::remove(kOutput, ec);
    return ec ? 1 : 0;
  }
  // Written whole or not at all: the reader never sees half a block.
  if (!quelta::platform::File_Write_Atomic(kOutput, Dummy_Text(drives))) {
    std::fprintf(stderr, "drvprobe: cannot write %s\n", kOutput);
    return 1;
  }
  return 0;
}
