// One package over HTTP with resume and retries, against the reference server on loopback.
#include <httplib.h>

#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <thread>

#include "common/http_transfer.h"
#include "download/file_downloading.h"
#include "platform/events.h"
#include "tests/download/download_fixture.h"

namespace quelta {
namespace {

namespace fs = std::filesystem;

class FileDownloadingTest : public test::Download_Fixture {
 protected:
  void SetUp() override {
    Download_Fixture::SetUp();
    target = Target_Make();
    // Every request of the package transfer, as (extra header, status).
    connection = QObject::connect(&down.Transfer(), &Http_Transfer::headers_in, [this] {
      std::string sent = down.Transfer().Extra_Header();
      if (size_t second = sent.find("\r\nIf-Range:"); second != std::string::npos)
        sent = sent.substr(0, second) + " If-Range";
      requests.push_back(sent + " -> " + std::to_string(down.Transfer().Status()));
      if (on_request) on_request(requests.size());
    });
    // The error text of each failed attempt, seen when the wait for the server probes.
    probe_connection = QObject::connect(&down.Probe(), &Http_Transfer::headers_in,
                                        [this] { probe_errors.push_back(Download().last_failure); });
  }
  void TearDown() override {
    QObject::disconnect(connection);
    QObject::disconnect(probe_connection);
    Download_Fixture::TearDown();
  }
  std::string Url() const { return Agent().site_address + "/fwdrv/pkg/f.bin"; }
  // The file with its retries, run to its end.
  void Fetch(int64_t total) {
    EXPECT_TRUE(Setting_Write(box.Ctx(), "userinfo", "totalsize", std::to_string(total)));
    File_Downloading_Job job(down, Url(), target);
    QSignalSpy spy(&job, &File_Downloading_Job::finished);
    job.Start();
    ASSERT_TRUE(spy.wait(120000));
    result = spy.takeFirst().at(0).value<Fetch_Result>();
  }
  // One attempt, run to its end.
  void Attempt() {
    Agent().download_stop.Clear();
    File_Fetch fetch(down, Url(), target);
    QSignalSpy spy(&fetch, &File_Fetch::finished);
    fetch.Start();
    ASSERT_TRUE(spy.wait(120000));
    result = spy.takeFirst().at(0).value<Fetch_Result>();
  }

