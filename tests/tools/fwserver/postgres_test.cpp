// Reports in PostgreSQL, on a real throw-away cluster: many clients at once, two servers on
// one database, the database stopped under load, and --stats and --reports reading it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/pg_cluster.h"
#include "tests/tools/fwserver/data_folder.h"
#include "tests/tools/fwserver/report_load.h"

namespace quelta::test {
namespace {

class Fwserver_Postgres : public ::testing::Test {
 protected:
  // One cluster serves the whole suite and is deleted in TearDownTestSuite; each test asks it for
  // a database keyed by the running test's name.
  static void SetUpTestSuite() { cluster_ = new Pg_Cluster; }
  static void TearDownTestSuite() {
    delete cluster_;
    cluster_ = nullptr;
  }
  void SetUp() override {
    // ASSERT in SetUp ends the test here, so no server runs against a cluster that did not start.
    ASSERT_TRUE(cluster_->Started());
    // The returned string is what the tests pass to --db and to Pg_Cluster::Value; it holds a
    // "port=" part that UnreachableDatabaseStopsTheStart replaces.
    db_ = cluster_->Database(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_FALSE(db_.empty());
  }
  std::unique_ptr<Fw_Server> Serve() {
    // All the load comes from one address.
    auto server = std::make_unique<Fw_Server>(
        folder_.Data(), std::vector<std::string>{"--db", db_, "--max-connections-per-client", "0"});
    // EXPECT, not ASSERT, since gtest's ASSERT macros only work in functions returning void; a
    // server that did not start is still returned.
    EXPECT_TRUE(server->Started());
    return server;
  }
  // Gives the single result of sql as text, so counts compare as strings such as "2016".
  std::string Value(const std::string& sql) const { return Pg_Cluster::Value(db_, sql); }
  // Reports stored whole: every report has its three items, no item lacks its report.
  void Expect_Whole_Reports() const {
    // Counts reports with other than three items; the expected result is the text "0".
    EXPECT_EQ(Value("SELECT COUNT(*) FROM reports r WHERE (SELECT COUNT(*) FROM report_items i"
                    " WHERE i.report_id = r.id) <> 3"),
              "0");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM report_items i WHERE NOT EXISTS"
                    " (SELECT 1 FROM reports r WHERE r.id = i.report_id)"),
              "0");
  }

  // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite.
  static Pg_Cluster* cluster_;
  Data_Folder folder_;
  std::string db_;
};
Pg_Cluster* Fwserver_Postgres::cluster_ = nullptr;

TEST_F(Fwserver_Postgres, ConcurrentClientsGiveOneRowEach) {
  auto server = Serve();
  Counts counts;
  // 32 clients times 63 reports each is 2016 reports; three items each gives 6048 item rows.
  Send_Reports({server->Base_Url()}, 32, 63, counts);  // about 2,000
  EXPECT_EQ(counts.ok, 32 * 63);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM reports"), "2016");
  // Each report carries its own client and number, so as many distinct queries as rows shows no
  // report was stored twice.
  EXPECT_EQ(Value("SELECT COUNT(DISTINCT query) FROM reports"), "2016");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM report_items"), "6048");
  Expect_Whole_Reports();
}

TEST_F(Fwserver_Postgres, TwoServersShareOneDatabase) {
  auto first = Serve();
  auto second = Serve();  // finds the schema made and goes on
  Counts counts;
  // Clients alternate between the servers by client number, 16 clients times 20 reports giving
  // 320.
  Send_Reports({first->Base_Url(), second->Base_Url()}, 16, 20, counts);
  EXPECT_EQ(counts.ok, 16 * 20);
  EXPECT_EQ(Value("SELECT COUNT(DISTINCT query) FROM reports"), "320");
  Expect_Whole_Reports();
  // One schema row at version 2, though both servers started on the same database.
  EXPECT_EQ(Value("SELECT version FROM fwserver_schema"), "2");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM fwserver_schema"), "1");
}

TEST_F(Fwserver_Postgres, DatabaseStoppedUnderLoadGives503AndNoHalfReports) {
  auto server = Serve();
  Counts counts;
  std::atomic<bool> stop{false};
  // A million reports per client is never reached; the load runs until stop is set.
  std::thread load([&] { Send_Reports({server->Base_Url()}, 8, 1000000, counts, &stop); });
  // The database is stopped only after more than 50 reports succeeded, so it goes down under load.
  ASSERT_TRUE(Eventually([&] { return counts.ok > 50; }, 20000));
  ASSERT_TRUE(cluster_->Stop());
  // Baseline for the recovery check once the database is back.
  const int ok_before = counts.ok;
  EXPECT_TRUE(Eventually([&] { return counts.unavailable > 20; }, 20000));
  ASSERT_TRUE(cluster_->Start());
  // Once the database is back, reports are stored again.
  EXPECT_TRUE(Eventually([&] { return counts.ok > ok_before + 50; }, 20000));
  // The load is stopped and joined before the counts are read, so they are final.
  stop = true;
  load.join();
  // Every request got 200 or 503; none failed or got another status.
  EXPECT_EQ(counts.other, 0);
  // Rows equal the 200 replies, so no 200 lost its report and no 503 left one stored.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM reports"), std::to_string(counts.ok));
  EXPECT_EQ(Value("SELECT COUNT(*) - COUNT(DISTINCT query) FROM reports"), "0");
  Expect_Whole_Reports();
}

TEST_F(Fwserver_Postgres, ListingsReadTheDatabaseAsTheyReadSqlite) {
  // Escaped control and punctuation bytes, an empty version and a request with no query at all, so
  // both stores must keep awkward values alike.
  const char* targets[] = {"/corvell/put_succ_count.asp?u_os=XP&u_model=QD-2080&u_ver=1.05",
                           "/corvell/put_succ_count.asp?u_os=VISTA&u_model=QD-2080&u_ver=1.05",
                           "/corvell/put_fail_count.asp?u_os=VISTA&u_model=A%09B%0AC&u_ver=",
                           "/corvell/put_fail_info.asp?u_os=ME&u_model=X%20%26Y%3D%EA%B4%91&u_err=7",
                           "/corvell/put_fail_info.asp?u_os=ME&u_model=%FF%00z&u_err=%22%5C%7B%7D",
                           "/corvell/put_succ_count.asp"};
  const std::string sqlite = folder_.Db();
  for (const std::string& db : {db_, sqlite}) {
    Fw_Server server(folder_.Data(), {"--db", db});
    ASSERT_TRUE(server.Started());
    httplib::Client client(server.Base_Url());
    for (const char* target : targets) {
      auto res = client.Get(target);
      ASSERT_TRUE(res && res->status == 200) << target;
    }
  }
  // The times differ; everything after them must not.
  auto without_times = [](std::string text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      // A line longer than 20 characters whose fifth character is '-' is taken to start with a
      // time, and its first 20 characters are dropped: a 30-character line keeps its last 10.
      out += (line.size() > 20 && line[4] == '-' ? line.substr(20) : line) + "\n";
      start = end + 1;
    }
    return out;
  };
  // Each listing is run over both stores; both must exit 0 and agree once times are gone.
  for (const char* listing : {"--stats", "--reports"}) {
    SCOPED_TRACE(listing);
    Run_Output from_pg = Fwserver_Run({listing, "--db", db_, folder_.Data()});
    Run_Output from_sqlite = Fwserver_Run({listing, "--db", sqlite, folder_.Data()});
    EXPECT_EQ(from_pg.code, 0);
    EXPECT_EQ(from_sqlite.code, 0);
    EXPECT_EQ(without_times(from_pg.out), without_times(from_sqlite.out));
    // More than 100 bytes, so two empty listings cannot pass as equal.
    EXPECT_GT(from_pg.out.size(), 100u);
  }
  // The two put_succ_count requests for QD-2080 version 1.05 differ only in OS and must add up to
  // one line with count 2.
  EXPECT_NE(
      Fwserver_Run({"--stats", "--db", db_, folder_.Data()}).out.find("put_succ_count.asp\tQD-2080\t1.05\t2"),
      std::string::npos);
}

TEST_F(Fwserver_Postgres, UnreachableDatabaseStopsTheStart) {
  std::string nowhere = db_;
  // Everything from "port=" to the end of the string becomes "port=1".
  nowhere.replace(nowhere.find("port="), std::string::npos, "port=1");
  Fw_Server server(folder_.Data(), {"--db", nowhere});
  EXPECT_FALSE(server.Started());
  // The server refuses to start and exits 1, as does --reports on the same database.
  EXPECT_EQ(server.Stop(), 1);
  EXPECT_EQ(Fwserver_Run({"--reports", "--db", nowhere, folder_.Data()}).code, 1);
}

}  // namespace
}  // namespace quelta::test
