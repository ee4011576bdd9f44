// Reports in PostgreSQL: one database shared by any number of servers. Each report is one
// statement with bound parameters, so it is stored whole or not at all; a statement whose
// fate is unknown (the connection broke under it) is never sent again, so no report is
// stored twice.
#include <libpq-fe.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <mutex>
#include <vector>

#include "platform/text.h"
#include "tools/fwserver/db_handles.h"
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
    // Rollout: a release's share (NULL: catalog.ini's) and hold, keyed by the model in lower
    // case; every change with its audit row; the reports counted for the automatic hold.
    "CREATE TABLE rollout ("
    "  model TEXT COLLATE \"C\" NOT NULL,"
    "  version TEXT COLLATE \"C\" NOT NULL,"
    "  share INTEGER,"
    "  held BOOLEAN NOT NULL DEFAULT false,"
    "  changed_at BIGINT NOT NULL,"
    "  changed_by TEXT COLLATE \"C\" NOT NULL,"
    "  PRIMARY KEY (model, version));"
    "CREATE TABLE rollout_audit ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  at BIGINT NOT NULL,"
    "  who TEXT COLLATE \"C\" NOT NULL,"
    "  model TEXT COLLATE \"C\" NOT NULL,"
    "  version TEXT COLLATE \"C\" NOT NULL,"
    "  what TEXT COLLATE \"C\" NOT NULL,"
    "  figures TEXT COLLATE \"C\" NOT NULL);"
    "CREATE TABLE hold_counts ("
    "  model TEXT COLLATE \"C\" NOT NULL,"
    "  version TEXT COLLATE \"C\" NOT NULL,"
    "  reports BIGINT NOT NULL,"
    "  ng BIGINT NOT NULL,"
    "  PRIMARY KEY (model, version));",
};

// Servers starting together take turns at the schema under this lock.
const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7431026)";

// The report, its items and, when it counts, its release's hold counts, in one statement.
const char* kInsert =
    "WITH r AS (INSERT INTO reports(time, script, query) VALUES ($1, $2, $3) RETURNING id),"
    " c AS (INSERT INTO hold_counts(model, version, reports, ng) SELECT $6, $7, 1, $8::bigint FROM r"
    "  WHERE $9::boolean ON CONFLICT (model, version) DO UPDATE"
    "  SET reports = hold_counts.reports + 1, ng = hold_counts.ng + EXCLUDED.ng)"
    " INSERT INTO report_items(report_id, position, key, value)"
    " SELECT r.id, i.n - 1, i.key, i.value FROM r,"
    " unnest($4::text[], $5::text[]) WITH ORDINALITY AS i(key, value, n)";

// A change's time, with now as parameter n: never before the newest change, so the state's
// version only grows.
std::string Change_Time(int n) {
  return "GREATEST($" + std::to_string(n) + "::bigint, COALESCE((SELECT MAX(changed_at) FROM rollout), 0))";
}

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

// Whether a query's result says it ran; the result handed over in result, else cleared.
bool Result_Take(PGconn* conn, PGresult* res, std::string& why, PGresult** result) {
  const ExecStatusType status = PQresultStatus(res);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) why = Pg_Error(conn);
  if (ok && result) {
    *result = res;
  } else {
    PQclear(res);
  }
  return ok;
}

// Runs sql (one statement or several); true when it ran. A result set is handed over in
// result, else cleared.
bool Exec(PGconn* conn, const char* sql, std::string& why, PGresult** result = nullptr) {
  return Result_Take(conn, PQexec(conn, sql), why, result);
}

