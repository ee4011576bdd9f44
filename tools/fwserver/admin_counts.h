// Report counts for the dashboard, read from the reports tables: per release (model and
// version) its OK and NG reports, per day, NG by error code and by OS. Failures whose code says
// the package never ran are kept apart and do not count against the firmware.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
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

using Counts_By_Release = std::map<Release_Key, Release_Counts>;

// Reports are only ever added, so the counts of all but the newest are kept and only the
// newest are read again at each look: a page costs the same however many reports there are,
// after the first look has read them all once. The newest kTail reports are always read
// afresh, since on PostgreSQL a report may be committed a moment after one with a higher id.
class Counts_Cache {
 public:
  static constexpr int64_t kTail = 1000;
  // Every release's counts; false, with why, when the store cannot be read. Safe from
  // several threads.
  bool Counts(Admin_Db& db, Counts_By_Release& out, std::string& why);

 private:
  std::mutex mutex_;
  int64_t settled_id_ = 0;  // reports up to this id are in settled_
  Counts_By_Release settled_;
};

}  // namespace fwserver
