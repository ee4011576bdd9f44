// The service as a maker runs it for many PCs: nginx with the shipped site (scripts/nginx_front.sh)
// over https with a test CA, in front of two fwserver processes that share one throw-away
// PostgreSQL database. The programs' own catalogue, download, self-update and report code
// talks to nginx's address.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "common/http_transfer.h"
#include "common/signed_reply.h"
#include "common/site.h"
#include "discovery/drive_inventory.h"
#include "discovery/page_text.h"
#include "download/file_downloading.h"
#include "common/server_paths.h"
#include "server/usage_report.h"
#include "tests/download/download_fixture.h"
#include "tests/support/job_waits.h"
#include "tests/support/eventually.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/script_run.h"
#include "tests/support/test_ca.h"
#include "tests/tools/fwserver/data_folder.h"

namespace quelta {
namespace {

namespace fs = std::filesystem;

constexpr int kPackageSize = 3000;

// nginx, two fwserver processes and their database, on one data folder; stopped in turn.
class Front {
 public:
  explicit Front(const std::string& package) {
    tls_ = test::Test_Certificates_Make(folder_.Root() + "/tls");
    db_ = cluster_.Database("reports");
    if (!tls_.ok || db_.empty()) return;
    folder_.Write("fwdrv/check.dat", "ok");
    folder_.Write("fwdrv/pkg/f.bin", package);
    // QD-4120 2.20 is staged: PCs of buckets 0..9 get it, the others 2.10.
    folder_.Write("catalog.ini",
                  "[a]\nmodel=QD-2080\nver=1.05\n"
                  "[staged]\nmodel=QD-4120\nver=2.20\nrollout=10\n"
                  "[b]\nmodel=QD-4120\nver=2.10\n");
    folder_.Write("reports.sqlite", "a report store left from a run alone");
    folder_.Write("release/APP_DIR/corvell", "the next agent", /*outside=*/true);
    fs::create_directories(folder_.Root() + "/keys");
    if (test::Fwserver_Run({"keygen", folder_.Root() + "/keys"}).code != 0 ||
        test::Fwserver_Run({"--publish", folder_.Root() + "/release", "--version", "1.0.12", folder_.Data()})
                .code != 0)
      return;
    QStringList args = {"start", QString::fromStdString(folder_.Root() + "/nginx"),
                        QString::fromStdString(folder_.Data()), QString::fromStdString(tls_.server_cert),
                        QString::fromStdString(tls_.server_key)};
    for (int n = 0; n < 2; ++n) {
      servers_.push_back(std::make_unique<test::Fw_Server>(
          folder_.Data(),
          std::vector<std::string>{"--db", db_, "--sign-key", folder_.Root() + "/keys/secret.key"}, Log(n)));
      if (!servers_.back()->Started()) return;
      args << QString("127.0.0.1:%1").arg(servers_.back()->Port());
    }
    // The dashboard's upstream: says what nginx told it of the request.
    admin_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      ++admin_requests_;
      res.set_content("proto=" + req.get_header_value("X-Forwarded-Proto") + " path=" + req.path,
                      "text/plain");
    });
    const int admin_port = admin_.bind_to_any_port("127.0.0.1");
    if (admin_port <= 0) return;
    admin_thread_ = std::thread([this] { admin_.listen_after_bind(); });
    ::setenv("QUELTA_NGINX_ADMIN", ("127.0.0.1:" + std::to_string(admin_port)).c_str(), 1);
    const std::optional<std::string> port = test::Script_Run("nginx_front.sh", args);
    ::unsetenv("QUELTA_NGINX_ADMIN");
    if (port) base_ = "https://127.0.0.1:" + *port;
  }
  ~Front() {
    if (!base_.empty())
      test::Script_Run("nginx_front.sh", {"stop", QString::fromStdString(folder_.Root() + "/nginx")});
    admin_.stop();
    if (admin_thread_.joinable()) admin_thread_.join();
  }

