// Staged rollout on real servers: each record offered to the PCs whose bucket is below its
// share, shares and holds set with "fwserver rollout" and served by every server of one
// store (SQLite file or PostgreSQL), the seal's version growing with them, and the
// automatic hold when counted failures pass the rule.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "common/signature.h"
#include "tests/support/eventually.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/sandbox.h"
#include "tests/tools/fwserver/data_folder.h"
#include "tests/tools/fwserver/raw_http.h"

namespace quelta::test {
namespace {

constexpr int kPropagationMs = 10000;  // a change reaches every server within a few seconds

std::string Ascii_Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The records a catalogue reply offers, each as "<model> <ver>", in reply order.
std::vector<std::string> Offered_Lines(const std::string& body) {
  std::vector<std::string> lines;
  const size_t start = body.find("<body>"), end = body.find("</body>");
  if (start == std::string::npos || end == std::string::npos) return {"<no page>"};
  const std::string text = body.substr(start + 6, end - start - 6);
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find("<br>", from);
    if (to == std::string::npos) to = text.size();
    const std::string line = text.substr(from, to - from);
    std::string model, ver;
    size_t field = 0;
    while (field <= line.size()) {
      size_t next = line.find('\x0F', field);
      if (next == std::string::npos) next = line.size();
      const std::string kv = line.substr(field, next - field);
      if (kv.rfind("model=", 0) == 0) model = kv.substr(6);
      if (kv.rfind("ver=", 0) == 0) ver = kv.substr(4);
      field = next + 1;
    }
    lines.push_back(model + " " + ver);
    from = to + 4;
  }
  return lines;
}

// One catalogue query; the reply's records. A share never goes out in a reply.
std::vector<std::string> Ask(int port, const std::string& query) {
  const Raw_Reply reply = Raw_Get(port, "/corvell/get_model.asp?" + query);
  if (reply.status != 200) return {"<status " + std::to_string(reply.status) + ">"};
  EXPECT_EQ(reply.body.find("rollout"), std::string::npos) << reply.body;
  return Offered_Lines(reply.body);
}

// The version of a model one PC gets, "" for none.
std::string Version_For(int port, const std::string& model, int bucket) {
  const auto lines = Ask(port, "model1=" + model + "&uos=XP&u_bucket=" + std::to_string(bucket));
  return lines.empty() ? "" : lines[0].substr(lines[0].find(' ') + 1);
}

// The buckets 0..99 that get version of model.
std::set<int> Buckets_Getting(int port, const std::string& model, const std::string& version) {
  std::set<int> buckets;
  for (int b = 0; b < 100; ++b)
    if (Version_For(port, model, b) == version) buckets.insert(b);
  return buckets;
}

std::set<int> Below(int share) {
  std::set<int> buckets;
  for (int b = 0; b < share; ++b) buckets.insert(b);
  return buckets;
}

// First column of the first row of sql in a SQLite file; "<error>" when it cannot be read.
std::string Sqlite_Value(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string value = "<error>";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        value = text ? reinterpret_cast<const char*>(text) : "";
      } else if (rc == SQLITE_DONE) {
        value = "";
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return value;
}

// A report as the agent sends it.
bool Report_Sent(int port, const std::string& script, const std::string& model, const std::string& version,
                 const std::string& more = {}) {
  return Raw_Get(port, "/corvell/" + script + "?u_os=XP&u_model=" + model + "&u_ver=" + version + more)
             .status == 200;
}

// A data folder with its store, servers on it and the rollout command. The store is the
// SQLite file of the folder or a PostgreSQL database.
class Rollout_World {
 public:
  explicit Rollout_World(std::string pg_address = {}) : pg_(std::move(pg_address)) {}
  std::string Db() const { return pg_.empty() ? folder.Db() : pg_; }
  std::unique_ptr<Fw_Server> Serve(std::vector<std::string> options = {}, const std::string& log = {}) {
    options.insert(options.begin(), {"--db", Db(), "--max-connections-per-client", "0"});
    auto server = std::make_unique<Fw_Server>(folder.Data(), options, log);
    EXPECT_TRUE(server->Started());
    return server;
  }
  int Rollout(const std::string& model, const std::string& version, const std::string& action) {
    return Fwserver_Run({"rollout", "--db", Db(), folder.Data(), model, version, action}).code;
  }
  std::string Value(const std::string& sql) const {
    return pg_.empty() ? Sqlite_Value(folder.Db(), sql) : Pg_Cluster::Value(pg_, sql);
  }
  Data_Folder folder;

