// Usage reports kept in SQLite: one row per report, one row per query item in order.
#pragma once
#include <mutex>
#include <ostream>
#include <string>

#include "tools/fwserver/text.h"

struct sqlite3;

namespace fwserver {

class Report_Store {
 public:
  explicit Report_Store(const std::string& path);  // opens or creates the store
  ~Report_Store();
  Report_Store(const Report_Store&) = delete;
  Report_Store& operator=(const Report_Store&) = delete;

  bool Ok() const { return db_ != nullptr; }
  const std::string& Error() const { return error_; }

  // Stores one report; safe from several request threads.
  bool Add(const std::string& script, const std::string& raw_query, const Query_Items& items);

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
  std::mutex mutex_;
};

// Prints "script<TAB>model<TAB>version<TAB>count" lines, after a heading line, grouped by
// script, u_model and u_ver and sorted by them. A missing store prints the heading only.
// Returns the exit code.
int Stats_Print(const std::string& path, std::ostream& out, std::ostream& err);

// Prints every report, oldest first, after a heading line: "time<TAB>script", then a TAB
// and key=value for each query item in order. Control characters are written \xNN. A
// missing store prints the heading only. Returns the exit code.
int Reports_Print(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace fwserver