  bool Started() const { return !base_.empty(); }
  // nginx's address, https, no trailing slash.
  const std::string& Base() const { return base_; }
  int Port() const { return std::stoi(base_.substr(base_.rfind(':') + 1)); }
  const test::Fw_Server& Server(int n) const { return *servers_[n]; }
  // The request log of fwserver n.
  std::string Log(int n) const { return folder_.Root() + "/fwserver-" + std::to_string(n) + ".log"; }
  const std::string& Db() const { return db_; }
  const test::Tls_Files& Tls() const { return tls_; }
  std::string Data_File(const std::string& relative) const {
    return test::Read_File(folder_.Data() + "/" + relative);
  }
  std::string Public_Key() const { return test::Read_File(folder_.Root() + "/keys/public.key"); }
  std::string Data() const { return folder_.Data(); }
  // nginx's port for the dashboard, and how many requests reached the dashboard behind it.
  int Admin_Port() const { return std::atoi(test::Read_File(folder_.Root() + "/nginx/admin_port").c_str()); }
  int Admin_Requests() const { return admin_requests_; }

 private:
  test::Data_Folder folder_;
  test::Tls_Files tls_;
  test::Pg_Cluster cluster_;
  std::string db_;
  std::vector<std::unique_ptr<test::Fw_Server>> servers_;
  std::string base_;
  httplib::Server admin_;
  std::thread admin_thread_;
  std::atomic<int> admin_requests_{0};
};

// The shipped per-client limit lets one address send 21 requests at once to /corvell/ and the
// manifests (then 5 a second): all cases together, run in one process, stay below it.
class Fwserver_Nginx : public test::Download_Fixture {
 protected:
  // The trust store is read once per process: the CA file is named before any request.
  static void SetUpTestSuite() {
    front_ = new Front(Content(kPackageSize));
    ::setenv("QUELTA_CA_FILE", front_->Tls().ca_cert.c_str(), 1);
  }
  static void TearDownTestSuite() {
    ::unsetenv("QUELTA_CA_FILE");
    delete front_;
    front_ = nullptr;
  }
  void SetUp() override {
    Download_Fixture::SetUp();
    ASSERT_TRUE(front_->Started());
    Agent().site_address = front_->Base();
    // The maker's key is installed: catalogue and manifests must come signed by it.
    box.Write("install/" + std::string(kTrustedKeysName), front_->Public_Key());
  }

  // A GET sent as it stands (no client rewriting the target) to nginx over https.
  static httplib::Result Get(const std::string& target, const httplib::Headers& headers = {},
                             int port = front_->Port()) {
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(front_->Tls().ca_cert.c_str());
    client.enable_server_certificate_verification(true);
    return client.Get(target.c_str(), headers);
  }
  // Whether either fwserver logged a request whose line holds the text.
  static bool Fwserver_Saw(const std::string& text) {
    return test::Read_File(front_->Log(0)).find(text) != std::string::npos ||
           test::Read_File(front_->Log(1)).find(text) != std::string::npos;
  }

  static Front* front_;
};
Front* Fwserver_Nginx::front_ = nullptr;

TEST_F(Fwserver_Nginx, CatalogueAndManifestsComeSignedFromTheCacheWithTheirETag) {
  const std::string url = Catalog_Query_Url(front_->Base(), {"QD-2080"}, "XP");
  const std::string target = url.substr(front_->Base().size());
  // The first query reaches an fwserver; from then on nginx answers from its cache, and
  // a client that holds the current ETag gets 304.
  auto first = Get(target);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->get_header_value("X-Cache-Status"), "MISS");
  const std::string etag = first->get_header_value("ETag");
  EXPECT_EQ(etag.front(), '"');  // strong
  httplib::Client direct("127.0.0.1", front_->Server(0).Port());
  auto from_fwserver = direct.Get(target.c_str());
  ASSERT_TRUE(from_fwserver);
  EXPECT_EQ(from_fwserver->get_header_value("ETag"), etag);
  const struct {
    const char* name;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"again", {}, 200},
      {"with the current ETag", {{"If-None-Match", etag}}, 304},
      {"with another ETag", {{"If-None-Match", "\"0123\""}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = Get(target, c.headers);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->get_header_value("X-Cache-Status"), "HIT");
    EXPECT_EQ(reply->body, c.status == 200 ? first->body : "");
  }
  // The cached reply still carries its signature, and the programs accept it.
  const Page_Fetch page = test::Page_Fetched(box.Ctx(), url, kPageTimeoutMs, Page_Kind::Signed_Metadata);
  EXPECT_EQ(page.end, Page_Fetch::End::Page) << page.why;
  EXPECT_EQ(page.text, "model=QD-2080\x0Fver=1.05");

  // The self-updater's manifests the same way, each fetched twice: the second from the cache.
  for (const std::string& url : {Manifest_Url(front_->Base()), File_Dates_Url(front_->Base())}) {
    const std::string name = url.substr(url.rfind('/') + 1);
    for (const char* round : {"first", "cached"}) {
      SCOPED_TRACE(name + " " + round);
      const std::string path = box.Install() + name;
      fs::remove(path);
      Agent().download_stop.Clear();  // as the self-updater does before each manifest
      const Fetch_Result fetched = test::Http_Get_File(down, url, path);
      EXPECT_TRUE(fetched.Complete()) << fetched.detail;
      EXPECT_TRUE(test::Read_File(path) == front_->Data_File("fwnewau/" + name));
      EXPECT_TRUE(Reply_File_Trusted(box.Ctx(), url, path, down.Transfer().Header(kSignatureHeader)));
      if (std::string(round) == "cached") {
        EXPECT_EQ(down.Transfer().Header("X-Cache-Status"), "HIT");
      }
    }
  }
}

