// Reports in a SQLite file: the store of a server that runs alone on one machine.
#include <sqlite3.h>

#include <filesystem>
#include <mutex>

#include "tools/fwserver/store_backends.h"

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

class Sqlite_Store : public Report_Store {
 public:
  explicit Sqlite_Store(sqlite3* db) : db_(db) {}
  ~Sqlite_Store() override { sqlite3_close(db_); }

  bool Add(const Report& report, std::string& why) override {
    std::lock_guard lock(mutex_);
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      why = sqlite3_errmsg(db_);
      return false;
    }
    bool ok = false;
    {
      Statement row(db_, "INSERT INTO reports(time, script, query) VALUES (?, ?, ?)");
      row.Text(1, Utc_Now());
      row.Text(2, report.script);
      row.Text(3, report.raw_query);
      ok = sqlite3_step(row.get()) == SQLITE_DONE;
      sqlite3_int64 id = sqlite3_last_insert_rowid(db_);
      Statement item(db_, "INSERT INTO report_items(report_id, position, key, value) VALUES (?, ?, ?, ?)");
      for (size_t i = 0; ok && i < report.items.size(); ++i) {
        sqlite3_reset(item.get());
        sqlite3_bind_int64(item.get(), 1, id);
        sqlite3_bind_int64(item.get(), 2, static_cast<sqlite3_int64>(i));
        item.Text(3, report.items[i].first);
        item.Text(4, report.items[i].second);
        ok = sqlite3_step(item.get()) == SQLITE_DONE;
      }
    }
    if (!ok) why = sqlite3_errmsg(db_);
    if (!ok || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      if (ok) why = sqlite3_errmsg(db_);
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
    return true;
  }

 private:
  sqlite3* db_;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Report_Store> Sqlite_Store_Open(const std::string& path, std::string& why) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  // Another process (a --stats run, a second server) may hold the file for a moment.
  sqlite3_busy_timeout(db, 5000);
  // A write-ahead log that is synced at its checkpoints, not at every commit: a report
  // stays one transaction, whole or absent, and a power cut can cost only the last ones.
  if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) !=
          SQLITE_OK ||
      sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    why = sqlite3_errmsg(db);
    sqlite3_close(db);
    return nullptr;
  }
  return std::make_unique<Sqlite_Store>(db);
}

int Sqlite_Rows(const std::string& path, const char* sql, const Row_Sink& sink, std::ostream& err) {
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
    while (rows.get() && (rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
      Listing_Row row;
      for (int i = 0; i < sqlite3_column_count(rows.get()); ++i) {
        const unsigned char* text = sqlite3_column_text(rows.get(), i);
        row.push_back(text ? std::optional<std::string>(reinterpret_cast<const char*>(text)) : std::nullopt);
      }
      sink(row);
    }
    if (rows.get() && rc != SQLITE_DONE) {
      err << "fwserver: reading " << path << ": " << sqlite3_errmsg(db) << "\n";
      code = 1;
    }
  }
  sqlite3_close(db);
  return code;
}

}  // namespace fwserver