  std::string target;
  Fetch_Result result;
  std::vector<std::string> requests;
  std::vector<std::string> probe_errors;
  std::function<void(size_t)> on_request;
  QMetaObject::Connection connection, probe_connection;
};

TEST_F(FileDownloadingTest, ResumeCases) {
  struct Case {
    const char* name;
    size_t server_size;
    size_t local_size;   // bytes on disk before
    bool local_garbage;  // those bytes are not the server's
    std::vector<std::string> requests;
    int64_t counted;
  } cases[] = {
      {"nothing on disk", 3000, 0, false, {" -> 200", " -> 200"}, 3 * 1024},
      {"partial file", 3000, 1000, false, {" -> 200", "Range:bytes=999- -> 206"}, 1000 + 2048},
      {"one byte on disk", 3000, 1, false, {" -> 200", "Range:bytes=0- -> 206"}, 1 + 3 * 1024},
      {"complete file", 3000, 3000, false, {" -> 200"}, 3000},
      {"local file longer", 3000, 5000, true, {" -> 200", " -> 200"}, 3 * 1024},
      {"one-chunk package", 600, 0, false, {" -> 200", " -> 200"}, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content = Serve_File("pkg/f.bin", c.server_size);
    auto server = Serve();
    fs::remove(target);
    if (c.local_size > 0)
      box.Write("install/update/M1-080314120000/f.bin",
                c.local_garbage ? Content(c.local_size, 99) : content.substr(0, c.local_size));
    requests.clear();
    events.clear();
    Download().bytes_done = 0;

    Fetch(static_cast<int64_t>(c.server_size));

    EXPECT_TRUE(result.Complete());
    EXPECT_EQ(result.detail, "");
    EXPECT_EQ(Download().attempts, 1);
    EXPECT_TRUE(test::Read_File(target) == content);
    EXPECT_EQ(requests, c.requests);
    EXPECT_EQ(Download().bytes_done, c.counted);
    EXPECT_TRUE(Agent().download_stop.Is_Set());
    EXPECT_EQ(Setting_Read(box.Ctx(), "userinfo", "current"), "downloading");
    // The counters reach the total: the window shows it full.
    EXPECT_EQ(view.percent, "100 %");
    EXPECT_EQ(Agent().percent, 100);
    EXPECT_EQ(view.Bar_Pixels(), 399);
    EXPECT_EQ(view.done, static_cast<int64_t>(c.server_size));
    std::string size = c.server_size == 600 ? "600 bytes" : "2.9 KB";
    EXPECT_EQ(view.down_size, size + " / " + size);
    if (c.local_size == c.server_size) {
      EXPECT_EQ(events, std::vector<std::string>{"tip desc66 100%"});
    }
  }
}

TEST_F(FileDownloadingTest, ProgressBetweenPieces) {
  // A batch of two packages: after the first (3000 bytes) the window shows its share.
  std::string content = Serve_File("pkg/f.bin", 3000);
  auto server = Serve();
  Fetch(12000);
  ASSERT_TRUE(result.Complete());
  EXPECT_EQ(Download().bytes_done, 3072);
  EXPECT_EQ(view.percent, "25 %");
  EXPECT_EQ(Agent().percent, 25);
  EXPECT_EQ(view.Bar_Pixels(), 99);  // 399 x 25 %
  EXPECT_EQ(view.down_size, "3.0 KB / 11.7 KB");
  EXPECT_EQ(view.done, 3072);
}

TEST_F(FileDownloadingTest, ConnectionCutMidBodyIsResumed) {
  // Every reply ends after 1000 body bytes; each retry resumes where the last one stopped.
  std::string content = Serve_File("pkg/f.bin", 5000);
  auto server = Serve({"--drop-after", "1000"});
  Fetch(5000);
  EXPECT_TRUE(result.Complete());
  EXPECT_EQ(result.detail, "");
  EXPECT_TRUE(test::Read_File(target) == content);
  EXPECT_EQ(Download().attempts, 6);
  ASSERT_EQ(probe_errors.size(), 5u);
  EXPECT_EQ(probe_errors[0].rfind(kErrCutOff, 0), 0u) << probe_errors[0];
  EXPECT_EQ(requests.back(), "Range:bytes=4995- If-Range -> 206");  // under the first reply's version
  // The last attempt counts the 4996 bytes on disk and the one short piece; earlier
  // attempts' counts were taken back before each retry.
  EXPECT_EQ(Download().bytes_done, 4996 + 5);
}

TEST_F(FileDownloadingTest, ServerIgnoringTheRangeReplacesTheFile) {
  std::string content = Serve_File("pkg/f.bin", 3000);
  auto server = Serve({"--ignore-range"});
  box.Write("install/update/M1-080314120000/f.bin", content.substr(0, 1000));
  Fetch(3000);
  EXPECT_TRUE(result.Complete());
  EXPECT_EQ(requests, (std::vector<std::string>{" -> 200", "Range:bytes=999- -> 200"}));
  EXPECT_EQ(fs::file_size(target), 3000u);
  EXPECT_TRUE(test::Read_File(target) == content);
  EXPECT_EQ(Download().bytes_done, 3 * 1024);  // the 1000 on disk are not counted twice
}

// A server whose partial replies start somewhere else than asked.
class Odd_Range_Server {
 public:
  Odd_Range_Server(const std::string& content, int64_t start) {
    server_.Get("/fwdrv/pkg/f.bin", [content, start](const httplib::Request& req, httplib::Response& res) {
      if (!req.has_header("Range")) {
        res.set_content(content, "application/octet-stream");
        return;
      }
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                          std::to_string(content.size() - 1) + "/" +
                                          std::to_string(content.size()));
      res.set_content(content.substr(static_cast<size_t>(start)), "application/octet-stream");
    });
    // The reply above is the whole answer; the library must not cut it to the asked range.
    server_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
      const_cast<httplib::Request&>(req).ranges.clear();
      return httplib::Server::HandlerResponse::Unhandled;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The socket already listens; connections wait for the accept loop.
  }
  ~Odd_Range_Server() {
    server_.stop();
    thread_.join();
  }
  std::string Base_Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(FileDownloadingTest, PartialReplyIsWrittenWhereItSaysItStarts) {
  std::string content = Content(3000);
  box.Write("install/update/M1-080314120000/f.bin", content.substr(0, 1000));
  {
    Odd_Range_Server server(content, 500);  // asked for 999-, sends 500-
    Agent().site_address = server.Base_Url();
    Fetch(3000);
    EXPECT_TRUE(result.Complete());
    EXPECT_TRUE(test::Read_File(target) == content);
    EXPECT_EQ(requests.back(), "Range:bytes=999- -> 206");
  }
  {
    // A start past the end of the file on disk would leave a gap: the attempt fails.
    box.Write("install/update/M1-080314120000/f.bin", content.substr(0, 1000));
    Odd_Range_Server server(content, 2000);
    Agent().site_address = server.Base_Url();
    Attempt();
    EXPECT_FALSE(result.Complete());
    EXPECT_EQ(result.detail, kErrBadRange);
    EXPECT_EQ(test::Read_File(target), content.substr(0, 1000));
    EXPECT_TRUE(Agent().download_stop.Is_Set());
  }
}

TEST_F(FileDownloadingTest, AnswersThatWillNotChangeFailAfterAFewPausedRetries) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string error;
    std::string status;
  } cases[] = {
      {"404", {"--status", "/fwdrv/pkg/f.bin=404"}, kErrNotFound, ", status 404"},
      {"401", {"--status", "/fwdrv/pkg/f.bin=401"}, kErrNotAuthorized, ", status 401"},
      {"416", {"--status", "/fwdrv/pkg/f.bin=416"}, kErrOther, ", status 416"},
      {"500", {"--status", "/fwdrv/pkg/f.bin=500"}, kErrOther, ", status 500"},
      {"no Content-Length", {"--no-content-length"}, kErrNoLength, ", status 200"},
  };
  Download().answer_pauses_ms = {10, 20, 40};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(box.Install() + "fwlog");
    Log_Folder_Make(box.Ctx());
    Serve_File("pkg/f.bin", 3000);
    auto server = Serve(c.options);
    requests.clear();
    probe_errors.clear();
    Fetch(3000);
    EXPECT_EQ(result.outcome, Fetch_Outcome::Server_Error);
    EXPECT_EQ(result.detail, c.error);
    EXPECT_EQ(Download().attempts, 4);  // the first and one after each pause
    EXPECT_FALSE(Download().stopped);
    EXPECT_TRUE(probe_errors.empty());  // the server answers: nothing to wait for
    std::vector<std::string> lines;
    for (int n = 1; n <= 4; ++n)
      lines.push_back("download attempt " + std::to_string(n) + " = " + c.error + c.status + ", " + Url());
    EXPECT_EQ(Log_Lines(), lines);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(events.empty());  // no give-up: the batch goes on
  }

