// The report scripts: every report stored with its keys and values in order; --stats and
// --reports.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <regex>
#include <set>
#include <sstream>

#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"
#include "tests/tools/fwserver/data_folder.h"
#include "tests/tools/fwserver/report_load.h"

namespace quelta::test {
namespace {

// One report as read back from the store: the script name, the raw query and the items in stored
// position order. The defaulted == compares all three fields, so a test can check a whole report
// in one expectation.
struct Stored {
  std::string script, query;
  std::vector<std::pair<std::string, std::string>> items;
  bool operator==(const Stored&) const = default;
};

// Returns the reports ordered by id, each with its items ordered by position. If the file cannot
// be opened, the result is an empty vector, so the caller's size assertion is what reports the
// problem.
std::vector<Stored> Read_Store(const std::string& path) {
  std::vector<Stored> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed on this
    // path too.
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* reports = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, script, query, time FROM reports ORDER BY id", -1, &reports, nullptr);
  // If preparing the query fails, for example because there is no reports table, the statement
  // stays null and an empty vector is returned.
  while (reports && sqlite3_step(reports) == SQLITE_ROW) {
    Stored s;
    s.script = reinterpret_cast<const char*>(sqlite3_column_text(reports, 1));
    s.query = reinterpret_cast<const char*>(sqlite3_column_text(reports, 2));
    // Only the length of the arrival time is checked, since its value differs on every run.
    EXPECT_EQ(sqlite3_column_bytes(reports, 3), 19);  // yyyy-mm-dd hh:mm:ss
    sqlite3_stmt* items = nullptr;
    // The statement is prepared once per report and bound to that report's id from column 0.
    // Ordering by position keeps the items in the order the keys came in the request.
    sqlite3_prepare_v2(db, "SELECT key, value FROM report_items WHERE report_id = ? ORDER BY position", -1,
                       &items, nullptr);
    sqlite3_bind_int64(items, 1, sqlite3_column_int64(reports, 0));
    while (sqlite3_step(items) == SQLITE_ROW)
      s.items.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(items, 0)),
                           reinterpret_cast<const char*>(sqlite3_column_text(items, 1)));
    sqlite3_finalize(items);
    out.push_back(s);
  }
  sqlite3_finalize(reports);
  sqlite3_close(db);
  return out;
}

// Each request goes through HTTP. The store file is read directly, and only after the server has
// stopped.
TEST(Fwserver_Reports, StoresEveryReportInOrder) {
  Data_Folder folder;
  // No --db is given, so the store is reports.sqlite in the data folder, which is the path read
  // below.
  Fw_Server server(folder.Data());  // store in its default place, the data folder
  ASSERT_TRUE(server.Started());
  httplib::Client client(server.Base_Url());
  // Many of these keys have empty values. They must still be stored as items whose value is an
  // empty string.
  const std::string fail_info =
      "u_os=XP&u_model=QD-4120&u_ver=2.10&u_err=7&u_key=&u_dos=XP-SP2&u_lang=Korean&u_mb=&u_hd=&u_ram="
      "&u_cpu=&u_odd=QD-4120&u_oddsn=QD40077&u_oddver=2.00&u_oddoem=&u_sw1=&u_sw2=&u_sw3=";
  std::string targets[] = {"/corvell/put_succ_count.asp?u_os=XP&u_model=QD-2080&u_ver=1.05",
                           "/corvell/put_fail_count.asp?u_os=VISTA&u_model=QD%20X%26Y&u_ver=",
                           "/corvell/put_fail_info.asp?" + fail_info};
  for (const auto& target : targets) {
    auto res = client.Get(target.c_str());
    ASSERT_TRUE(res) << target;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  }
  // Stop returns the server's exit code, and 0 is expected.
  EXPECT_EQ(server.Stop(), 0);

  auto stored = Read_Store(folder.Data() + "/reports.sqlite");
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0], (Stored{"put_succ_count.asp",
                               "u_os=XP&u_model=QD-2080&u_ver=1.05",
                               {{"u_os", "XP"}, {"u_model", "QD-2080"}, {"u_ver", "1.05"}}}));
  // The raw query keeps its percent escapes, while the item values are decoded. The encoded & in
  // %26 does not split the item, so u_model becomes "QD X&Y".
  EXPECT_EQ(stored[1], (Stored{"put_fail_count.asp",
                               "u_os=VISTA&u_model=QD%20X%26Y&u_ver=",
                               {{"u_os", "VISTA"}, {"u_model", "QD X&Y"}, {"u_ver", ""}}}));
  EXPECT_EQ(stored[2].script, "put_fail_info.asp");
  EXPECT_EQ(stored[2].query, fail_info);
  std::vector<std::string> keys;
  for (const auto& [key, value] : stored[2].items) keys.push_back(key);
  // All 18 keys come back in query order, including those sent with an empty value.
  EXPECT_EQ(keys, (std::vector<std::string>{"u_os", "u_model", "u_ver", "u_err", "u_key", "u_dos", "u_lang",
                                            "u_mb", "u_hd", "u_ram", "u_cpu", "u_odd", "u_oddsn", "u_oddver",
                                            "u_oddoem", "u_sw1", "u_sw2", "u_sw3"}));
  // Item 3 is u_err and item 12 is u_oddsn.
  EXPECT_EQ(stored[2].items[3].second, "7");
  EXPECT_EQ(stored[2].items[12].second, "QD40077");
}

