// Reports in PostgreSQL: one database shared by any number of servers. Each report is one
// statement with bound parameters, so it is stored whole or not at all; a statement whose
// fate is unknown (the connection broke under it) is never sent again, so no report is
// stored twice.
#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/text.h"
#include "tools/fwserver/store_backends.h"

namespace fwserver {
namespace {

// Each step brings the schema from the version before it to its own; new steps go last.
// Texts sort byte by byte (collation "C"), as in the SQLite store.
const char* kSchemaSteps[] = {
    "CREATE TABLE reports ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  time TEXT COLLATE \"C\" NOT NULL,"
    "  script TEXT COLLATE \"C\" NOT NULL,"
    "  query TEXT COLLATE \"C\" NOT NULL);"
    "CREATE TABLE report_items ("
    "  report_id BIGINT NOT NULL REFERENCES reports(id),"
    "  position INTEGER NOT NULL,"
    "  key TEXT COLLATE \"C\" NOT NULL,"
    "  value TEXT COLLATE \"C\" NOT NULL,"
    "  PRIMARY KEY (report_id, position));",
};

// Servers starting together take turns at the schema under this lock.
const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7431026)";

// The report and its items in one statement.
const char* kInsert =
    "WITH r AS (INSERT INTO reports(time, script, query) VALUES ($1, $2, $3) RETURNING id)"
    " INSERT INTO report_items(report_id, position, key, value)"
    " SELECT r.id, i.n - 1, i.key, i.value FROM r,"
    " unnest($4::text[], $5::text[]) WITH ORDINALITY AS i(key, value, n)";

// The text form of a text[] parameter: every element quoted, " and \ escaped.
std::string Array_Text(const std::vector<std::string>& items) {
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

std::string Error_Text(PGconn* conn) { return quelta::platform::Trim(PQerrorMessage(conn)); }

PGconn* Connect(const std::string& address) {
  // Values after the address override it: a bounded connect, the program's name in the
  // server's activity view. The address itself may also come from the PG* variables.
  const char* keys[] = {"connect_timeout", "tcp_user_timeout", "dbname", "application_name", nullptr};
  const char* values[] = {"5", "10000", address.c_str(), "fwserver", nullptr};
  return PQconnectdbParams(keys, values, 1);
}

// Runs sql; true when it ran. A result set is handed over in result, else cleared.
bool Exec(PGconn* conn, const char* sql, std::string& why, PGresult** result = nullptr) {
  PGresult* res = PQexec(conn, sql);
  ExecStatusType status = PQresultStatus(res);
  bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) why = Error_Text(conn);
  if (ok && result) {
    *result = res;
  } else {
    PQclear(res);
  }
  return ok;
}

bool Schema_Update(PGconn* conn, std::string& why) {
  const int known = static_cast<int>(std::size(kSchemaSteps));
  if (!Exec(conn, "BEGIN", why)) return false;
  PGresult* res = nullptr;
  bool ok = Exec(conn, kSchemaLock, why) &&
            Exec(conn, "CREATE TABLE IF NOT EXISTS fwserver_schema (version INTEGER NOT NULL)", why) &&
            Exec(conn, "SELECT COALESCE(MAX(version), 0) FROM fwserver_schema", why, &res);
  int version = ok ? std::atoi(PQgetvalue(res, 0, 0)) : 0;
  PQclear(res);
  if (ok && version > known) {
    why = "the database's schema " + std::to_string(version) + " is newer than this fwserver knows (" +
          std::to_string(known) + ")";
    ok = false;
  }
  for (int step = version; ok && step < known; ++step) ok = Exec(conn, kSchemaSteps[step], why);
  if (ok && version < known) {
    const std::string v = std::to_string(known);
    const char* params[] = {v.c_str()};
    ok = Exec(conn, "DELETE FROM fwserver_schema", why);
    if (ok) {
      PGresult* done = PQexecParams(conn, "INSERT INTO fwserver_schema VALUES ($1::integer)", 1, nullptr,
                                    params, nullptr, nullptr, 0);
      ok = PQresultStatus(done) == PGRES_COMMAND_OK;
      if (!ok) why = Error_Text(conn);
      PQclear(done);
    }
  }
  std::string ignored;
  return Exec(conn, ok ? "COMMIT" : "ROLLBACK", ok ? why : ignored) && ok;
}

class Pg_Store : public Report_Store {
 public:
  Pg_Store(std::string address, unsigned connections) : address_(std::move(address)), max_(connections) {}
  ~Pg_Store() override {
    for (PGconn* conn : idle_) PQfinish(conn);
  }