  // The tray's Cancel during a pause ends the wait at once.
  Serve_File("pkg/f.bin", 3000);
  auto server = Serve({"--status", "/fwdrv/pkg/f.bin=404"});
  Download().answer_pauses_ms = {60000};
  QTimer::singleShot(200, [this] { Agent().download_stop.Set(); });
  Fetch(3000);
  EXPECT_EQ(result.outcome, Fetch_Outcome::Stopped);
  EXPECT_TRUE(Download().stopped);
  EXPECT_EQ(Download().attempts, 1);
}

TEST_F(FileDownloadingTest, ServerThatStallsFailsWithinItsBound) {
  // Headers, then nothing: each attempt ends at the idle limit; the probe still answers.
  Serve_File("pkg/f.bin", 3000);
  auto server = Serve({"--stall-after", "0"});
  down.Transfer().Idle_Limit_Set(300);
  Download().stall_limit = 3;
  Fetch(3000);
  EXPECT_EQ(result.outcome, Fetch_Outcome::Connection_Error);
  EXPECT_EQ(Download().attempts, 3);
  ASSERT_EQ(probe_errors.size(), 2u);  // a probe between attempts
  const std::vector<std::string> lines = Log_Lines();
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.rfind("download attempt ", 0), 0u) << line;
    EXPECT_NE(line.find(kErrCutOff), std::string::npos) << line;
    EXPECT_NE(line.find("No data from the server"), std::string::npos) << line;
  }
  EXPECT_FALSE(fs::exists(target));  // no empty package file is left behind
  EXPECT_TRUE(events.empty());
}

TEST_F(FileDownloadingTest, ChangedServerFileIsFetchedWhole) {
  // The first reply is cut; before the resume the server's file changes (same size, other
  // bytes). Changed before the length request, the part on disk is dropped; changed between
  // the length request and the resume, If-Range makes the server send the new file whole.
  struct Case {
    const char* name;
    size_t change_at;    // the request after whose headers the file changes
    std::string fourth;  // what the resume's request asked and got
    long restarts;       // log lines that say the file changed
  } cases[] = {
      {"before the length request", 2, " -> 200", 1},  // fetched again from the start
      {"before the resume", 3, "Range:bytes=999- If-Range -> 200", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(target);
    fs::remove_all(box.Install() + "fwlog");
    Log_Folder_Make(box.Ctx());
    Serve_File("pkg/f.bin", 4000, 1);
    auto server = Serve({"--drop-after", "1000"});
    std::string changed;
    requests.clear();
    on_request = [&](size_t n) {
      if (n == c.change_at) changed = Serve_File("pkg/f.bin", 4000, 2);
    };
    Download().bytes_done = 0;
    Fetch(4000);
    on_request = nullptr;
    EXPECT_TRUE(result.Complete());
    ASSERT_FALSE(changed.empty());
    EXPECT_TRUE(test::Read_File(target) == changed);  // never old bytes with new ones
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests[3], c.fourth);
    EXPECT_FALSE(fs::exists(target + ".resume"));  // kept only while the file is partial
    const std::vector<std::string> lines = Log_Lines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "download restart = the server's file changed, " + Url()),
        c.restarts);
  }
}

