// Usage reports: each one stored whole (its row and one row per query item, in order) in a
// SQLite file on one machine or in a PostgreSQL database that many servers share.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/fwserver/text.h"

namespace fwserver {

// A report as stored: every text bounded in length and valid UTF-8 without NUL, so each
// store takes it as it is.
struct Report {
  std::string script;     // e.g. put_succ_count.asp
  std::string raw_query;  // as received
  Query_Items items;      // decoded, in order
};
Report Report_Make(const std::string& script, const std::string& raw_query, const Query_Items& items);

class Report_Store {
 public:
  virtual ~Report_Store() = default;
  // Stores the report in one transaction: all of it or, with why, nothing. Safe from
  // several request threads.
  virtual bool Add(const Report& report, std::string& why) = 0;
};

// The store that --db names (a postgresql:// address or a SQLite file), opened for
// connections request threads at once; the schema is made or brought up to date. Nothing,
// with why, when it cannot be opened.
std::unique_ptr<Report_Store> Report_Store_Open(const std::string& db, unsigned connections,
                                                std::string& why);

// A row of a listing: each column's text, nothing for NULL.
using Listing_Row = std::vector<std::optional<std::string>>;
using Row_Sink = std::function<void(const Listing_Row&)>;

// Prints "script<TAB>model<TAB>version<TAB>count" lines, after a heading line, grouped by
// script, u_model and u_ver and sorted by them. A store without reports prints the heading
// only. Returns the exit code.
int Stats_Print(const std::string& db, std::ostream& out, std::ostream& err);

// Prints every report, oldest first, after a heading line: "time<TAB>script", then a TAB
// and key=value for each query item in order. Control characters are written \xNN. A
// store without reports prints the heading only. Returns the exit code.
int Reports_Print(const std::string& db, std::ostream& out, std::ostream& err);

}  // namespace fwserver
