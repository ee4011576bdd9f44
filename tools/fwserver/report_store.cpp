/*
 * Prepares usage reports for storage and reads them back as text. Report_Make bounds each text
 * through Store_Text, which first replaces invalid UTF-8 and then cuts at a character boundary.
 * Report_Tally_Of decides whether a report counts toward a release's automatic hold, Hold_Due
 * applies the hold rule, and Counts_Text and Change_Audit word the audit figures.
 * Report_Store_Open and Rows choose the PostgreSQL or SQLite backend from the --db text, and
 * Stats_Print and Reports_Print stream query rows as tab-separated lines.
 */
#include "tools/fwserver/report_store.h"

#include "common/never_ran.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/text.h"
#include "tools/fwserver/options.h"
#include "tools/fwserver/store_backends.h"

namespace fwserver {
namespace {

// Bounds of a stored report; the request target bounds the raw query already.
constexpr size_t kMaxItems = 64;
// Script names and item keys are cut to 64 bytes, values to 1024 bytes and the raw query to 65536
// bytes.
constexpr size_t kMaxKey = 64;
constexpr size_t kMaxValue = 1024;
constexpr size_t kMaxQuery = 65536;

// Every byte that does not start a well-formed UTF-8 character, and NUL, becomes U+FFFD.
std::string Utf8_Clean(const std::string& text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    // Lead bytes 0xC0, 0xC1 and 0xF5 and above get length 0, as do stray continuation bytes
    // 0x80–0xBF, so each of them is replaced.
    size_t length = c < 0x80                   ? 1
                    : (c >= 0xC2 && c <= 0xDF) ? 2
                    : (c >= 0xE0 && c <= 0xEF) ? 3
                    : (c >= 0xF0 && c <= 0xF4) ? 4
                                               : 0;
    // A sequence that would run past the end is invalid, and c != 0 turns NUL into U+FFFD as well.
    bool ok = length > 0 && c != 0 && i + length <= n;
    for (size_t k = 1; ok && k < length; ++k) ok = (p[i + k] & 0xC0) == 0x80;
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if (ok && length == 3) ok = !(c == 0xE0 && p[i + 1] < 0xA0) && !(c == 0xED && p[i + 1] >= 0xA0);
    // For example, F0 8F … would be an overlong form and F4 90 … would go past U+10FFFF.
    if (ok && length == 4) ok = !(c == 0xF0 && p[i + 1] < 0x90) && !(c == 0xF4 && p[i + 1] >= 0x90);
    if (ok) {
      out.append(text, i, length);
      i += length;
    } else {
      // Only one byte is consumed on failure, so a truncated "E2 82" at the end becomes two
      // U+FFFD.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// Each report takes its first u_model and first u_ver by position, with '' when absent, so reports
// lacking them group under empty strings.
const char* kStatsSql =
    "SELECT script, model, ver, COUNT(*) FROM ("
    "  SELECT r.script AS script,"
    "   COALESCE((SELECT value FROM report_items i WHERE i.report_id = r.id"
    "             AND i.key = 'u_model' ORDER BY position LIMIT 1), '') AS model,"
    "   COALESCE((SELECT value FROM report_items i WHERE i.report_id = r.id"
    "             AND i.key = 'u_ver' ORDER BY position LIMIT 1), '') AS ver"
    "  FROM reports r) AS t"
    " GROUP BY script, model, ver ORDER BY script, model, ver";

// The LEFT JOIN gives an item-less report one row with a NULL key, and the ordering keeps each
// report's items together and in order.
const char* kReportsSql =
    "SELECT r.id, r.time, r.script, i.key, i.value FROM reports r"
    " LEFT JOIN report_items i ON i.report_id = r.id ORDER BY r.id, i.position";

int Rows(const std::string& db, const char* sql, const Row_Sink& sink, std::ostream& err) {
  return Is_Postgres_Address(db) ? Pg_Rows(db, sql, sink, err) : Sqlite_Rows(db, sql, sink, err);
}

std::string Column(const Listing_Row& row, size_t index) {
  // A missing column or NULL prints as empty.
  return index < row.size() && row[index] ? Printable(*row[index]) : std::string();
}

}  // namespace

std::string Utc_Now() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string Store_Text(const std::string& text, size_t max_bytes) {
  // Cleaning comes before cutting because each bad byte grows to three bytes, and the cut must
  // measure the cleaned text.
  return quelta::platform::Cut_Utf8(Utf8_Clean(text), max_bytes);
}

std::optional<Report_Tally> Report_Tally_Of(const Report& report) {
  Report_Tally tally;
  // Script names are matched exactly and with case.
  if (report.script == "put_succ_count.asp") {
    tally.ng = false;
  } else if (report.script == "put_fail_count.asp" || report.script == "put_fail_info.asp") {
    tally.ng = true;
  } else {
    return std::nullopt;
  }
  // The model is trimmed and lower-cased like the rollout keys, so tallies line up with stored
  // releases.
  tally.model = Lower(Trim(Query_Value(report.items, "u_model")));
  tally.version = Trim(Query_Value(report.items, "u_ver"));
  if (tally.model.empty()) return std::nullopt;
  if (tally.ng) {
    // A package that never ran says nothing about the firmware.
    std::string code = Trim(Query_Value(report.items, "u_errcode"));
    if (code.empty()) code = Trim(Query_Value(report.items, "u_err"));
    // u_errcode wins over u_err, and a code that says the package never ran leaves the report
    // uncounted.
    if (quelta::Error_Code_Never_Ran(code)) return std::nullopt;
  }
  return tally;
}

int64_t Unix_Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool Hold_Due(const Hold_Rule& rule, uint64_t reports, uint64_t ng) {
  // Integer cross-multiplication avoids division. With min 20 and 10%, 20 reports with 2 NG gives
  // 200 > 200, false, and 3 NG gives 300 > 200, true. reports > 0 keeps min_reports 0 from holding
  // an empty release.
  return reports > 0 && reports >= rule.min_reports && ng * 100 > uint64_t{rule.ng_percent} * reports;
}

std::string Counts_Text(uint64_t reports, uint64_t ng) {
  char percent[32];
  // Zero reports prints 0.0 rather than dividing, and 3 of 20 prints "15.0".
  std::snprintf(percent, sizeof percent, "%.1f", reports ? 100.0 * static_cast<double>(ng) / reports : 0.0);
  return std::to_string(reports) + " counted reports, " + std::to_string(ng) + " NG (" + percent + "%)";
}

std::pair<std::string, std::string> Change_Audit(const Rollout_Change& change,
                                                 const std::optional<int>& old_share, uint64_t reports,
                                                 uint64_t ng) {
  switch (change.kind) {
    case Rollout_Change::Kind::Share:
      // With no stored share, the old figure is the catalogue's, giving for example "100 -> 20".
      return {"share", std::to_string(old_share.value_or(change.catalog_share)) + " -> " +
                           std::to_string(change.share)};
    case Rollout_Change::Kind::Hold: return {"hold", Counts_Text(reports, ng)};
    case Rollout_Change::Kind::Resume: break;
  }
  // Resume leaves the switch and is worded here.
  return {"resume", Counts_Text(reports, ng) + ", counted afresh from now"};
}

Report Report_Make(const std::string& script, const std::string& raw_query, const Query_Items& items) {
  // tally is left empty, because Rollout::Tally fills it when the release is in the catalogue.
  Report report{Store_Text(script, kMaxKey), Store_Text(raw_query, kMaxQuery), {}, std::nullopt};
  // Items beyond the 64th are dropped.
  for (size_t i = 0; i < items.size() && i < kMaxItems; ++i)
    report.items.emplace_back(Store_Text(items[i].first, kMaxKey), Store_Text(items[i].second, kMaxValue));
  return report;
}

std::unique_ptr<Report_Store> Report_Store_Open(const std::string& db, unsigned connections,
                                                std::string& why) {
  // Only the PostgreSQL opener takes the connection count.
  return Is_Postgres_Address(db) ? Pg_Store_Open(db, connections, why) : Sqlite_Store_Open(db, why);
}

int Stats_Print(const std::string& db, std::ostream& out, std::ostream& err) {
  out << "script\tmodel\tversion\tcount\n";
  return Rows(
      db, kStatsSql,
      [&](const Listing_Row& row) {
        out << Column(row, 0) << '\t' << Column(row, 1) << '\t' << Column(row, 2) << '\t' << Column(row, 3)
            << '\n';
      },
      err);
}

int Reports_Print(const std::string& db, std::ostream& out, std::ostream& err) {
  out << "time\tscript\titems\n";
  std::optional<std::string> last;
  int code = Rows(
      db, kReportsSql,
      [&](const Listing_Row& row) {
        // Column 0 is the report id, and a change of id starts a new output line.
        if (row[0] != last) {
          if (last) out << '\n';
          out << Column(row, 1) << '\t' << Column(row, 2);
          last = row[0];
        }
        // The NULL key of an item-less report prints no item.
        if (row[3]) out << '\t' << Column(row, 3) << '=' << Column(row, 4);
      },
      err);
  // This ends the last report's line, and an empty store leaves only the heading.
  if (last) out << '\n';
  return code;
}

}  // namespace fwserver