TEST_F(FileDownloadingTest, PlantedLinkIsRemovedNotFollowed) {
  const std::string content = Serve_File("pkg/f.bin", 3000);
  auto server = Serve();
  const std::string outside = box.Path("outside.bin");
  box.Write("outside.bin", "keep me");
  fs::create_symlink(outside, target);
  Fetch(3000);
  EXPECT_TRUE(result.Complete());
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_TRUE(test::Read_File(target) == content);
  EXPECT_EQ(test::Read_File(outside), "keep me");
  EXPECT_EQ(Log_Lines(), std::vector<std::string>{"download error = symbolic link removed: " + target});
}

TEST_F(FileDownloadingTest, GivesUpWhenTheServerStaysAway) {
  const std::string desc60 = Msg_Text(box.Ctx(), msg::desc60), desc61 = Msg_Text(box.Ctx(), msg::desc61);
  ASSERT_FALSE(desc61.empty());
  for (bool window_visible : {true, false}) {
    SCOPED_TRACE(window_visible ? "window visible" : "window hidden");
    fs::remove_all(box.Install() + "fwlog");
    Log_Folder_Make(box.Ctx());
    events.clear();
    view.boxes.clear();
    view.visible = window_visible;
    Agent().site_address = test::Dead_Address();
    Fetch(3000);

    EXPECT_FALSE(result.Complete());
    EXPECT_TRUE(Download().gave_up);
    EXPECT_EQ(Download().attempts, 1);
    EXPECT_EQ(result.detail, kErrNoResponse);
    EXPECT_FALSE(Agent().internet);
    EXPECT_EQ(events, (std::vector<std::string>{"tray removed", "view closed", "agent ended"}));
    const std::string attempt =
        "download attempt 1 = " + std::string(kErrNoResponse) + ", Connection refused, " + Url();
    if (window_visible) {
      EXPECT_EQ(Log_Lines(), (std::vector<std::string>{attempt, "download error = " + desc61}));
      ASSERT_EQ(view.boxes.size(), 1u);
      EXPECT_EQ(view.boxes[0].first, desc60 + "\r\n\r\n" + desc61);
      EXPECT_EQ(view.boxes[0].second, "progress caption");
    } else {
      EXPECT_EQ(Log_Lines(), std::vector<std::string>{attempt});
      EXPECT_TRUE(view.boxes.empty());
    }
  }
}

TEST_F(FileDownloadingTest, PauseWritesNothingUntilResumed) {
  std::string content = Serve_File("pkg/f.bin", 1 << 20);
  auto server = Serve();
  int64_t counted_at_pause = -1, counted_while_paused = -1;
  uintmax_t size_while_paused = 0;
  view.on_percent = [&] {
    if (counted_at_pause >= 0) return;
    Agent().download_pause.Set();
    counted_at_pause = Download().bytes_done;
    QTimer::singleShot(300, [&] {
      counted_while_paused = Download().bytes_done;
      size_while_paused = fs::file_size(target);
      Agent().download_pause.Clear();
    });
  };
  Fetch(1 << 20);
  EXPECT_TRUE(result.Complete());
  EXPECT_TRUE(test::Read_File(target) == content);
  EXPECT_EQ(counted_at_pause, 1024);  // the window shows the first piece at once
  EXPECT_EQ(counted_while_paused, counted_at_pause);
  EXPECT_EQ(size_while_paused, 1024u);
  EXPECT_EQ(Download().bytes_done, 1 << 20);
}

TEST_F(FileDownloadingTest, StopEndsTheTransferWithoutSuccess) {
  std::string content = Serve_File("pkg/f.bin", 1 << 20);
  auto server = Serve();
  view.on_percent = [this] { Agent().download_stop.Set(); };
  Fetch(1 << 20);
  EXPECT_FALSE(result.Complete());
  EXPECT_EQ(result.detail, "");
  EXPECT_TRUE(Download().stopped);
  EXPECT_EQ(Download().attempts, 1);
  EXPECT_EQ(fs::file_size(target), 1024u);
  EXPECT_TRUE(test::Read_File(target) == content.substr(0, 1024));
  EXPECT_TRUE(down.Transfer().Ended());
}

TEST_F(FileDownloadingTest, EmptyPackageEndsWithoutSuccessOrError) {
  Serve_File("pkg/f.bin", 0);
  auto server = Serve();
  Fetch(3000);
  EXPECT_FALSE(result.Complete());
  EXPECT_EQ(result.detail, "");
  EXPECT_EQ(Download().attempts, 1);
}

}  // namespace
}  // namespace quelta