  void Keep(PGconn* conn) {
    std::lock_guard lock(mutex_);
    idle_.push_back(conn);
    ++open_;
  }

  bool Add(const Report& report, std::string& why) override {
    PGconn* conn = Take();
    if (!conn) conn = Connect(address_);
    // A connection the server has closed (a restart) is opened again before anything is
    // sent on it; that is the only retry there is.
    if (PQstatus(conn) == CONNECTION_OK && !PQconsumeInput(conn)) PQreset(conn);
    if (PQstatus(conn) != CONNECTION_OK) PQreset(conn);
    bool ok = false;
    if (PQstatus(conn) != CONNECTION_OK) {
      why = Error_Text(conn);
    } else {
      std::vector<std::string> keys, values;
      for (const auto& [key, value] : report.items) {
        keys.push_back(key);
        values.push_back(value);
      }
      const std::string time = Utc_Now(), key_array = Array_Text(keys), value_array = Array_Text(values);
      const char* params[] = {time.c_str(), report.script.c_str(), report.raw_query.c_str(),
                              key_array.c_str(), value_array.c_str()};
      PGresult* res = PQexecParams(conn, kInsert, 5, nullptr, params, nullptr, nullptr, 0);
      ok = PQresultStatus(res) == PGRES_COMMAND_OK;
      if (!ok) why = Error_Text(conn);
      PQclear(res);
    }
    Give_Back(conn);
    return ok;
  }

 private:
  // An idle connection, or none when a new one may be opened; waits while all are busy.
  PGconn* Take() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return !idle_.empty() || open_ < max_; });
    if (idle_.empty()) {
      ++open_;
      return nullptr;
    }
    PGconn* conn = idle_.back();
    idle_.pop_back();
    return conn;
  }

  void Give_Back(PGconn* conn) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(conn);
    }
    cv_.notify_one();
  }

  std::string address_;
  unsigned max_;
  unsigned open_ = 0;
  std::vector<PGconn*> idle_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace

std::unique_ptr<Report_Store> Pg_Store_Open(const std::string& address, unsigned connections,
                                            std::string& why) {
  PGconn* conn = Connect(address);
  if (PQstatus(conn) != CONNECTION_OK || !Schema_Update(conn, why)) {
    if (why.empty()) why = Error_Text(conn);
    PQfinish(conn);
    return nullptr;
  }
  // Where the reports go, without the address itself: it may hold a password.
  std::fprintf(stderr, "fwserver: reports in PostgreSQL database %s on %s port %s\n", PQdb(conn),
               PQhost(conn), PQport(conn));
  auto store = std::make_unique<Pg_Store>(address, connections);
  store->Keep(conn);
  return store;
}

int Pg_Rows(const std::string& address, const char* sql, const Row_Sink& sink, std::ostream& err) {
  PGconn* conn = Connect(address);
  std::string why;
  PGresult* res = nullptr;
  int code = 0;
  if (PQstatus(conn) != CONNECTION_OK) {
    why = Error_Text(conn);
  } else if (Exec(conn, "SELECT to_regclass('reports') IS NOT NULL", why, &res) &&
             std::string(PQgetvalue(res, 0, 0)) == "t") {
    PQclear(res);
    res = nullptr;
    if (Exec(conn, sql, why, &res)) {
      for (int r = 0; r < PQntuples(res); ++r) {
        Listing_Row row;
        for (int c = 0; c < PQnfields(res); ++c)
          row.push_back(PQgetisnull(res, r, c) ? std::nullopt
                                               : std::optional<std::string>(PQgetvalue(res, r, c)));
        sink(row);
      }
    }
  }
  PQclear(res);
  if (!why.empty()) {
    err << "fwserver: reading the PostgreSQL reports: " << why << "\n";
    code = 1;
  }
  PQfinish(conn);
  return code;
}

}  // namespace fwserver
