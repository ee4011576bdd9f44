#include "tools/fwserver/admin_counts.h"

#include <cstdlib>

#include "tools/fwserver/text.h"

namespace fwserver {
namespace {

// Grouped in the database, so the reply stays small however many reports there are; the
// groups are bounded too, since every value in them came from outside.
constexpr size_t kMaxGroups = 50000;

const char* kCountsSql =
    "SELECT model, ver, day, os, err, script, COUNT(*) FROM ("
    "  SELECT r.script AS script, substr(r.time, 1, 10) AS day,"
    "   COALESCE((SELECT value FROM report_items i WHERE i.report_id = r.id"
    "             AND i.key = 'u_model' ORDER BY position LIMIT 1), '') AS model,"
    "   COALESCE((SELECT value FROM report_items i WHERE i.report_id = r.id"
    "             AND i.key = 'u_ver' ORDER BY position LIMIT 1), '') AS ver,"
    "   COALESCE((SELECT value FROM report_items i WHERE i.report_id = r.id"
    "             AND i.key = 'u_os' ORDER BY position LIMIT 1), '') AS os,"
    "   COALESCE((SELECT value FROM report_items i WHERE i.report_id = r.id"
    "             AND i.key IN ('u_err', 'u_errcode') ORDER BY position LIMIT 1), '') AS err"
    "  FROM reports r WHERE r.script IN ('put_succ_count.asp', 'put_fail_count.asp', 'put_fail_info.asp')"
    " ) AS t GROUP BY model, ver, day, os, err, script LIMIT 50001";

}  // namespace

bool Error_Never_Ran(const std::string& code) {
  if (code.size() != 4) return false;
  const int n = std::atoi(code.c_str());
  return std::to_string(n) == code && n >= 1006 && n <= 1014;
}

Release_Key Release_Key_Of(const std::string& model, const std::string& version) {
  return {Lower(model), version};
}

bool Report_Counts(Admin_Db& db, std::map<Release_Key, Release_Counts>& out, std::string& why) {
  std::vector<Db_Row> rows;
  if (!db.Run(kCountsSql, {}, &rows, why)) {
    // A store that has not seen a report yet has no tables: nothing to count.
    if (why.find("no such table") != std::string::npos || why.find("does not exist") != std::string::npos) {
      why.clear();
      return true;
    }
    return false;
  }
  if (rows.size() > kMaxGroups) rows.resize(kMaxGroups);
  for (const Db_Row& row : rows) {
    if (row.size() < 7) continue;
    const uint64_t n = std::strtoull(row[6].c_str(), nullptr, 10);
    Release_Counts& c = out[Release_Key_Of(row[0], row[1])];
    const std::string& day = row[2];
    if (row[5] == "put_succ_count.asp") {
      c.ok += n;
      c.days[day].ok += n;
      continue;
    }
    c.ng_by_error[row[4]] += n;
    if (Error_Never_Ran(row[4])) {
      c.not_run += n;
      continue;
    }
    c.ng += n;
    c.days[day].ng += n;
    c.ng_by_os[row[3]] += n;
  }
  return true;
}

}  // namespace fwserver
