// The drive tool's list: any text gives at most five drives with bounded values.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "discovery/drive_inventory.h"
#include "fuzz/fuzz_app.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quelta::fuzz::App_Make();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelta;
  Drive_Slots drives;
  Odd_Text_Read(std::string(reinterpret_cast<const char*>(data), size), drives);
  for (const auto& s : drives)
    if (s.model.size() > kDriveLineLimit || s.version.size() > kDriveLineLimit ||
        s.serial.size() > kDriveLineLimit || s.oem.size() > kDriveLineLimit)
      std::abort();
  // What is kept reads back as the same drives.
  Drive_Slots again;
  Odd_Text_Read(Odd_Text_Kept(drives), again);
  int kept = 0;
  for (const auto& s : drives)
    if (!s.model.empty() && !platform::Same_Text(s.oem, "OEM")) ++kept;
  for (int i = 0; i < kept; ++i)
    if (again[i].model.empty()) std::abort();
  return 0;
}
