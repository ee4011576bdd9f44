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
#include "tests/support/local_moment.h"
#include "tests/support/sandbox.h"

namespace quelta::test {

class Install_Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_Folder_Make(box.Ctx());
    const auto now = Local_Moment(2008, 3, 14);
    box.Ctx().clock = [now] { return now; };
  }

  void Catalog(const std::string& ini) { box.Write("install/norrid.ini", ini); }
  // Today's activity log.
  std::string Log_Text() const { return Read_File(Log_File_Path(box.Ctx(), box.Ctx().Now())); }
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
