// The two report stores behind Report_Store: SQLite and PostgreSQL.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "tools/fwserver/report_store.h"

namespace fwserver {

// The report's time: UTC "yyyy-mm-dd hh:mm:ss".
std::string Utc_Now();

// Seconds since 1970, now.
int64_t Unix_Now();
// Whether counts meet the rule of the automatic hold.
bool Hold_Due(const Hold_Rule& rule, uint64_t reports, uint64_t ng);
// The audit's figures of counted reports: "25 counted reports, 4 NG (16.0%)".
std::string Counts_Text(uint64_t reports, uint64_t ng);
// The audit's what and figures of a person's change to a release whose stored share is
// old_share (none: catalog.ini's) and whose counts are reports and ng.
std::pair<std::string, std::string> Change_Audit(const Rollout_Change& change,
                                                 const std::optional<int>& old_share, uint64_t reports,
                                                 uint64_t ng);

std::unique_ptr<Report_Store> Sqlite_Store_Open(const std::string& path, std::string& why);
std::unique_ptr<Report_Store> Pg_Store_Open(const std::string& address, unsigned connections,
                                            std::string& why);

// Runs a listing query and hands each row to sink; a store that does not exist yet gives
// no rows. Returns the exit code, after telling err why when it is not 0.
int Sqlite_Rows(const std::string& path, const char* sql, const Row_Sink& sink, std::ostream& err);
int Pg_Rows(const std::string& address, const char* sql, const Row_Sink& sink, std::ostream& err);

}  // namespace fwserver
