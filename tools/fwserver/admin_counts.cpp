#include "tools/fwserver/admin_counts.h"

#include "common/never_ran.h"

#include <cstdlib>

#include "tools/fwserver/text.h"

namespace fwserver {
namespace {

// Grouped in the database, so the reply stays small however many reports there are; the
// groups are bounded too, since every value in them came from outside.
constexpr size_t kMaxGroups = 50000;
constexpr size_t kMaxReleases = 20000;
constexpr size_t kMaxKeysEach = 500;  // days, codes, OS names per release

// The reports with ids above $1 and up to $2.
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
    "  FROM reports r WHERE r.id > CAST($1 AS BIGINT) AND r.id <= CAST($2 AS BIGINT)"
    "   AND r.script IN ('put_succ_count.asp', 'put_fail_count.asp', 'put_fail_info.asp')"
    " ) AS t GROUP BY model, ver, day, os, err, script LIMIT 50001";

bool Missing_Table(const std::string& why) {
  return why.find("no such table") != std::string::npos || why.find("does not exist") != std::string::npos;
}

// Adds n to map[key], unless the map is full and the key new.
template <typename Map, typename Add>
void Bounded_Add(Map& map, const typename Map::key_type& key, Add add) {
  auto it = map.find(key);
  if (it == map.end()) {
    if (map.size() >= kMaxKeysEach) return;
    it = map.emplace(key, typename Map::mapped_type{}).first;
  }
  add(it->second);
}

// Days keep the newest: an old day goes when a new one comes to a full map.
void Day_Add(std::map<std::string, Day_Counts>& days, const std::string& day, uint64_t ok, uint64_t ng) {
  if (!days.count(day) && days.size() >= kMaxKeysEach) {
    if (day < days.begin()->first) return;
    days.erase(days.begin());
  }
  days[day].ok += ok;
  days[day].ng += ng;
}

void Merge(const Counts_By_Release& from, Counts_By_Release& into) {
  for (const auto& [key, c] : from) {
    if (!into.count(key) && into.size() >= kMaxReleases) continue;
    Release_Counts& to = into[key];
    to.ok += c.ok;
    to.ng += c.ng;
    to.not_run += c.not_run;
    for (const auto& [day, d] : c.days) Day_Add(to.days, day, d.ok, d.ng);
    for (const auto& entry : c.ng_by_error)
      Bounded_Add(to.ng_by_error, entry.first, [&](uint64_t& t) { t += entry.second; });
    for (const auto& entry : c.ng_by_os)
      Bounded_Add(to.ng_by_os, entry.first, [&](uint64_t& t) { t += entry.second; });
  }
}

// The counts of the reports with ids in (after, upto].
bool Range_Counts(Admin_Db& db, int64_t after, int64_t upto, Counts_By_Release& out, std::string& why) {
  std::vector<Db_Row> rows;
  if (!db.Run(kCountsSql, {std::to_string(after), std::to_string(upto)}, &rows, why)) return false;
  if (rows.size() > kMaxGroups) rows.resize(kMaxGroups);
  Counts_By_Release part;
  for (const Db_Row& row : rows) {
    if (row.size() < 7) continue;
    const uint64_t n = std::strtoull(row[6].c_str(), nullptr, 10);
    const Release_Key key = Release_Key_Of(row[0], row[1]);
    if (!part.count(key) && part.size() >= kMaxReleases) continue;
    Release_Counts& c = part[key];
    const std::string& day = row[2];
    if (row[5] == "put_succ_count.asp") {
      c.ok += n;
      Day_Add(c.days, day, n, 0);
      continue;
    }
    Bounded_Add(c.ng_by_error, row[4], [&](uint64_t& t) { t += n; });
    if (Error_Never_Ran(row[4])) {
      c.not_run += n;
      continue;
    }
    c.ng += n;
    Day_Add(c.days, day, 0, n);
    Bounded_Add(c.ng_by_os, row[3], [&](uint64_t& t) { t += n; });
  }
  Merge(part, out);
  return true;
}

}  // namespace

bool Error_Never_Ran(const std::string& code) { return quelta::Error_Code_Never_Ran(code); }

Release_Key Release_Key_Of(const std::string& model, const std::string& version) {
  return {Lower(model), version};
}

bool Counts_Cache::Counts(Admin_Db& db, Counts_By_Release& out, std::string& why) {
  std::lock_guard lock(mutex_);
  std::vector<Db_Row> rows;
  if (!db.Run("SELECT COALESCE(MAX(id), 0) FROM reports", {}, &rows, why)) {
    // A store that has not seen a report yet may have no tables: nothing to count.
    if (!Missing_Table(why)) return false;
    why.clear();
    return true;
  }
  const int64_t newest = rows.empty() ? 0 : std::atoll(rows[0][0].c_str());
  const int64_t line = newest - kTail;
  if (line > settled_id_) {
    if (!Range_Counts(db, settled_id_, line, settled_, why)) return false;
    settled_id_ = line;
  }
  out.clear();
  Merge(settled_, out);
  return Range_Counts(db, settled_id_, INT64_MAX, out, why);
}

}  // namespace fwserver