TEST_F(Fwserver_Nginx, FilesComeFromNginxResumedAndWhatIsNotForClientsNever) {
  Http_Transfer transfer;
  EXPECT_TRUE(test::Net_Check(box.Ctx(), Agent(), transfer).ok);
  EXPECT_TRUE(test::Url_Fetch(box.Ctx(), Version_File_Url(front_->Base()), transfer, Fetch_Mode::Save_Version,
                              Agent().download_stop)
                  .ok);
  EXPECT_EQ(test::Read_File(box.Install() + kVersionFileName), "1.0.12\r\n");

  // A package partly on disk: the rest comes as a byte range.
  const std::string package = Content(kPackageSize);
  const std::string target = box.Write("install/update/M1-080314120000/f.bin", package.substr(0, 1000));
  std::vector<std::string> requests;
  const auto connection = QObject::connect(&down.Transfer(), &Http_Transfer::headers_in, [&] {
    requests.push_back(down.Transfer().Extra_Header() + " -> " + std::to_string(down.Transfer().Status()));
  });
  EXPECT_TRUE(Setting_Write(box.Ctx(), "userinfo", "totalsize", std::to_string(kPackageSize)));
  const Fetch_Result fetched =
      test::File_Downloading(down, Package_Url(front_->Base(), "pkg", "f.bin"), target);
  QObject::disconnect(connection);
  EXPECT_TRUE(fetched.Complete()) << fetched.detail;
  EXPECT_TRUE(test::Read_File(target) == package);
  EXPECT_EQ(requests, (std::vector<std::string>{" -> 200", "Range:bytes=999- -> 206"}));

  const std::string staged = box.Install() + "corvell.new";
  Agent().download_stop.Clear();
  const Fetch_Result file = test::Http_Get_File(down, Data_File_Url(front_->Base(), "corvell"), staged);
  EXPECT_TRUE(file.Complete()) << file.detail;
  EXPECT_EQ(test::Read_File(staged), "the next agent");
  // nginx served those itself.
  EXPECT_FALSE(Fwserver_Saw("/fwdrv/"));
  EXPECT_FALSE(Fwserver_Saw("/fwnewau/data/"));

  // The catalogue and the report store lie in the data folder too, but are no one's download.
  for (const char* target :
       {"/catalog.ini", "/reports.sqlite", "/fwdrv/../catalog.ini", "/fwdrv/%2e%2e/catalog.ini",
        "/fwnewau/..%2freports.sqlite", "/fwnewau/data/../../catalog.ini", "/corvell/../catalog.ini",
        "/corvell/catalog.ini"}) {
    SCOPED_TRACE(target);
    auto reply = Get(target);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(reply->body.find("model="), std::string::npos);
    EXPECT_EQ(reply->body.find("report store"), std::string::npos);
  }

  // A megabyte of headers stops at nginx (which may close before it has taken them all),
  // and it goes on serving.
  httplib::Headers huge;
  for (int n = 0; n < 1024; ++n) huge.emplace("X-Filler-" + std::to_string(n), std::string(1000, 'a'));
  if (auto reply = Get("/corvell/get_model.asp?model1=QD-HUGE", huge)) {
    EXPECT_EQ(reply->status, 400);
  }
  EXPECT_FALSE(Fwserver_Saw("QD-HUGE"));
  auto after = Get("/fwdrv/check.dat");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// Each bucket has its own cache entry, and a hold set on the database reaches a PC through
// the cache within 10 s (fwserver looks at the state every second, nginx keeps a catalogue
// reply 5 s at most).
TEST_F(Fwserver_Nginx, CatalogueIsCachedPerBucketAndAHoldGetsThroughWithinTenSeconds) {
  auto target = [](int bucket) { return Catalog_Query_Url("", {"QD-4120"}, "XP", bucket); };
  const struct {
    int bucket;
    const char* line;
  } buckets[] = {{5, "model=QD-4120\x0Fver=2.20"}, {50, "model=QD-4120\x0Fver=2.10"}};
  for (const auto& b : buckets) {
    SCOPED_TRACE(b.bucket);
    for (const char* status : {"MISS", "HIT"}) {
      auto reply = Get(target(b.bucket));
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status, 200);
      EXPECT_EQ(reply->get_header_value("X-Cache-Status"), status);
      EXPECT_EQ(reply->get_header_value("Cache-Control"), "max-age=5");
      EXPECT_NE(reply->body.find(b.line), std::string::npos) << reply->body;
    }
  }

  ASSERT_EQ(
      test::Fwserver_Run({"rollout", "--db", front_->Db(), front_->Data(), "QD-4120", "2.20", "hold"}).code,
      0);
  const auto held_at = std::chrono::steady_clock::now();
  // Asked twice a second, below the site's per-client rate.
  bool through = false;
  auto waited = std::chrono::milliseconds(0);
  while (!through && waited < std::chrono::seconds(10)) {
    auto reply = Get(target(5));
    through = reply && reply->body.find("model=QD-4120\x0Fver=2.10") != std::string::npos;
    waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - held_at);
    if (!through) QTest::qWait(500);
  }
  EXPECT_TRUE(through) << "the hold did not get through nginx within 10 s";
  std::printf("hold seen through nginx after %lld ms\n", static_cast<long long>(waited.count()));
  // The agent takes the new reply: sealed for its own target, version grown with the hold.
  const Page_Fetch page =
      test::Page_Fetched(box.Ctx(), Catalog_Query_Url(front_->Base(), {"QD-4120"}, "XP", 5), kPageTimeoutMs,
                         Page_Kind::Signed_Metadata);
  EXPECT_EQ(page.end, Page_Fetch::End::Page) << page.why;
  EXPECT_EQ(page.text, "model=QD-4120\x0Fver=2.10");
}