int64_t Int_Value(PGresult* res, int row, int column) {
  return PQgetisnull(res, row, column) ? 0 : std::atoll(PQgetvalue(res, row, column));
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
      if (!ok) why = Pg_Error(conn);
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
    return With_Connection(why, [&](PGconn* conn) {
      std::vector<std::string> keys, values;
      for (const auto& [key, value] : report.items) {
        keys.push_back(key);
        values.push_back(value);
      }
      const auto& tally = report.tally;
      return Pg_Exec_Params(conn, kInsert,
                            {Utc_Now(), report.script, report.raw_query, Array_Text(keys), Array_Text(values),
                             tally ? tally->model : "", tally ? tally->version : "",
                             tally && tally->ng ? "1" : "0", tally ? "true" : "false"},
                            why);
    });
  }

  bool Rollout_Stamp(int64_t& stamp, std::string& why) override {
    return With_Connection(why, [&](PGconn* conn) {
      PGresult* res = nullptr;
      if (!Exec(conn, "SELECT COUNT(*) FROM rollout_audit", why, &res)) return false;
      stamp = Int_Value(res, 0, 0);
      PQclear(res);
      return true;
    });
  }

  bool Rollout_Read(std::vector<Rollout_Row>& rows, std::string& why) override {
    rows.clear();
    return With_Connection(why, [&](PGconn* conn) {
      PGresult* res = nullptr;
      if (!Exec(conn, "SELECT model, version, share, held, changed_at, changed_by FROM rollout", why, &res))
        return false;
      for (int r = 0; r < PQntuples(res); ++r) {
        Rollout_Row row;
        row.model = PQgetvalue(res, r, 0);
        row.version = PQgetvalue(res, r, 1);
        if (!PQgetisnull(res, r, 2)) row.share = static_cast<int>(Int_Value(res, r, 2));
        row.held = std::string(PQgetvalue(res, r, 3)) == "t";
        row.changed_at = Int_Value(res, r, 4);
        row.changed_by = PQgetvalue(res, r, 5);
        rows.push_back(std::move(row));
      }
      PQclear(res);
      return true;
    });
  }

  bool Rollout_Apply(const std::string& model, const std::string& version, const Rollout_Change& change,
                     const std::string& who, bool& changed, std::string& why) override {
    changed = false;
    return With_Connection(why, [&](PGconn* conn) {
      // The release's row is locked (made first when missing) so changes to it take turns.
      PGresult* res = nullptr;
      bool ok =
          Exec(conn, "BEGIN", why) &&
          Pg_Exec_Params(conn,
                         "INSERT INTO rollout(model, version, share, held, changed_at, changed_by)"
                         " VALUES ($1, $2, NULL, false, 0, '') ON CONFLICT DO NOTHING",
                         {model, version}, why) &&
          Pg_Exec_Params(conn,
                         "SELECT r.share, r.held, COALESCE(c.reports, 0), COALESCE(c.ng, 0) FROM rollout r"
                         " LEFT JOIN hold_counts c ON c.model = r.model AND c.version = r.version"
                         " WHERE r.model = $1 AND r.version = $2 FOR UPDATE OF r",
                         {model, version}, why, &res);
      if (ok && PQntuples(res) == 1) {
        std::optional<int> share;
        if (!PQgetisnull(res, 0, 0)) share = static_cast<int>(Int_Value(res, 0, 0));
        const bool held = std::string(PQgetvalue(res, 0, 1)) == "t";
        const auto reports = static_cast<uint64_t>(Int_Value(res, 0, 2));
        const auto ng = static_cast<uint64_t>(Int_Value(res, 0, 3));
        using Kind = Rollout_Change::Kind;
        changed = change.kind == Kind::Share  ? share != change.share
                  : change.kind == Kind::Hold ? !held
                                              : held;
        if (changed) {
          const auto [what, figures] = Change_Audit(change, share, reports, ng);
          const std::optional<int> new_share =
              change.kind == Kind::Share ? std::optional<int>(change.share) : share;
          const bool new_held = change.kind == Kind::Share ? held : change.kind == Kind::Hold;
          // $3 is NULL for "catalog.ini's share": an empty text stands for it.
          ok = Pg_Exec_Params(
                   conn,
                   (std::string("UPDATE rollout SET share = NULLIF($3, '')::integer, held = $4::boolean,"
                                " changed_at = ") +
                    Change_Time(5) + ", changed_by = $6 WHERE model = $1 AND version = $2")
                       .c_str(),
                   {model, version, new_share ? std::to_string(*new_share) : "", new_held ? "true" : "false",
                    std::to_string(Unix_Now()), who},
                   why) &&
               Audit_Add(conn, who, model, version, what, figures, why);
          if (ok && change.kind == Kind::Resume)
            ok = Pg_Exec_Params(
                conn, "UPDATE hold_counts SET reports = 0, ng = 0 WHERE model = $1 AND version = $2",
                {model, version}, why);
        }
      } else if (ok) {
        why = "the release's row is gone";
        ok = false;
      }
      PQclear(res);
      // Nothing changed: not even the row made for the lock stays.
      if (ok && !changed) {
        std::string ignored;
        return Exec(conn, "ROLLBACK", ignored);
      }
      return Finish(conn, ok, why);
    });
  }

  bool Hold_If_Due(const std::string& model, const std::string& version, const Hold_Rule& rule,
                   const std::string& who, bool& held, Hold_Counts& counts, std::string& why) override {
    held = false;
    counts = Hold_Counts{model, version};
    return With_Connection(why, [&](PGconn* conn) {
      // Most reports find the rule not met: that look alone, outside a transaction.
      PGresult* res = nullptr;
      bool ok = Pg_Exec_Params(conn, "SELECT reports, ng FROM hold_counts WHERE model = $1 AND version = $2",
                               {model, version}, why, &res);
      if (ok && PQntuples(res) == 1) {
        counts.reports = static_cast<uint64_t>(Int_Value(res, 0, 0));
        counts.ng = static_cast<uint64_t>(Int_Value(res, 0, 1));
      }
      PQclear(res);
      res = nullptr;
      if (!ok || !Hold_Due(rule, counts.reports, counts.ng)) return ok;
      // Then with the release's row locked (made first when missing), looked at again: of
      // servers that see the threshold together the first holds and the others find it
      // held, and a resume that came meanwhile has started the counts afresh.
      bool was_held = true;
      ok = Exec(conn, "BEGIN", why) &&
           Pg_Exec_Params(conn,
                          "INSERT INTO rollout(model, version, share, held, changed_at, changed_by)"
                          " VALUES ($1, $2, NULL, false, 0, '') ON CONFLICT DO NOTHING",
                          {model, version}, why) &&
           Pg_Exec_Params(conn, "SELECT held FROM rollout WHERE model = $1 AND version = $2 FOR UPDATE",
                          {model, version}, why, &res);
      if (ok && PQntuples(res) == 1) was_held = std::string(PQgetvalue(res, 0, 0)) == "t";
      PQclear(res);
      res = nullptr;
      // A statement of its own, so it sees what committed while the row was waited for.
      ok = ok && Pg_Exec_Params(conn, "SELECT reports, ng FROM hold_counts WHERE model = $1 AND version = $2",
                                {model, version}, why, &res);
      counts.reports = counts.ng = 0;
      if (ok && PQntuples(res) == 1) {
        counts.reports = static_cast<uint64_t>(Int_Value(res, 0, 0));
        counts.ng = static_cast<uint64_t>(Int_Value(res, 0, 1));
      }
      PQclear(res);
      if (ok && (was_held || !Hold_Due(rule, counts.reports, counts.ng))) {
        std::string ignored;
        return Exec(conn, "ROLLBACK", ignored);
      }
      held = ok && Pg_Exec_Params(conn,
                                  (std::string("UPDATE rollout SET held = true, changed_at = ") +
                                   Change_Time(3) + ", changed_by = $4 WHERE model = $1 AND version = $2")
                                      .c_str(),
                                  {model, version, std::to_string(Unix_Now()), who}, why);
      ok = held && Audit_Add(conn, who, model, version, "hold", Counts_Text(counts.reports, counts.ng), why);
      const bool done = Finish(conn, ok, why);
      if (!done) held = false;
      return done;
    });
  }

  bool Hold_Counts_Read(std::vector<Hold_Counts>& counts, std::string& why) override {
    counts.clear();
    return With_Connection(why, [&](PGconn* conn) {
      PGresult* res = nullptr;
      if (!Exec(conn, "SELECT model, version, reports, ng FROM hold_counts", why, &res)) return false;
      for (int r = 0; r < PQntuples(res); ++r)
        counts.push_back({PQgetvalue(res, r, 0), PQgetvalue(res, r, 1),
                          static_cast<uint64_t>(Int_Value(res, r, 2)),
                          static_cast<uint64_t>(Int_Value(res, r, 3))});
      PQclear(res);
      return true;
    });
  }

  bool Audit_Read(size_t limit, std::vector<Audit_Entry>& entries, std::string& why) override {
    entries.clear();
    return With_Connection(why, [&](PGconn* conn) {
      PGresult* res = nullptr;
      if (!Pg_Exec_Params(conn,
                          "SELECT id, at, who, model, version, what, figures FROM rollout_audit"
                          " ORDER BY id DESC LIMIT $1::bigint",
                          {std::to_string(std::min<size_t>(limit, INT64_MAX))}, why, &res))
        return false;
      for (int r = 0; r < PQntuples(res); ++r)
        entries.push_back({Int_Value(res, r, 0), Int_Value(res, r, 1), PQgetvalue(res, r, 2),
                           PQgetvalue(res, r, 3), PQgetvalue(res, r, 4), PQgetvalue(res, r, 5),
                           PQgetvalue(res, r, 6)});
      PQclear(res);
      return true;
    });
  }

 private:
  // Runs work on a connection of the pool. A connection the server has closed (a restart)
  // is opened again before anything is sent on it; that is the only retry there is.
  template <typename Work>
  bool With_Connection(std::string& why, Work work) {
    PGconn* conn = Take();
    if (!conn) conn = Pg_Connect(address_, "fwserver");
    if (PQstatus(conn) == CONNECTION_OK && !PQconsumeInput(conn)) PQreset(conn);
    if (PQstatus(conn) != CONNECTION_OK) PQreset(conn);
    bool ok = false;
    if (PQstatus(conn) != CONNECTION_OK) {
      why = Pg_Error(conn);
    } else {
      ok = work(conn);
      // A transaction left open by a failure is not handed to the next user.
      if (PQtransactionStatus(conn) != PQTRANS_IDLE) {
        std::string ignored;
        Exec(conn, "ROLLBACK", ignored);
      }
    }
    Give_Back(conn);
    return ok;
  }

  // Ends a transaction: committed when ok, else rolled back.
  static bool Finish(PGconn* conn, bool ok, std::string& why) {
    std::string ignored;
    if (!ok) {
      Exec(conn, "ROLLBACK", ignored);
      return false;
    }
    return Exec(conn, "COMMIT", why);
  }

  static bool Audit_Add(PGconn* conn, const std::string& who, const std::string& model,
                        const std::string& version, const std::string& what, const std::string& figures,
                        std::string& why) {
    return Pg_Exec_Params(conn,
                          "INSERT INTO rollout_audit(at, who, model, version, what, figures)"
                          " VALUES ($1::bigint, $2, $3, $4, $5, $6)",
                          {std::to_string(Unix_Now()), who, model, version, what, figures}, why);
  }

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