// About 2,000 reports from 32 clients at once: each stored once and whole, read by --reports
// while the server writes and after it ended; the file keeps its write-ahead log mode.
TEST(Fwserver_Reports, ConcurrentClientsGiveOneWholeReportEach) {
  Data_Folder folder;
  Fw_Server server(folder.Data(), {"--max-connections-per-client", "0"});  // all from one address
  ASSERT_TRUE(server.Started());
  Counts counts;
  // 32 senders each send 63 reports, 2016 in all. counts.ok counts the sends that succeeded.
  Send_Reports({server.Base_Url()}, 32, 63, counts);
  EXPECT_EQ(counts.ok, 32 * 63);
  // Counts the distinct u_ver values among reports that have exactly three items with u_ver third.
  // Since the total is expected to be 2016, every sent report carries its own version, so a lost
  // or partly stored report lowers the count.
  auto distinct_whole = [](const std::vector<Listed_Report>& reports) {
    std::set<std::string> versions;
    for (const Listed_Report& report : reports)
      if (report.items.size() == 3 && report.items[2].first == "u_ver")
        versions.insert(report.items[2].second);
    return versions.size();
  };
  // This listing runs while the server is still up. It shows that --reports can read the store
  // during writes.
  EXPECT_EQ(distinct_whole(Reports_Listed(folder.Data())), 32u * 63);
  EXPECT_EQ(server.Stop(), 0);
  const auto listed = Reports_Listed(folder.Data());
  // After the stop, the total is checked as well as the distinct count, so a report stored twice
  // would also fail.
  EXPECT_EQ(listed.size(), 32u * 63);
  EXPECT_EQ(distinct_whole(listed), 32u * 63);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((folder.Data() + "/reports.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* mode = nullptr;
  // The journal mode is a property kept in the database file. Reading "wal" from a fresh read-only
  // connection shows the server left the file in write-ahead log mode.
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr);
  ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
  sqlite3_finalize(mode);
  sqlite3_close(db);
}

TEST(Fwserver_Reports, StatsCountsPerScriptModelAndVersion) {
  Data_Folder folder;
  {
    // The server object lives only inside this block, so it is gone before --stats reads the same
    // store.
    Fw_Server server(folder.Data(), {"--db", folder.Db()});
    ASSERT_TRUE(server.Started());
    httplib::Client client(server.Base_Url());
    for (const char* target : {"/corvell/put_succ_count.asp?u_os=XP&u_model=QD-2080&u_ver=1.05",
                               "/corvell/put_succ_count.asp?u_os=VISTA&u_model=QD-2080&u_ver=1.05",
                               "/corvell/put_succ_count.asp?u_os=XP&u_model=QD-2080&u_ver=1.04",
                               "/corvell/put_fail_info.asp?u_os=XP&u_model=QD-4120&u_ver=2.10&u_err=7",
                               "/corvell/put_fail_count.asp?u_os=XP&u_model=A%09B%0AC&u_ver=1"}) {
      auto res = client.Get(target);
      ASSERT_TRUE(res && res->status == 200) << target;
    }
  }
  // Rows are grouped by script, model and version, and u_os plays no part. The two QD-2080 1.05
  // successes with different u_os give one row with count 2. Rows come sorted by script, then
  // model, then version.
  Run_Output stats = Fwserver_Run({"--stats", "--db", folder.Db(), folder.Data()});
  EXPECT_EQ(stats.code, 0);
  EXPECT_EQ(stats.out,
            "script\tmodel\tversion\tcount\n"
            "put_fail_count.asp\tA\\x09B\\x0AC\t1\t1\n"  // request text cannot forge columns or lines
            "put_fail_info.asp\tQD-4120\t2.10\t1\n"
            "put_succ_count.asp\tQD-2080\t1.04\t1\n"
            "put_succ_count.asp\tQD-2080\t1.05\t2\n");
}

TEST(Fwserver_Reports, ReportsListsEveryReportOldestFirst) {
  Data_Folder folder;
  {
    Fw_Server server(folder.Data());
    ASSERT_TRUE(server.Started());
    httplib::Client client(server.Base_Url());
    for (const char* target : {"/corvell/put_succ_count.asp?u_os=XP&u_model=QD-2080&u_ver=1.05",
                               "/corvell/put_fail_count.asp?u_os=VISTA&u_model=A%09B%0AC&u_ver=",
                               "/corvell/put_fail_info.asp?u_os=ME&u_model=X%20%26Y%3D%EA%B4%91&u_err=7",
                               "/corvell/put_succ_count.asp"}) {
      auto res = client.Get(target);
      ASSERT_TRUE(res && res->status == 200) << target;
    }
  }
  Run_Output listed = Fwserver_Run({"--reports", folder.Data()});
  EXPECT_EQ(listed.code, 0);
  // Each line starts with the time the report came; the rest is fixed.
  const std::regex line("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\t(.*)");
  std::vector<std::string> rest;
  std::istringstream lines(listed.out);
  std::string text;
  // The first line is the heading, not a report, so it is checked apart from the regex.
  std::getline(lines, text);
  EXPECT_EQ(text, "time\tscript\titems");
  while (std::getline(lines, text)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    rest.push_back(m[1]);
  }
  // Tab and newline inside a value are printed as \x09 and \x0A. Decoded UTF-8, space, & and = are
  // printed as they are.
  EXPECT_EQ(rest, (std::vector<std::string>{
                      "put_succ_count.asp\tu_os=XP\tu_model=QD-2080\tu_ver=1.05",
                      "put_fail_count.asp\tu_os=VISTA\tu_model=A\\x09B\\x0AC\tu_ver=",  // no forged fields
                      "put_fail_info.asp\tu_os=ME\tu_model=X &Y=광\tu_err=7",
                      "put_succ_count.asp",
                  }));
}

TEST(Fwserver_Reports, ListingsWithoutReportsPrintTheHeadingOnly) {
  const std::pair<const char*, const char*> listings[] = {{"--stats", "script\tmodel\tversion\tcount\n"},
                                                          {"--reports", "time\tscript\titems\n"}};
  for (const auto& [option, heading] : listings) {
    // Each option gets a new folder, so the file written as not a database in one round does not
    // affect the next.
    Data_Folder folder;
    Run_Output listed = Fwserver_Run({option, folder.Data()});
    EXPECT_EQ(listed.code, 0) << option;
    EXPECT_EQ(listed.out, heading);

    folder.Write("reports.sqlite", "not a database");
    EXPECT_EQ(Fwserver_Run({option, folder.Data()}).code, 1) << option;
  }
  Data_Folder folder;
  EXPECT_EQ(Fwserver_Run({"--stats", "--reports", folder.Data()}).code, 2);
}

TEST(Fwserver_Reports, KeepsEveryValueWithinItsBound) {
  Data_Folder folder;
  {
    // The target is raised above its usual limit so that this long request reaches the store and
    // the store's own bounds are what get tested.
    Fw_Server server(folder.Data(), {"--max-target", "65536"});
    ASSERT_TRUE(server.Started());
    // The query holds 3 named items plus 100 more, 103 in all.
    std::string query = "u_os=XP&u_model=" + std::string(3000, 'M') + "&u_ver=%FF%00%C3%A4";
    for (int i = 0; i < 100; ++i) query += "&k" + std::to_string(i) + "=v";
    auto res = httplib::Client(server.Base_Url()).Get(("/corvell/put_fail_info.asp?" + query).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  auto stored = Read_Store(folder.Data() + "/reports.sqlite");
  ASSERT_EQ(stored.size(), 1u);
  // Of the 103 items, the first 64 are kept: u_os, u_model, u_ver and k0 to k60.
  ASSERT_EQ(stored[0].items.size(), 64u);  // items past the bound are dropped
  // The 3000-character model value is cut to its first 1024 characters.
  EXPECT_EQ(stored[0].items[1], (std::pair<std::string, std::string>{"u_model", std::string(1024, 'M')}));
  // Bytes that are no UTF-8, and NUL, stand as U+FFFD, as every store can keep them.
  EXPECT_EQ(stored[0].items[2].second, "\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA4");
}

}  // namespace
}  // namespace quelta::test