// The dashboard's own server block: TLS on its own port, every request to the dashboard's
// address with X-Forwarded-Proto https, nothing from a cache.
TEST_F(Fwserver_Nginx, DashboardHasItsOwnTlsPortAndHearsItIsHttps) {
  const int before = front_->Admin_Requests();
  for (int n = 0; n < 2; ++n) {
    auto reply = Get("/login", {}, front_->Admin_Port());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "proto=https path=/login");
  }
  EXPECT_EQ(front_->Admin_Requests(), before + 2);
  // The update service's port does not lead there.
  auto reply = Get("/login");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 404);
}

TEST_F(Fwserver_Nginx, ReportsReachBothServersAndLandOnceEach) {
  // Each nginx worker hands its requests to the two servers in turn: of four reports over
  // its two workers, one worker passes on two, one to each server.
  const int reports = 4;
  const Drive_Inventory drives;
  for (int n = 0; n < reports; ++n) {
    const std::string model = "QD-" + std::to_string(n);
    EXPECT_TRUE(Catalog_Write(box.Ctx(), model, catalog::ver, "1.05"));
    EXPECT_TRUE(QSignalSpy(Count_Put(box.Ctx(), front_->Base(), Os_Code::Os_XP, Report_Kind::Success, model,
                                     "1", drives),
                           &Page_Text_Job::finished)
                    .wait(10000));
  }
  EXPECT_EQ(test::Pg_Cluster::Value(front_->Db(), "SELECT COUNT(*) FROM reports"), std::to_string(reports));
  EXPECT_EQ(test::Pg_Cluster::Value(front_->Db(), "SELECT COUNT(DISTINCT query) FROM reports"),
            std::to_string(reports));
  for (int n = 0; n < 2; ++n) {
    EXPECT_TRUE(test::Eventually(
        [&] { return test::Read_File(front_->Log(n)).find("put_succ_count.asp") != std::string::npos; },
        10000))
        << "fwserver " << n;
  }
}

}  // namespace
}  // namespace quelta
