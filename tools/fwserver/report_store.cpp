#include "tools/fwserver/report_store.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>

namespace fwserver {
namespace {

const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reports ("
    "  id INTEGER PRIMARY KEY,"
    "  time TEXT NOT NULL,"    // UTC, yyyy-mm-dd hh:mm:ss
    "  script TEXT NOT NULL,"  // e.g. put_succ_count.asp
    "  query TEXT NOT NULL);"  // the raw query string as received
    "CREATE TABLE IF NOT EXISTS report_items ("
    "  report_id INTEGER NOT NULL REFERENCES reports(id),"
    "  position INTEGER NOT NULL,"  // 0, 1, ... in query order
    "  key TEXT NOT NULL,"
    "  value TEXT NOT NULL,"
    "  PRIMARY KEY (report_id, position));";

std::string Utc_Now() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// A prepared statement that finalizes itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  sqlite3_stmt* get() const { return stmt_; }
  void Text(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::string Column(sqlite3_stmt* stmt, int index) {
  const unsigned char* text = sqlite3_column_text(stmt, index);
  return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

Report_Store::Report_Store(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK ||
      sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    error_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  // Another process (a --stats run) may read while we write.
  sqlite3_busy_timeout(db_, 5000);
}

Report_Store::~Report_Store() { sqlite3_close(db_); }

bool Report_Store::Add(const std::string& script, const std::string& raw_query, const Query_Items& items) {
  if (!db_) return false;
  std::lock_guard lock(mutex_);
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  bool ok = false;
  {
    Statement report(db_, "INSERT INTO reports(time, script, query) VALUES (?, ?, ?)");
    report.Text(1, Utc_Now());
    report.Text(2, script);
    report.Text(3, raw_query);
    ok = sqlite3_step(report.get()) == SQLITE_DONE;
    sqlite3_int64 id = sqlite3_last_insert_rowid(db_);
    Statement item(db_, "INSERT INTO report_items(report_id, position, key, value) VALUES (?, ?, ?, ?)");
    for (size_t i = 0; ok && i < items.size(); ++i) {
      sqlite3_reset(item.get());
      sqlite3_bind_int64(item.get(), 1, id);
      sqlite3_bind_int64(item.get(), 2, static_cast<sqlite3_int64>(i));
      item.Text(3, items[i].first);
      item.Text(4, items[i].second);
      ok = sqlite3_step(item.get()) == SQLITE_DONE;
    }
  }
  sqlite3_exec(db_, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  return ok;
}

namespace {

// Opens the store read-only and hands each row of the query to row; a missing store gives
// no rows. Returns the exit code.
int Rows_Print(const std::string& path, const char* sql, const std::function<void(sqlite3_stmt*)>& row,
               std::ostream& err) {
  if (!std::filesystem::exists(path)) return 0;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    err << "fwserver: cannot open " << path << ": " << (db ? sqlite3_errmsg(db) : "?") << "\n";
    sqlite3_close(db);
    return 1;
  }
  sqlite3_busy_timeout(db, 5000);
  int code = 0;
  {
    Statement rows(db, sql);
    if (!rows.get()) {
      err << "fwserver: " << path << " is not a report store: " << sqlite3_errmsg(db) << "\n";
      code = 1;
    }
    int rc = SQLITE_DONE;
    while (rows.get() && (rc = sqlite3_step(rows.get())) == SQLITE_ROW) row(rows.get());
    if (rows.get() && rc != SQLITE_DONE) {
      err << "fwserver: reading " << path << ": " << sqlite3_errmsg(db) << "\n";
      code = 1;
    }
  }
  sqlite3_close(db);
  return code;
}

}  // namespace

int Stats_Print(const std::string& path, std::ostream& out, std::ostream& err) {
  out << "script\tmodel\tversion\tcount\n";
  return Rows_Print(
      path,
      "SELECT script, model, ver, COUNT(*) FROM ("
      "  SELECT r.script AS script,"
      "   COALESCE((SELECT value FROM report_items i WHERE i.report_id = r.id"
      "             AND i.key = 'u_model' ORDER BY position LIMIT 1), '') AS model,"
      "   COALESCE((SELECT value FROM report_items i WHERE i.report_id = r.id"
      "             AND i.key = 'u_ver' ORDER BY position LIMIT 1), '') AS ver"
      "  FROM reports r)"
      " GROUP BY script, model, ver ORDER BY script, model, ver",
      [&](sqlite3_stmt* row) {
        out << Printable(Column(row, 0)) << '\t' << Printable(Column(row, 1)) << '\t'
            << Printable(Column(row, 2)) << '\t' << sqlite3_column_int64(row, 3) << '\n';
      },
      err);
}

int Reports_Print(const std::string& path, std::ostream& out, std::ostream& err) {
  out << "time\tscript\titems\n";
  sqlite3_int64 last = -1;
  int code = Rows_Print(
      path,
      "SELECT r.id, r.time, r.script, i.key, i.value FROM reports r"
      " LEFT JOIN report_items i ON i.report_id = r.id ORDER BY r.id, i.position",
      [&](sqlite3_stmt* row) {
        const sqlite3_int64 id = sqlite3_column_int64(row, 0);
        if (id != last) {
          if (last != -1) out << '\n';
          out << Printable(Column(row, 1)) << '\t' << Printable(Column(row, 2));
          last = id;
        }
        if (sqlite3_column_type(row, 3) != SQLITE_NULL)
          out << '\t' << Printable(Column(row, 3)) << '=' << Printable(Column(row, 4));
      },
      err);
  if (last != -1) out << '\n';
  return code;
}

}  // namespace fwserver
