// The database handles the report store and the dashboard both open: one way to open a SQLite
// file that many threads and processes write, one way to reach PostgreSQL and to run a query
// there with parameters.
#pragma once
#include <libpq-fe.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace fwserver {

// Opens (creating it) the SQLite file for writes from many threads, waiting up to 5 s for
// another process that holds it, in write-ahead-log mode; nullptr, with why, when that fails.
sqlite3* Sqlite_Open_Shared(const std::string& path, std::string& why);

// A connection to the PostgreSQL address (bounded in time, named application_name in the
// server's activity view); check PQstatus.
PGconn* Pg_Connect(const std::string& address, const char* application_name);
// The connection's last error, trimmed.
std::string Pg_Error(PGconn* conn);
// Runs sql with text parameters; true when it ran. A result set is handed over in result, else
// cleared.
bool Pg_Exec_Params(PGconn* conn, const char* sql, const std::vector<std::string>& values, std::string& why,
                    PGresult** result = nullptr);

}  // namespace fwserver
