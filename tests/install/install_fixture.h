// A sandboxed install folder with the English message language, the activity log folder
// and a clock fixed at 14 March 2008.
#pragma once
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "common/activity_log.h"
#include "common/messages.h"
#include "common/settings.h"
#include "discovery/drive_inventory.h"
#include "platform/clock.h"
#include "tests/support/sandbox.h"

namespace quelta::test {

class Install_Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_Folders_Get();
    Install_Folder_Set(box.Install());
    Lang_Code_Set("eng");
    Log_Folder_Make();
    std::tm tm{};
    tm.tm_year = 2008 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 14;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    const auto now = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    platform::Clock_Set([now] { return now; });
  }
  void TearDown() override { platform::Clock_Set({}); }

  void Catalog(const std::string& ini) { box.Write("install/norrid.ini", ini); }
  // Today's activity log.
  std::string Log_Text() const { return Read_File(Log_File_Path(platform::Clock_Now())); }
  // Drives in slots 1, 2, ... as (model, version).
  static Drive_Inventory Drives(const std::vector<std::pair<std::string, std::string>>& list) {
    Drive_Inventory drives;
    for (size_t i = 0; i < list.size(); ++i) {
      drives.drive_slots[i].model = list[i].first;
      drives.drive_slots[i].version = list[i].second;
    }
    return drives;
  }

  Sandbox box;
};

}  // namespace quelta::test
