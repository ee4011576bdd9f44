// Reports in a SQLite file: the store of a server that runs alone on one machine.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "tools/fwserver/db_handles.h"
#include "tools/fwserver/store_backends.h"

namespace fwserver {
namespace {

// Runs as a single sqlite3_exec of several statements, each with IF NOT EXISTS, so opening a file
// that already holds a store keeps its rows. report_items is keyed by report and position, which
// keeps a report's pairs in query order. hold_counts keeps one running pair of totals per model
// and version.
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
    "  PRIMARY KEY (report_id, position));"
    // Rollout: a release's share (NULL: catalog.ini's) and hold, keyed by the model in lower
    // case; every change with its audit row; the reports counted for the automatic hold.
    "CREATE TABLE IF NOT EXISTS rollout ("
    "  model TEXT NOT NULL,"
    "  version TEXT NOT NULL,"
    "  share INTEGER,"
    "  held INTEGER NOT NULL DEFAULT 0,"
    "  changed_at INTEGER NOT NULL,"  // seconds since 1970
    "  changed_by TEXT NOT NULL,"
    "  PRIMARY KEY (model, version));"
    "CREATE TABLE IF NOT EXISTS rollout_audit ("
    "  id INTEGER PRIMARY KEY,"
    "  at INTEGER NOT NULL,"
    "  who TEXT NOT NULL,"
    "  model TEXT NOT NULL,"
    "  version TEXT NOT NULL,"
    "  what TEXT NOT NULL,"
    "  figures TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS hold_counts ("
    "  model TEXT NOT NULL,"
    "  version TEXT NOT NULL,"
    "  reports INTEGER NOT NULL,"
    "  ng INTEGER NOT NULL,"
    "  PRIMARY KEY (model, version));";

// A change's time: now, but never before the newest change, so the state's version only grows.
const char* kChangeTime = "MAX(?, COALESCE((SELECT MAX(changed_at) FROM rollout), 0))";

// A prepared statement that finalizes itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  // Finalizing a null handle does nothing, so a statement whose prepare failed needs no special
  // case here.
  ~Statement() { sqlite3_finalize(stmt_); }
  sqlite3_stmt* get() const { return stmt_; }
  void Text(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the string may be gone before the
    // step. The explicit length keeps any embedded NUL bytes.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void Int(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  // Runs a statement that returns no rows.
  bool Done() { return stmt_ && sqlite3_step(stmt_) == SQLITE_DONE; }
  std::string Column_Text(int index) {
    // A NULL column comes back as "", so callers cannot tell NULL from an empty text. The pointer
    // is valid only until the next step or reset, which is why it is copied at once.
    const unsigned char* text = sqlite3_column_text(stmt_, index);
    return text ? reinterpret_cast<const char*>(text) : "";
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Owns the connection and closes it when destroyed. Every public method takes mutex_, so calls
// from several threads take turns on the one handle. The writing methods open with BEGIN
// IMMEDIATE, which takes the file's write lock before anything is read, so another process cannot
// slip a write between this method's read and its write.
class Sqlite_Store : public Report_Store {
 public:
  explicit Sqlite_Store(sqlite3* db) : db_(db) {}
  ~Sqlite_Store() override { sqlite3_close(db_); }

  // Stores one report as one transaction: the reports row, one report_items row per pair at
  // positions 0, 1 and so on, and, when a tally is present, an upsert of hold_counts. Any failure
  // rolls everything back. For example, a tally with ng set on a row holding 24 reports and 3 NG
  // leaves it at 25 and 4.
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
      // This is read right after the insert and under the mutex, so it is this insert's id. When
      // the insert failed, ok is false and the loop below never uses the id.
      sqlite3_int64 id = sqlite3_last_insert_rowid(db_);
      Statement item(db_, "INSERT INTO report_items(report_id, position, key, value) VALUES (?, ?, ?, ?)");
      for (size_t i = 0; ok && i < report.items.size(); ++i) {
        // Reset rewinds the statement so it can step again for the next pair. All four parameters
        // are then bound afresh.
        sqlite3_reset(item.get());
        sqlite3_bind_int64(item.get(), 1, id);
        sqlite3_bind_int64(item.get(), 2, static_cast<sqlite3_int64>(i));
        item.Text(3, report.items[i].first);
        item.Text(4, report.items[i].second);
        ok = sqlite3_step(item.get()) == SQLITE_DONE;
      }
      if (const auto& tally = report.tally; ok && tally) {
        Statement count(
            db_,
            "INSERT INTO hold_counts(model, version, reports, ng) VALUES (?, ?, 1, ?)"
            " ON CONFLICT(model, version) DO UPDATE SET reports = reports + 1, ng = ng + excluded.ng");
        count.Text(1, tally->model);
        count.Text(2, tally->version);
        // The bound 0 or 1 is what excluded.ng adds to an existing row.
        count.Int(3, tally->ng ? 1 : 0);
        ok = count.Done();
      }
    }
    // The message is taken before ROLLBACK, so it stays the failing statement's message. A failed
    // COMMIT records its own message on the next line.
    if (!ok) why = sqlite3_errmsg(db_);
    if (!ok || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      if (ok) why = sqlite3_errmsg(db_);
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
    return true;
  }

  // The stamp is the number of audit rows, which rises by one with each change this store records,
  // whether made by a person or by the automatic hold.
  bool Rollout_Stamp(int64_t& stamp, std::string& why) override {
    std::lock_guard lock(mutex_);
    Statement count(db_, "SELECT COUNT(*) FROM rollout_audit");
    if (!count.get() || sqlite3_step(count.get()) != SQLITE_ROW) return Failed(why);
    stamp = sqlite3_column_int64(count.get(), 0);
    return true;
  }

  bool Rollout_Read(std::vector<Rollout_Row>& rows, std::string& why) override {
    std::lock_guard lock(mutex_);
    rows.clear();
    Statement all(db_, "SELECT model, version, share, held, changed_at, changed_by FROM rollout");
    // Starting at SQLITE_ERROR makes a statement that failed to prepare end in Failed. After a
    // step error, rows keeps whatever was read before it.
    int rc = SQLITE_ERROR;
    while (all.get() && (rc = sqlite3_step(all.get())) == SQLITE_ROW) {
      Rollout_Row row;
      row.model = all.Column_Text(0);
      row.version = all.Column_Text(1);
      // A NULL share stays an empty optional rather than 0.
      if (sqlite3_column_type(all.get(), 2) != SQLITE_NULL) row.share = sqlite3_column_int(all.get(), 2);
      row.held = sqlite3_column_int(all.get(), 3) != 0;
      row.changed_at = sqlite3_column_int64(all.get(), 4);
      row.changed_by = all.Column_Text(5);
      rows.push_back(std::move(row));
    }
    // Failed always returns false, so true comes only from SQLITE_DONE.
    return rc == SQLITE_DONE || Failed(why);
  }

  // Reads the release's stored share and hold, then writes only when the change alters them. A
  // Share change counts when the share differs, including a stored NULL against any share. A Hold
  // counts only on a release not held, and any other kind only on a held one. A no-op commits the
  // empty transaction and returns true with changed false.
  bool Rollout_Apply(const std::string& model, const std::string& version, const Rollout_Change& change,
                     const std::string& who, bool& changed, std::string& why) override {
    std::lock_guard lock(mutex_);
    changed = false;
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return Failed(why);
    std::optional<int> share;
    bool held = false, ok = true;
    {
      Statement row(db_, "SELECT share, held FROM rollout WHERE model = ? AND version = ?");
      row.Text(1, model);
      row.Text(2, version);
      const int rc = row.get() ? sqlite3_step(row.get()) : SQLITE_ERROR;
      // No row (SQLITE_DONE) is a release with no stored share that is not held.
      ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
      if (rc == SQLITE_ROW) {
        if (sqlite3_column_type(row.get(), 0) != SQLITE_NULL) share = sqlite3_column_int(row.get(), 0);
        held = sqlite3_column_int(row.get(), 1) != 0;
      }
    }
    using Kind = Rollout_Change::Kind;
    // For example, a stored share of 20 with Share 20 is not a change, and Hold on a held row is
    // not a change either.
    changed = ok && (change.kind == Kind::Share  ? share != change.share
                     : change.kind == Kind::Hold ? !held
                                                 : held);
    if (changed) {
      // The counts are taken before the change, for the audit's figures. A failed read clears ok,
      // so nothing further is written.
      const Hold_Counts counts = Counts(model, version, ok);
      const auto [what, figures] = Change_Audit(change, share, counts.reports, counts.ng);
      // Through kChangeTime, changed_at is at least the newest stored time. For example, a clock
      // saying 100 against a stored 120 writes 120.
      Statement upsert(db_,
                       (std::string("INSERT INTO rollout(model, version, share, held, changed_at, changed_by)"
                                    " VALUES (?, ?, ?, ?, ") +
                        kChangeTime +
                        ", ?) ON CONFLICT(model, version) DO UPDATE SET share = excluded.share,"
                        " held = excluded.held, changed_at = excluded.changed_at,"
                        " changed_by = excluded.changed_by")
                           .c_str());
      upsert.Text(1, model);
      upsert.Text(2, version);
      const std::optional<int> new_share =
          change.kind == Kind::Share ? std::optional<int>(change.share) : share;
      // Parameter 3 is left unbound when there is no share, so it goes in as NULL.
      if (new_share) upsert.Int(3, *new_share);
      // Share keeps the stored hold, Hold writes 1, and any other kind writes 0.
      upsert.Int(4, change.kind == Kind::Share ? held : change.kind == Kind::Hold);
      upsert.Int(5, Unix_Now());
      upsert.Text(6, who);
      ok = ok && upsert.Done() && Audit_Add(who, model, version, what, figures);
      if (ok && change.kind == Kind::Resume) {
        // Zeroing makes the automatic hold count afresh from the resume on.
        Statement zero(db_, "UPDATE hold_counts SET reports = 0, ng = 0 WHERE model = ? AND version = ?");
        zero.Text(1, model);
        zero.Text(2, version);
        ok = zero.Done();
      }
    }
    return Finish(ok, why);
  }

  // Counts the release's reports and, when the rule is met, holds it and writes an audit row with
  // the figures. held is true only when this call set the hold and its transaction committed, and
  // counts always returns the figures last read.
  bool Hold_If_Due(const std::string& model, const std::string& version, const Hold_Rule& rule,
                   const std::string& who, bool& held, Hold_Counts& counts, std::string& why) override {
    std::lock_guard lock(mutex_);
    held = false;
    // Most reports find the rule not met: that look alone takes no write lock.
    bool ok = true;
    counts = Counts(model, version, ok);
    if (!ok) return Failed(why);
    if (!Hold_Due(rule, counts.reports, counts.ng)) return true;
    // Then under the write lock, looked at again: of servers that see the threshold
    // together, one holds.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return Failed(why);
    counts = Counts(model, version, ok);
    if (ok && Hold_Due(rule, counts.reports, counts.ng)) {
      // A new row gets a NULL share.
      Statement hold(db_,
                     (std::string("INSERT INTO rollout(model, version, share, held, changed_at, changed_by)"
                                  " VALUES (?, ?, NULL, 1, ") +
                      kChangeTime +
                      ", ?) ON CONFLICT(model, version) DO UPDATE SET held = 1,"
                      " changed_at = excluded.changed_at, changed_by = excluded.changed_by WHERE held = 0")
                         .c_str());
      hold.Text(1, model);
      hold.Text(2, version);
      hold.Int(3, Unix_Now());
      hold.Text(4, who);
      ok = hold.Done();
      // One changed row means this call set the hold. Zero means the row was already held.
      held = ok && sqlite3_changes(db_) == 1;
      if (held) ok = Audit_Add(who, model, version, "hold", Counts_Text(counts.reports, counts.ng));
    }
    // A transaction that did not commit holds nothing.
    if (!Finish(ok, why)) held = false;
    return ok;
  }

  bool Hold_Counts_Read(std::vector<Hold_Counts>& counts, std::string& why) override {
    std::lock_guard lock(mutex_);
    counts.clear();
    // With no ORDER BY, the rows come in whatever order SQLite returns them.
    Statement all(db_, "SELECT model, version, reports, ng FROM hold_counts");
    int rc = SQLITE_ERROR;
    while (all.get() && (rc = sqlite3_step(all.get())) == SQLITE_ROW)
      counts.push_back({all.Column_Text(0), all.Column_Text(1),
                        static_cast<uint64_t>(sqlite3_column_int64(all.get(), 2)),
                        static_cast<uint64_t>(sqlite3_column_int64(all.get(), 3))});
    return rc == SQLITE_DONE || Failed(why);
  }

  bool Audit_Read(size_t limit, std::vector<Audit_Entry>& entries, std::string& why) override {
    std::lock_guard lock(mutex_);
    entries.clear();
    Statement all(
        db_, "SELECT id, at, who, model, version, what, figures FROM rollout_audit ORDER BY id DESC LIMIT ?");
    // Clamping keeps a huge size_t from wrapping into a negative LIMIT. A limit of 0 gives no
    // entries, and id DESC puts the newest first.
    all.Int(1, static_cast<int64_t>(std::min<size_t>(limit, INT64_MAX)));
    int rc = SQLITE_ERROR;
    while (all.get() && (rc = sqlite3_step(all.get())) == SQLITE_ROW)
      entries.push_back({sqlite3_column_int64(all.get(), 0), sqlite3_column_int64(all.get(), 1),
                         all.Column_Text(2), all.Column_Text(3), all.Column_Text(4), all.Column_Text(5),
                         all.Column_Text(6)});
    return rc == SQLITE_DONE || Failed(why);
  }

 private:
  // Returns false so callers can return it directly. The message belongs to the last failing call
  // on db_.
  bool Failed(std::string& why) {
    why = sqlite3_errmsg(db_);
    return false;
  }

  // Ends the transaction: committed when ok, else rolled back, with why.
  bool Finish(bool ok, std::string& why) {
    if (!ok) why = sqlite3_errmsg(db_);
    if (!ok || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      if (ok) why = sqlite3_errmsg(db_);
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
    return true;
  }

  // A missing row gives 0 reports and 0 NG. ok is only ever cleared here, so a caller's earlier
  // failure carries through.
  Hold_Counts Counts(const std::string& model, const std::string& version, bool& ok) {
    Hold_Counts counts{model, version};
    Statement row(db_, "SELECT reports, ng FROM hold_counts WHERE model = ? AND version = ?");
    row.Text(1, model);
    row.Text(2, version);
    const int rc = row.get() ? sqlite3_step(row.get()) : SQLITE_ERROR;
    if (rc == SQLITE_ROW) {
      counts.reports = static_cast<uint64_t>(sqlite3_column_int64(row.get(), 0));
      counts.ng = static_cast<uint64_t>(sqlite3_column_int64(row.get(), 1));
    }
    ok = ok && (rc == SQLITE_ROW || rc == SQLITE_DONE);
    return counts;
  }

  bool Audit_Add(const std::string& who, const std::string& model, const std::string& version,
                 const std::string& what, const std::string& figures) {
    Statement add(
        db_, "INSERT INTO rollout_audit(at, who, model, version, what, figures) VALUES (?, ?, ?, ?, ?, ?)");
    // Stamped with plain Unix_Now, not kChangeTime. The row is written within the caller's
    // transaction and rolled back with it.
    add.Int(1, Unix_Now());
    add.Text(2, who);
    add.Text(3, model);
    add.Text(4, version);
    add.Text(5, what);
    add.Text(6, figures);
    return add.Done();
  }

  sqlite3* db_;
  std::mutex mutex_;
};

}  // namespace

// Opens or creates the file in serialized mode. On failure the handle may still be set, so it is
// closed, and a null db means SQLite could not even allocate one.
sqlite3* Sqlite_Open_Shared(const std::string& path, std::string& why) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  // Another process (a --stats run, a second server) may hold the file for a moment.
  sqlite3_busy_timeout(db, 5000);
  // Write-ahead logging lets readers such as Sqlite_Rows read while a writer commits. The mode is
  // stored in the file.
  if (sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
    why = sqlite3_errmsg(db);
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// Adds the sync setting and the schema to a shared open. On success the Sqlite_Store takes the
// handle and closes it.
std::unique_ptr<Report_Store> Sqlite_Store_Open(const std::string& path, std::string& why) {
  sqlite3* db = Sqlite_Open_Shared(path, why);
  if (!db) return nullptr;
  // The write-ahead log is synced at its checkpoints, not at every commit: a report stays
  // one transaction, whole or absent, and a power cut can cost only the last ones.
  if (sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    why = sqlite3_errmsg(db);
    sqlite3_close(db);
    return nullptr;
  }
  return std::make_unique<Sqlite_Store>(db);
}

int Sqlite_Rows(const std::string& path, const char* sql, const Row_Sink& sink, std::ostream& err) {
  // A read-only open never creates the file, so a missing store is answered here with 0 and no
  // rows.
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
    // A query that fails to prepare, for example over a table the file lacks, is reported as not a
    // report store.
    if (!rows.get()) {
      err << "fwserver: " << path << " is not a report store: " << sqlite3_errmsg(db) << "\n";
      code = 1;
    }
    int rc = SQLITE_DONE;
    while (rows.get() && (rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
      Listing_Row row;
      // A NULL becomes nullopt here, so, unlike Column_Text, NULL and an empty text stay distinct.
      for (int i = 0; i < sqlite3_column_count(rows.get()); ++i) {
        const unsigned char* text = sqlite3_column_text(rows.get(), i);
        row.push_back(text ? std::optional<std::string>(reinterpret_cast<const char*>(text)) : std::nullopt);
      }
      sink(row);
    }
    // Rows already handed to sink stay handed even when a later step fails.
    if (rows.get() && rc != SQLITE_DONE) {
      err << "fwserver: reading " << path << ": " << sqlite3_errmsg(db) << "\n";
      code = 1;
    }
  }
  sqlite3_close(db);
  return code;
}

}  // namespace fwserver
