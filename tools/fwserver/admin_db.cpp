/*
 * Gives the dashboard database access over one of two back ends, chosen by the address: a SQLite
 * handle or a PostgreSQL connection. Each back end holds a single handle behind a mutex, so Run
 * and Script calls from several threads take turns. Run binds positional parameters as text and
 * copies every result column into string rows. Script wraps a batch in one transaction and rolls
 * it back on failure.
 */
#include "tools/fwserver/admin_db.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <mutex>

#include "tools/fwserver/db_handles.h"
#include "tools/fwserver/options.h"

namespace fwserver {
namespace {

class Sqlite_Db : public Admin_Db {
 public:
  explicit Sqlite_Db(sqlite3* db) : db_(db) {}
  ~Sqlite_Db() override { sqlite3_close(db_); }

  bool Run(const std::string& sql, const std::vector<std::string>& params, std::vector<Db_Row>* rows,
           std::string& why) override {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      why = sqlite3_errmsg(db_);
      return false;
    }
    for (size_t i = 0; i < params.size(); ++i) {
      // Parameters are bound by the names $1, $2 and so on, and a parameter the statement does not
      // use is skipped without failing. SQLITE_TRANSIENT makes SQLite take its own copy of the
      // text.
      const int index = sqlite3_bind_parameter_index(stmt, ("$" + std::to_string(i + 1)).c_str());
      if (index > 0)
        sqlite3_bind_text(stmt, index, params[i].data(), static_cast<int>(params[i].size()),
                          SQLITE_TRANSIENT);
    }
    int rc = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      // When rows is null the statement is still stepped to its end, so statements whose rows are
      // not wanted still run fully.
      if (!rows) continue;
      Db_Row row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const auto* text = sqlite3_column_text(stmt, c);
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
      rows->push_back(std::move(row));
    }
    // Any end other than SQLITE_DONE fails the call, even though rows gathered before the error
    // stay in rows.
    const bool ok = rc == SQLITE_DONE;
    if (!ok) why = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return ok;
  }

  bool Script(const std::string& sql, std::string& why) override {
    std::lock_guard lock(mutex_);
    const std::string all = "BEGIN IMMEDIATE;" + sql + ";COMMIT;";
    if (sqlite3_exec(db_, all.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    why = sqlite3_errmsg(db_);
    // The ROLLBACK undoes whatever part of the batch ran before the failing statement; its own
    // result is not checked.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }

 private:
  sqlite3* db_;
  std::mutex mutex_;
};

class Pg_Db : public Admin_Db {
 public:
  explicit Pg_Db(std::string address) : address_(std::move(address)) {}
  ~Pg_Db() override {
    if (conn_) PQfinish(conn_);
  }

  bool Connect(std::string& why) {
    std::lock_guard lock(mutex_);
    return Ready(why);
  }

  bool Run(const std::string& sql, const std::vector<std::string>& params, std::vector<Db_Row>* rows,
           std::string& why) override {
    std::lock_guard lock(mutex_);
    if (!Ready(why)) return false;
    PGresult* res = nullptr;
    if (!Pg_Exec_Params(conn_, sql.c_str(), params, why, &res)) return false;
    for (int r = 0; rows && r < PQntuples(res); ++r) {
      Db_Row row;
      for (int c = 0; c < PQnfields(res); ++c) row.emplace_back(PQgetvalue(res, r, c));
      rows->push_back(std::move(row));
    }
    PQclear(res);
    return true;
  }

  bool Script(const std::string& sql, std::string& why) override {
    std::lock_guard lock(mutex_);
    if (!Ready(why)) return false;
    // The same lock as the report tables' schema: servers starting together take turns.
    // Tables already there are no news.
    const std::string all =
        "SET client_min_messages = warning; BEGIN; SELECT pg_advisory_xact_lock(7431026);" + sql +
        "; COMMIT;";
    PGresult* res = PQexec(conn_, all.c_str());
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK;
    if (!ok) why = Pg_Error(conn_);
    PQclear(res);
    // The rollback takes the connection out of the failed transaction so the next call can use it.
    if (!ok) PQclear(PQexec(conn_, "ROLLBACK"));
    return ok;
  }

 private:
  // A connection that works, opened again when the server went away meanwhile.
  bool Ready(std::string& why) {
    if (!conn_) {
      conn_ = Pg_Connect(address_, "fwserver-admin");
    } else if (PQstatus(conn_) != CONNECTION_OK || !PQconsumeInput(conn_)) {
      PQreset(conn_);
    }
    if (PQstatus(conn_) == CONNECTION_OK) return true;
    why = Pg_Error(conn_);
    return false;
  }

  std::string address_;
  PGconn* conn_ = nullptr;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Admin_Db> Admin_Db_Open(const std::string& db, std::string& why) {
  if (Is_Postgres_Address(db)) {
    auto pg = std::make_unique<Pg_Db>(db);
    // The connection is tried once here, so a wrong PostgreSQL address fails at open and not at
    // the first page.
    if (!pg->Connect(why)) return nullptr;
    return pg;
  }
  sqlite3* handle = Sqlite_Open_Shared(db, why);
  if (!handle) return nullptr;
  return std::make_unique<Sqlite_Db>(handle);
}

}  // namespace fwserver