 private:
  std::string pg_;
};

const char* kShares =
    "[r0]\nmodel=R0\nver=1\nrollout=0\n"
    "[r1]\nmodel=R1\nver=1\nrollout=1\n"
    "[r50]\nmodel=R50\nver=1\nrollout=50\n"
    "[r99]\nmodel=R99\nver=1\nrollout=99\n"
    "[r100]\nmodel=R100\nver=1\nrollout=100\n"
    "[none]\nmodel=RNONE\nver=1\n";

TEST(Fwserver_Rollout, EachRecordGoesToTheBucketsBelowItsShare) {
  Rollout_World world;
  world.folder.Write("catalog.ini", kShares);
  auto server = world.Serve();
  const std::vector<std::pair<std::string, int>> shares = {{"R0", 0},   {"R1", 1},     {"R50", 50},
                                                           {"R99", 99}, {"R100", 100}, {"RNONE", 100}};
  auto expected = [&](int bucket) {
    std::vector<std::string> lines;
    for (const auto& [model, share] : shares)
      if (bucket < share) lines.push_back(model + " 1");
    return lines;
  };
  auto asked = [&](const std::string& bucket_item) {
    auto lines =
        Ask(server->Port(), "model1=R0&model2=R1&model3=R50&model4=R99&model5=R100&uos=XP" + bucket_item);
    for (const auto& line : Ask(server->Port(), "model1=RNONE&uos=XP" + bucket_item)) lines.push_back(line);
    return lines;
  };
  for (int bucket = 0; bucket < 100; ++bucket)
    EXPECT_EQ(asked("&u_bucket=" + std::to_string(bucket)), expected(bucket)) << bucket;
  // Without a bucket, or with one that is no whole number 0..99, a PC counts as 99.
  for (const std::string item : {"", "&u_bucket=", "&u_bucket=100", "&u_bucket=-1", "&u_bucket=abc",
                                 "&u_bucket=1.5", "&u_bucket=007", "&u_bucket=%205", "&u_bucket=99999999999"})
    EXPECT_EQ(asked(item), expected(99)) << item;
  // Two digits are a bucket, a leading zero too.
  EXPECT_EQ(asked("&u_bucket=00"), expected(0));
  EXPECT_EQ(asked("&u_bucket=07"), expected(7));
}

TEST(Fwserver_Rollout, PcsOutsideTheShareGetTheModelsNextRecord) {
  Rollout_World world;
  world.folder.Write("catalog.ini",
                     "[new]\nmodel=QD-2080\nver=1.06\nrollout=10\n"
                     "[old]\nmodel=QD-2080\nver=1.05\n"
                     "[xp only, staged]\nmodel=QD-4120\nos=XP\nver=2.2\nrollout=30\n");
  auto server = world.Serve();
  struct Case {
    int bucket;
    std::string v2080, v4120;
  } cases[] = {{0, "1.06", "2.2"},  {9, "1.06", "2.2"}, {10, "1.05", "2.2"},
               {29, "1.05", "2.2"}, {30, "1.05", ""},   {99, "1.05", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(Version_For(server->Port(), "QD-2080", c.bucket), c.v2080) << c.bucket;
    EXPECT_EQ(Version_For(server->Port(), "QD-4120", c.bucket), c.v4120) << c.bucket;
  }
}

TEST(Fwserver_Rollout, ShareThatIsNoWholeNumber0To100LeavesTheCatalogueInService) {
  struct Case {
    std::string value;
    bool taken;
  } cases[] = {{"0", true}, {"100", true},  {"007", true},  {"101", false}, {"-1", false},
               {"", false}, {"50%", false}, {"1.5", false}, {"ten", false}, {"1000", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Rollout_World world;
    world.folder.Write("catalog.ini",
                       "[a]\nmodel=QD-2080\nver=1.05\nrollout=" + c.value + "\n[b]\nmodel=QD-4120\nver=2\n");
    const std::string log = world.folder.Root() + "/log.txt";
    auto server = world.Serve({}, log);
    const auto lines = Ask(server->Port(), "model1=QD-2080&model2=QD-4120&uos=XP&u_bucket=0");
    if (c.taken) {
      EXPECT_EQ(lines.back(), "QD-4120 2");
      EXPECT_EQ(lines.size(), c.value == "0" ? 1u : 2u);
    } else {
      EXPECT_TRUE(lines.empty());
      server.reset();
      EXPECT_NE(Read_File(log).find("line 4: rollout= must be a whole number 0 to 100"), std::string::npos)
          << Read_File(log);
    }
  }
}

// The release key signs what the agent runs, not who gets it: a share changed after signing
// keeps the record's release signature.
TEST(Fwserver_Rollout, ShareIsNotSignedSoChangingItKeepsTheReleaseSignature) {
  Rollout_World world;
  ASSERT_EQ(Fwserver_Run({"keygen", "--release", world.folder.Root() + "/release"}).code, 0);
  const std::string record =
      "[a]\nmodel=QD-2080\nver=1.06\nfilesize=3\n"
      "sha256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n";
  world.folder.Write("catalog.ini", record + "rollout=10\n");
  ASSERT_EQ(Fwserver_Run(
                {"sign-release", "--key", world.folder.Root() + "/release/secret.key", world.folder.Data()})
                .code,
            0);
  world.folder.Write("catalog.ini", record + "rollout=90\n");
  auto server = world.Serve();
  const Raw_Reply reply = Raw_Get(server->Port(), "/corvell/get_model.asp?model1=QD-2080&uos=XP&u_bucket=50");
  EXPECT_NE(reply.body.find("\x0Frelsig="), std::string::npos) << reply.body;
  EXPECT_EQ(Offered_Lines(reply.body), std::vector<std::string>{"QD-2080 1.06"});
}

// The rollout command's changes reach every server of the store; raising the share only
// adds PCs; a hold offers the release to nobody and a resume brings it back.
void Changes_Reach_Every_Server(Rollout_World& world) {
  world.folder.Write("catalog.ini",
                     "[new]\nmodel=QD-2080\nver=1.06\nrollout=20\n"
                     "[old]\nmodel=QD-2080\nver=1.05\n");
  auto first = world.Serve();
  auto second = world.Serve();
  const std::vector<int> ports = {first->Port(), second->Port()};
  for (int port : ports) EXPECT_EQ(Buckets_Getting(port, "QD-2080", "1.06"), Below(20));

  std::set<int> before = Below(20);
  for (int share : {35, 80, 100}) {
    SCOPED_TRACE(share);
    ASSERT_EQ(world.Rollout("qd-2080", "1.06", std::to_string(share)), 0);
    for (int port : ports) {
      EXPECT_TRUE(
          Eventually([&] { return Version_For(port, "QD-2080", share - 1) == "1.06"; }, kPropagationMs));
      const std::set<int> now = Buckets_Getting(port, "QD-2080", "1.06");
      EXPECT_EQ(now, Below(share));
      EXPECT_TRUE(std::includes(now.begin(), now.end(), before.begin(), before.end()));
    }
    before = Below(share);
  }

  ASSERT_EQ(world.Rollout("QD-2080", "1.06", "hold"), 0);
  for (int port : ports) {
    EXPECT_TRUE(Eventually([&] { return Version_For(port, "QD-2080", 0) == "1.05"; }, kPropagationMs));
    EXPECT_TRUE(Buckets_Getting(port, "QD-2080", "1.06").empty());
  }
  ASSERT_EQ(world.Rollout("QD-2080", "1.06", "resume"), 0);
  for (int port : ports) {
    EXPECT_TRUE(Eventually([&] { return Version_For(port, "QD-2080", 0) == "1.06"; }, kPropagationMs));
    EXPECT_EQ(Buckets_Getting(port, "QD-2080", "1.06"), Below(100));
  }

  // Each change once in the audit, oldest first, with its figures; none by the server.
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM rollout_audit"), "5");
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM rollout_audit WHERE who = 'fwserver' OR who = ''"), "0");
  EXPECT_EQ(world.Value("SELECT figures FROM rollout_audit WHERE what = 'share' ORDER BY id LIMIT 1"),
            "20 -> 35");
  EXPECT_EQ(world.Value("SELECT what FROM rollout_audit ORDER BY id DESC LIMIT 1"), "resume");

  // Refused, and nothing written: a release the catalogue lacks, a share out of range, a
  // word that is no action, one argument too many or too few.
  const std::vector<std::vector<std::string>> refused = {
      {"QD-2080", "1.07", "50"}, {"QD-9999", "1.06", "50"}, {"QD-2080", "1.06", "101"},
      {"QD-2080", "1.06", "-5"}, {"QD-2080", "1.06", "5%"}, {"QD-2080", "1.06", "stop"},
      {"QD-2080", "1.06", "1e1"}};
  for (const auto& args : refused)
    EXPECT_EQ(world.Rollout(args[0], args[1], args[2]), 2) << args[0] << " " << args[1] << " " << args[2];
  EXPECT_EQ(Fwserver_Run({"rollout", "--db", world.Db(), world.folder.Data(), "QD-2080", "1.06"}).code, 2);
  EXPECT_EQ(
      Fwserver_Run({"rollout", "--db", world.Db(), world.folder.Data(), "QD-2080", "1.06", "50", "more"})
          .code,
      2);
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM rollout_audit"), "5");
}

TEST(Fwserver_Rollout, ChangesReachEveryServerOfTheSqliteStore) {
  Rollout_World world;
  Changes_Reach_Every_Server(world);
}

class Fwserver_Rollout_Postgres : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cluster_ = new Pg_Cluster; }
  static void TearDownTestSuite() {
    delete cluster_;
    cluster_ = nullptr;
  }
  std::string Database() {
    EXPECT_TRUE(cluster_->Started());
    return cluster_->Database(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  static Pg_Cluster* cluster_;
};
Pg_Cluster* Fwserver_Rollout_Postgres::cluster_ = nullptr;

TEST_F(Fwserver_Rollout_Postgres, ChangesReachEveryServerOfTheDatabase) {
  const std::string db = Database();
  ASSERT_FALSE(db.empty());
  Rollout_World world(db);
  Changes_Reach_Every_Server(world);
}

// The seal's version is the newest of the files' times and the rollout state's last change,
// so a PC that took the old reply takes the new one; the ETag follows the body alone.
TEST(Fwserver_Rollout, SealVersionGrowsWithAShareChange) {
  using namespace std::chrono;
  Rollout_World world;
  ASSERT_EQ(Fwserver_Run({"keygen", world.folder.Root() + "/k"}).code, 0);
  const std::string catalogue = world.folder.Write(
      "catalog.ini", "[a]\nmodel=QD-2080\nver=1.06\nrollout=10\n[b]\nmodel=QD-2080\nver=1.05\n");
  const sys_seconds file_time = floor<seconds>(system_clock::now()) - days(30);
  std::filesystem::last_write_time(catalogue, file_clock::from_sys(file_time));
  auto server = world.Serve({"--sign-key", world.folder.Root() + "/k/secret.key"});
  auto seal = [&](int bucket) {
    const Raw_Reply reply = Raw_Get(
        server->Port(), "/corvell/get_model.asp?model1=QD-2080&uos=XP&u_bucket=" + std::to_string(bucket));
    return std::make_pair(Seal_Freshness(reply.Header("x-quelta-signature")).value_or(Freshness{}),
                          reply.Header("etag"));
  };
  const auto [low_before, low_etag_before] = seal(5);
  const auto [high_before, high_etag_before] = seal(50);
  EXPECT_EQ(low_before.version, static_cast<uint64_t>(file_time.time_since_epoch().count()));
  EXPECT_NE(low_etag_before, high_etag_before);

  const auto changed_after = static_cast<uint64_t>(std::time(nullptr));
  ASSERT_EQ(world.Rollout("QD-2080", "1.06", "60"), 0);
  ASSERT_TRUE(
      Eventually([&] { return Version_For(server->Port(), "QD-2080", 50) == "1.06"; }, kPropagationMs));
  const auto [low_after, low_etag_after] = seal(5);
  const auto [high_after, high_etag_after] = seal(50);
  EXPECT_GE(low_after.version, changed_after);
  EXPECT_EQ(low_after.version, high_after.version);
  EXPECT_EQ(low_etag_after, low_etag_before);   // the same body
  EXPECT_EQ(high_etag_after, low_etag_before);  // now the same record as bucket 5
  EXPECT_NE(high_etag_after, high_etag_before);

  // A second change in the same store never lowers it.
  ASSERT_EQ(world.Rollout("QD-2080", "1.06", "hold"), 0);
  ASSERT_TRUE(
      Eventually([&] { return Version_For(server->Port(), "QD-2080", 0) == "1.05"; }, kPropagationMs));
  EXPECT_GE(seal(0).first.version, high_after.version);
}

// Reports of one release in the order sent: S a success, F a failure that counts, N a
// failure whose package never ran.
struct Hold_Case {
  const char* name;
  std::string model;
  std::string reports;
  bool held;  // after the last report; never before it
};

void Hold_When_Counted_Failures_Pass_The_Rule(Rollout_World& world) {
  // At least 10 counted reports, more than 20 % of them failed.
  const std::vector<Hold_Case> cases = {
      {"nine failures are too few reports", "H1", "FFFFFFFFF", false},
      {"exactly 20 % does not pass", "H2", "SSSSSSSSFF", false},
      {"just past 20 %", "H3", "SSSSSSSFFF", true},
      {"a success that makes ten reports holds", "H4", "FFFFFFFFFS", true},
      {"packages that never ran do not count", "H5", "SSSSSSSSFFNNNNNNNNNNNNNNNNNN", false},
      {"past 20 % by the eleventh report", "H6", "SSSSSSSSFFSF", true},
  };
  std::string catalog;
  for (const auto& c : cases) catalog += "[" + c.model + "]\nmodel=" + c.model + "\nver=1.0\n";
  world.folder.Write("catalog.ini", catalog);
  const std::string log = world.folder.Root() + "/log.txt";
  auto server = world.Serve({"--hold-min-reports", "10", "--hold-ng-percent", "20"}, log);
  const int port = server->Port();
  // The codes that say a package never ran, sent as the agent sends them (u_err) and as
  // u_errcode; the codes beside them count.
  const char* never_ran[] = {"1006", "1007", "1008", "1009", "1010", "1011", "1012", "1013", "1014", "1015"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.reports.size(); ++i) {
      EXPECT_EQ(Version_For(port, c.model, 0), "1.0") << "held before report " << i;
      // The model in any case counts for the record.
      const std::string model = i % 2 ? Ascii_Lower(c.model) : c.model;
      switch (c.reports[i]) {
        case 'S': ASSERT_TRUE(Report_Sent(port, "put_succ_count.asp", model, "1.0")); break;
        case 'F':
          ASSERT_TRUE(i % 3 == 0   ? Report_Sent(port, "put_fail_count.asp", model, "1.0")
                      : i % 3 == 1 ? Report_Sent(port, "put_fail_info.asp", model, "1.0", "&u_err=1005")
                                   : Report_Sent(port, "put_fail_info.asp", model, "1.0", "&u_errcode=1016"));
          break;
        case 'N':
          ASSERT_TRUE(Report_Sent(port, "put_fail_info.asp", model, "1.0",
                                  std::string(i % 2 ? "&u_err=" : "&u_errcode=") + never_ran[i % 10]));
          break;
      }
    }
    // The report that passes the rule holds the release at once, for every bucket.
    EXPECT_EQ(Version_For(port, c.model, 0), c.held ? "" : "1.0");
    const std::string key = "model = '" + Ascii_Lower(c.model) + "' AND version = '1.0'";
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM rollout_audit WHERE what = 'hold' AND " + key),
              c.held ? "1" : "0");
    EXPECT_EQ(world.Value("SELECT changed_by FROM rollout WHERE " + key), c.held ? "fwserver" : "");
  }
  // More failures of a held release hold nothing again.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Report_Sent(port, "put_fail_count.asp", "H3", "1.0"));
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM rollout_audit WHERE what = 'hold' AND model = 'h3'"), "1");
  EXPECT_EQ(world.Value("SELECT figures FROM rollout_audit WHERE what = 'hold' AND model = 'h3'"),
            "10 counted reports, 3 NG (30.0%)");

  // Only a person resumes; the counts start afresh, so the old failures hold nothing.
  ASSERT_EQ(world.Rollout("H3", "1.0", "resume"), 0);
  EXPECT_TRUE(Eventually([&] { return Version_For(port, "H3", 0) == "1.0"; }, kPropagationMs));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Report_Sent(port, "put_fail_count.asp", "H3", "1.0"));
  EXPECT_EQ(Version_For(port, "H3", 0), "1.0");
  EXPECT_EQ(world.Value("SELECT reports || ' ' || ng FROM hold_counts WHERE model = 'h3'"), "3 3");
  // Reports of what the catalogue does not have are stored, and counted for nothing.
  ASSERT_TRUE(Report_Sent(port, "put_fail_count.asp", "QD-NONE", "1.0"));
  ASSERT_TRUE(Report_Sent(port, "put_fail_count.asp", "H1", "9.9"));
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM hold_counts WHERE model = 'qd-none' OR version = '9.9'"), "0");
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM reports WHERE query LIKE '%QD-NONE%' OR query LIKE '%9.9%'"),
            "2");

  server.reset();
  const std::string said = Read_File(log);
  for (const char* model : {"h3", "h4", "h6"})
    EXPECT_NE(said.find(std::string("fwserver: release held: model ") + model + " version 1.0, "),
              std::string::npos)
        << model;
  EXPECT_NE(
      said.find("release held: model h3 version 1.0, 3 of 10 counted reports failed (more than 20% of at "
                "least 10)"),
      std::string::npos)
      << said;
  EXPECT_EQ(said.find("release held: model h1 "), std::string::npos);
}

