// Report counts for the dashboard, read from the reports tables: per release (model and
// version) its OK and NG reports, per day, NG by error code and by OS. Failures whose code says
// the package never ran are kept apart and do not count against the firmware.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "tools/fwserver/admin_db.h"

namespace fwserver {

// Error codes that say the package never ran (a refused or dismissed run).
bool Error_Never_Ran(const std::string& code);

struct Day_Counts {
  uint64_t ok = 0, ng = 0;
};

struct Release_Counts {
  uint64_t ok = 0, ng = 0;
  uint64_t not_run = 0;                         // failures that never ran the package
  std::map<std::string, Day_Counts> days;       // "yyyy-mm-dd"
  std::map<std::string, uint64_t> ng_by_error;  // every failure, by its code ("" none sent)
  std::map<std::string, uint64_t> ng_by_os;     // counted failures by u_os
  // NG share in percent of the counted reports, 0 without any.
  double Ng_Percent() const {
    return ok + ng ? 100.0 * static_cast<double>(ng) / static_cast<double>(ok + ng) : 0;
  }
};

// Key: the model in lower case (models compare without regard to case), and the version.
using Release_Key = std::pair<std::string, std::string>;
Release_Key Release_Key_Of(const std::string& model, const std::string& version);

// Every release's counts; false, with why, when the store cannot be read.
bool Report_Counts(Admin_Db& db, std::map<Release_Key, Release_Counts>& out, std::string& why);

}  // namespace fwserver
