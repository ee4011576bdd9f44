// The two report stores behind Report_Store: SQLite and PostgreSQL.
#pragma once
#include <memory>
#include <ostream>
#include <string>

#include "tools/fwserver/report_store.h"

namespace fwserver {

// The report's time: UTC "yyyy-mm-dd hh:mm:ss".
std::string Utc_Now();

std::unique_ptr<Report_Store> Sqlite_Store_Open(const std::string& path, std::string& why);
std::unique_ptr<Report_Store> Pg_Store_Open(const std::string& address, unsigned connections,
                                            std::string& why);

// Runs a listing query and hands each row to sink; a store that does not exist yet gives
// no rows. Returns the exit code, after telling err why when it is not 0.
int Sqlite_Rows(const std::string& path, const char* sql, const Row_Sink& sink, std::ostream& err);
int Pg_Rows(const std::string& address, const char* sql, const Row_Sink& sink, std::ostream& err);

}  // namespace fwserver