std::string Pg_Error(PGconn* conn) { return quelta::platform::Trim(PQerrorMessage(conn)); }

PGconn* Pg_Connect(const std::string& address, const char* application_name) {
  // Values after the address override it: a bounded connect, the program's name in the
  // server's activity view. The address itself may also come from the PG* variables.
  const char* keys[] = {"connect_timeout", "tcp_user_timeout", "dbname", "application_name", nullptr};
  const char* values[] = {"5", "10000", address.c_str(), application_name, nullptr};
  return PQconnectdbParams(keys, values, 1);
}

bool Pg_Exec_Params(PGconn* conn, const char* sql, const std::vector<std::string>& values, std::string& why,
                    PGresult** result) {
  std::vector<const char*> params;
  for (const std::string& value : values) params.push_back(value.c_str());
  return Result_Take(
      conn,
      PQexecParams(conn, sql, static_cast<int>(params.size()), nullptr, params.data(), nullptr, nullptr, 0),
      why, result);
}

std::unique_ptr<Report_Store> Pg_Store_Open(const std::string& address, unsigned connections,
                                            std::string& why) {
  PGconn* conn = Pg_Connect(address, "fwserver");
  if (PQstatus(conn) != CONNECTION_OK || !Schema_Update(conn, why)) {
    if (why.empty()) why = Pg_Error(conn);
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
  PGconn* conn = Pg_Connect(address, "fwserver");
  std::string why;
  PGresult* res = nullptr;
  int code = 0;
  if (PQstatus(conn) != CONNECTION_OK) {
    why = Pg_Error(conn);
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