TEST(Fwserver_Rollout, AutomaticHoldWhenCountedFailuresPassTheRuleInSqlite) {
  Rollout_World world;
  Hold_When_Counted_Failures_Pass_The_Rule(world);
}

// Servers that see the threshold at the same moment record the hold once.
void Hold_Recorded_Once(Rollout_World& world) {
  world.folder.Write("catalog.ini", "[a]\nmodel=QD-2080\nver=1.06\n");
  // Every counted failure is past the rule: each report asks for the hold.
  const std::vector<std::string> rule = {"--hold-min-reports", "1", "--hold-ng-percent", "0"};
  auto first = world.Serve(rule);
  auto second = world.Serve(rule);
  std::atomic<int> stored{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c)
    clients.emplace_back([&, c] {
      const int port = c % 2 ? first->Port() : second->Port();
      for (int n = 0; n < 10; ++n) stored += Report_Sent(port, "put_fail_count.asp", "QD-2080", "1.06");
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(stored, 80);
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM rollout_audit"), "1");
  EXPECT_EQ(world.Value("SELECT who FROM rollout_audit"), "fwserver");
  EXPECT_EQ(world.Value("SELECT reports FROM hold_counts"), "80");
  for (int port : {first->Port(), second->Port()})
    EXPECT_TRUE(Eventually([&] { return Version_For(port, "QD-2080", 0).empty(); }, kPropagationMs));
}

TEST(Fwserver_Rollout, TwoServersOfASqliteStoreHoldOnce) {
  Rollout_World world;
  Hold_Recorded_Once(world);
}

TEST_F(Fwserver_Rollout_Postgres, AutomaticHoldWhenCountedFailuresPassTheRule) {
  const std::string db = Database();
  ASSERT_FALSE(db.empty());
  Rollout_World world(db);
  Hold_When_Counted_Failures_Pass_The_Rule(world);
}

TEST_F(Fwserver_Rollout_Postgres, TwoServersOfADatabaseHoldOnce) {
  const std::string db = Database();
  ASSERT_FALSE(db.empty());
  Rollout_World world(db);
  Hold_Recorded_Once(world);
}

}  // namespace
}  // namespace quelta::test
