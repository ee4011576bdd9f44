#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "common/activity_log.h"
#include "common/agent_state.h"
#include "platform/clock.h"
#include "common/settings.h"
#include "discovery/drive_inventory.h"
#include "discovery/model_query.h"
#include "discovery/page_text.h"
#include "platform/profile.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"

namespace quelta {
namespace {

// A loopback server that answers with a list of prepared replies (the last one repeats)
// and keeps the request targets exactly as they came.
class Reply_Server {
 public:
  struct Reply {
    int status;
    std::string content_type;  // none when empty
    std::string body;
  };
  explicit Reply_Server(std::vector<Reply> replies) : replies_(std::move(replies)) {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const Reply& r = replies_[std::min(targets_.size(), replies_.size() - 1)];
      targets_.push_back(req.target);
      res.status = r.status;
      res.body = r.body;
      if (!r.content_type.empty()) res.set_header("Content-Type", r.content_type);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only ends a server that is already listening.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Reply_Server() {
    server_.stop();
    thread_.join();
  }
  std::string Base_Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> Targets() {
    std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  std::vector<Reply> replies_;
  httplib::Server server_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> targets_;
  int port_ = 0;
};

const char* kHtml = "text/html; charset=utf-8";

class ModelQueryTest : public ::testing::Test {
 protected:
  Drive_Inventory drives;
  Agent_State& Agent() { return agent; }
  void Query() { Srv_Model_Query(agent.site_address, agent.os_code, drives); }
  Agent_State agent;
  void SetUp() override {
    Sys_Folders_Get();
    Install_Folder_Set(box.Install());
    drives = Drive_Inventory{};
    Agent().os_code = "XP";
  }
  void Drives(const std::string& raw) { Odd_Info_Read(drives, box.Write("install/dummy1.txt", raw)); }
  std::string Saved() const { return test::Read_File(box.Install() + "norrid.dat"); }
  test::Sandbox box;
};

TEST(PageTextTest, VisibleTextWithLineBreaksBetweenRecords) {
  struct Case {
    const char* name;
    std::string body;
    std::string type;
    std::string text;
  };
  const Case cases[] = {
      {"br",
       "<html><body>model=A\x0F"
       "x=1&amp;2<br>\r\nmodel=B</body></html>\r\n",
       kHtml, "model=A\x0Fx=1&2\r\nmodel=B"},
      {"blocks", "<p>a</p><p>b</p><div>c</div>", "text/html", "a\r\nb\r\nc"},
      {"title and script hidden",
       "<html><head><title>T</title><script>x=1</script></head>"
       "<body>404 Not Found</body></html>",
       kHtml, "404 Not Found"},
      {"empty page", "<html><body></body></html>\r\n", kHtml, ""},
      {"plain text", "a\nb\r\nc\rd\r\n\r\n", "text/plain", "a\r\nb\r\nc\r\nd"},
      {"plain text keeps markup", "model=<b>", "text/plain", "model=<b>"},
      {"no type, looks like HTML", "<html><body>x<br>y</body></html>", "", "x\r\ny"},
      {"no type, plain", "x\ny", "", "x\r\ny"},
      {"header charset", "\xC7\xD1 caf\xE9", "text/plain; charset=\"ISO-8859-1\"",
       "\xC3\x87\xC3\x91 caf\xC3\xA9"},
      {"header charset EUC-KR", "<p>\xC7\xD1</p>", "text/html;charset=euc-kr", "\xED\x95\x9C"},
      {"meta charset",
       "<html><head><meta http-equiv=\"Content-Type\" "
       "content=\"text/html; charset=euc-kr\"></head><body>\xC7\xD1</body></html>",
       "text/html", "\xED\x95\x9C"},
      {"unknown charset falls back to UTF-8", "\xED\x95\x9C", "text/plain; charset=x-none", "\xED\x95\x9C"},
  };
  for (const auto& c : cases) EXPECT_EQ(Page_Visible_Text(c.body, c.type), c.text) << c.name;
}

TEST_F(ModelQueryTest, CatalogFromTheUpdateServer) {
  box.Write("server/catalog.ini",
            "[r1]\nmodel=QD-2080\nver=1.05\nverfield=0\nfilename=qd.bin\n"
            "[r2]\nmodel=QD 3&x\nver=2.00\nos=xp\n"
            "[r3]\nmodel=QD 3&x\nver=9.99\n");
  test::Fw_Server server(box.Path("server"));
  ASSERT_TRUE(server.Started());
  Agent().site_address = server.Base_Url();
  Drives("MODEL=QD-2080\r\nVER=1.00\r\nMODEL=QD 3&x\r\nVER=1.00\r\n");
  box.Write("install/norrid.dat", "old");
  Query();
  EXPECT_EQ(Saved(),
            "model=QD-2080\x0Fver=1.05\x0Fverfield=0\x0F"
            "filename=qd.bin\r\n"
            "model=QD 3&x\x0Fver=2.00\r\n");
}

TEST_F(ModelQueryTest, ErrorPageIsSavedAfterTheRetry) {
  box.Write("server/catalog.ini", "[r1]\nmodel=A\nver=1\n");
  test::Fw_Server server(box.Path("server"), {"--status", "/corvell/get_model.asp=404"});
  ASSERT_TRUE(server.Started());
  Agent().site_address = server.Base_Url();
  Query();
  EXPECT_EQ(Saved(), "404 Not Found\r\n");
}

TEST_F(ModelQueryTest, QueryCarriesModelsAndOsEscaped) {
  Reply_Server server({{200, kHtml, "<body>Model=A\x0Fver=1</body>"}});
  Agent().site_address = server.Base_Url();
  Drives("MODEL=QD 3&x\r\nMODEL=\xC3\x84/\xC3\xBC?#+%\r\n");
  Query();
  ASSERT_EQ(server.Targets().size(), 1u);  // mixed case "Model=" counts at the first try
  EXPECT_EQ(server.Targets()[0],
            "/corvell/get_model.asp?model1=QD%203%26x&model2=%C3%84%2F%C3%BC%3F%23%2B%25"
            "&model3=&model4=&model5=&uos=XP");
  EXPECT_EQ(Saved(), "Model=A\x0Fver=1\r\n");
}

TEST_F(ModelQueryTest, ReplyWithoutRecordIsAskedForOnce) {
  struct Case {
    const char* name;
    std::vector<Reply_Server::Reply> replies;
    std::string saved;
  };
  const Case cases[] = {
      {"second reply good",
       {{200, kHtml, "<html><body></body></html>"}, {200, kHtml, "model=B"}},
       "model=B\r\n"},
      {"both empty", {{200, kHtml, "<html><body></body></html>"}}, "\r\n"},
      {"error pages",
       {{500, kHtml, "<body>Oops</body>"}, {503, "text/plain", "Still broken\n"}},
       "Still broken\r\n"},
      {"text before the record",
       {{200, "text/plain", " model=A"}, {200, "text/plain", "x\nmodel=A"}},
       "x\r\nmodel=A\r\n"},
  };
  for (const auto& c : cases) {
    Reply_Server server(c.replies);
    Agent().site_address = server.Base_Url();
    Query();
    auto targets = server.Targets();
    ASSERT_EQ(targets.size(), 2u) << c.name;
    EXPECT_EQ(targets[0], targets[1]) << c.name;
    EXPECT_EQ(Saved(), c.saved) << c.name;
  }
}

TEST_F(ModelQueryTest, NoAnswerCountsAsEmpty) {
  std::string closed_site;
  {
    Reply_Server gone({{200, kHtml, "model=A"}});
    closed_site = gone.Base_Url();
  }
  Agent().site_address = closed_site;
  box.Write("install/norrid.dat", "model=OLD\r\n");
  Query();
  EXPECT_EQ(Saved(), "\r\n");

  box.Write("server/catalog.ini", "");
  test::Fw_Server slow(box.Path("server"), {"--delay", "60000"});
  ASSERT_TRUE(slow.Started());
  Page_Fetch page = Page_Text_Fetch(slow.Base_Url() + "/corvell/get_model.asp?model1=A", 300);
  EXPECT_EQ(page.end, Page_Fetch::End::Failed);
  EXPECT_EQ(page.text, "");
  EXPECT_EQ(page.why, "no reply within 300 ms");
}

TEST_F(ModelQueryTest, HugeReplyIsStoppedAtTheLimitAndLogged) {
  Log_Folder_Make();
  Reply_Server huge({{200, kHtml, "model=A\x0Fver=1\r\n" + std::string(64 << 20, 'x')}});
  Page_Fetch page = Page_Text_Fetch(huge.Base_Url() + "/corvell/get_model.asp");
  EXPECT_EQ(page.end, Page_Fetch::End::Too_Large);
  EXPECT_EQ(page.text, "");
  EXPECT_GT(page.taken, kPageMaxBytes);
  EXPECT_LT(page.taken, kPageMaxBytes + (1 << 20));  // read while it arrived, not after

  Agent().site_address = huge.Base_Url();
  box.Write("install/norrid.dat", "model=OLD\r\n");
  Query();
  EXPECT_EQ(Saved(), "\r\n");
  const std::string line =
      "model query error = reply larger than " + std::to_string(kPageMaxBytes) + " bytes\r\n";
  const std::string log = test::Read_File(Log_File_Path(platform::Clock_Now()));
  EXPECT_NE(log.find(line + line), std::string::npos);  // asked twice, both times too large
}

TEST_F(ModelQueryTest, WriteFileReplacesReadOnlyFile) {
  std::string path = box.Write("install/x.dat", "old text that is longer");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  EXPECT_TRUE(Write_File(path, "new"));
  EXPECT_EQ(test::Read_File(path), "new\r\n");
}

}  // namespace
}  // namespace quelta
