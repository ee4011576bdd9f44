// The site address, the probe and version fetch, and the HTTP transfer under them, against
// the reference server on loopback.
#include <gtest/gtest.h>

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "shell/agent_state.h"
#include "common/http_transfer.h"
#include "common/activity_log.h"
#include "common/settings.h"
#include "common/signed_reply.h"
#include "platform/clock.h"
#include "common/server_paths.h"
#include "common/site.h"
#include "platform/events.h"
#include "shell/net_check.h"
#include "tests/support/job_waits.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"
#include "tests/support/signing.h"
#include "tests/support/eventually.h"

namespace quelta {
namespace {

class SiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box.Write("srv/fwdrv/check.dat", "ok");
    box.Write("srv/fwnewau/filever.dat", "1.0.12\r\n");
  }
  // A server started with the options; site address pointed at it.
  std::unique_ptr<test::Fw_Server> Serve(const std::vector<std::string>& options = {}) {
    auto server = std::make_unique<test::Fw_Server>(box.Path("srv"), options);
    EXPECT_TRUE(server->Started());
    Agent().site_address = server->Base_Url();
    return server;
  }
  std::string Version_File() const { return box.Install() + kVersionFileName; }
  Agent_State& Agent() { return agent; }
  // The transfer's headers are in, or the request is over (the idle limit bounds both).
  bool Answered() {
    return test::Eventually([this] { return transfer.Headers_In() || transfer.Ended(); }, 40000);
  }
  // At least wanted body bytes are here, or the request is over.
  bool Data_In(qint64 wanted) {
    return test::Eventually([&] { return transfer.Bytes_Available() >= wanted || transfer.Ended(); }, 40000);
  }

  test::Sandbox box;
  Agent_State agent;
  Http_Transfer transfer;
};

TEST_F(SiteTest, SiteLoadTakesTheTrimmedFirstLine) {
  EXPECT_TRUE(Setting_Write(box.Ctx(), "userinfo", "sitename", "http://old.example"));
  Site_Load(box.Ctx());  // no server.dat: the stored address stays
  EXPECT_EQ(Setting_Read(box.Ctx(), "userinfo", "sitename"), "http://old.example");

  box.Write("install/server.dat", "  \r\nhttp://second.example\r\n");
  Site_Load(box.Ctx());  // empty first line: stays too
  EXPECT_EQ(Setting_Read(box.Ctx(), "userinfo", "sitename"), "http://old.example");

  box.Write("install/server.dat", "  http://fw.example:8080 \t\r\nhttp://other.example\r\n");
  Site_Load(box.Ctx());
  EXPECT_EQ(Setting_Read(box.Ctx(), "userinfo", "sitename"), "http://fw.example:8080");
}

TEST_F(SiteTest, NetCheckSetsTheInternetFlag) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string probe_body;
    bool reachable;
  } cases[] = {
      {"200", {}, "ok", true},
      {"200 with an empty body", {}, "", true},
      {"404", {"--status", "/fwdrv/check.dat=404"}, "ok", false},
      {"redirect is not followed", {"--status", "/fwdrv/check.dat=302"}, "ok", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    box.Write("srv/fwdrv/check.dat", c.probe_body);
    auto server = Serve(c.options);
    Agent().internet = !c.reachable;
    EXPECT_FALSE(test::Net_Check(box.Ctx(), Agent(), transfer).stopped);
    EXPECT_EQ(Agent().internet, c.reachable);
    EXPECT_TRUE(Agent().download_stop.Is_Set());
  }

  Agent().site_address = test::Dead_Address();
  Agent().internet = true;
  test::Net_Check(box.Ctx(), Agent(), transfer);
  EXPECT_FALSE(Agent().internet);

  Agent().site_address = "";  // a bare path is no address
  Agent().internet = true;
  test::Net_Check(box.Ctx(), Agent(), transfer);
  EXPECT_FALSE(Agent().internet);
  EXPECT_TRUE(Agent().download_stop.Is_Set());
}

TEST_F(SiteTest, VersionFileIsSavedOnlyWithALength) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string body;
    Fetch_Mode mode;
    bool result;
    bool saved;
  } cases[] = {
      {"mode 2 saves", {}, "1.0.12\r\n", Fetch_Mode::Save_Version, true, true},
      {"mode 1 only probes", {}, "1.0.12\r\n", Fetch_Mode::Probe, true, false},
      {"length 0", {}, "", Fetch_Mode::Save_Version, true, false},
      {"no Content-Length", {"--no-content-length"}, "1.0.12\r\n", Fetch_Mode::Save_Version, true, false},
      {"404", {"--status", "/fwnewau/filever.dat=404"}, "1.0.12\r\n", Fetch_Mode::Save_Version, false, false},
      {"cut short", {"--drop-after", "3"}, "1.0.12\r\n", Fetch_Mode::Save_Version, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Version_File().c_str());
    box.Write("srv/fwnewau/filever.dat", c.body);
    auto server = Serve(c.options);
    EXPECT_EQ(test::Url_Fetch(box.Ctx(), server->Base_Url() + "/fwnewau/filever.dat", transfer, c.mode,
                              Agent().download_stop)
                  .ok,
              c.result);
    EXPECT_EQ(File_Exists(Version_File()), c.saved);
    if (c.saved) {
      EXPECT_EQ(test::Read_File(Version_File()), c.body);
    }
    EXPECT_TRUE(Agent().download_stop.Is_Set());
  }
}

TEST_F(SiteTest, StopFlagEndsAWaitingFetch) {
  // The server would answer 200 after 3 s; the stop set meanwhile ends the fetch without it.
  auto server = Serve({"--delay", "3000"});
  QTimer exit;
  exit.setSingleShot(true);
  QObject::connect(&exit, &QTimer::timeout, [this] { Agent().download_stop.Set(); });
  exit.start(100);
  Url_Fetch_Result result = test::Url_Fetch(box.Ctx(), Agent().site_address + "/fwdrv/check.dat", transfer,
                                            Fetch_Mode::Probe, Agent().download_stop);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.stopped);
  EXPECT_TRUE(Agent().download_stop.Is_Set());
  EXPECT_TRUE(transfer.Ended());
}

TEST_F(SiteTest, ProbeJobSetsTheInternetFlagBeforeItsEndIsSeen) {
  auto server = Serve();
  const std::string live = Agent().site_address;
  struct Case {
    const char* name;
    std::string site;
    bool reachable;
  } cases[] = {
      {"answers", live, true}, {"nothing listens", test::Dead_Address(), false}, {"no address", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Agent().site_address = c.site;
    Agent().internet = !c.reachable;
    QObject owner;
    Url_Fetch_Job* job = Net_Check_Start(box.Ctx(), Agent(), transfer, &owner);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->parent(), &owner);
    QSignalSpy spy(job, &Url_Fetch_Job::finished);
    bool seen = !c.reachable;
    QObject::connect(job, &Url_Fetch_Job::finished, [&] { seen = Agent().internet; });
    EXPECT_FALSE(Agent().download_stop.Is_Set());  // cleared at the start, set at the end
    EXPECT_EQ(spy.count(), 0);                     // never from inside the start
    ASSERT_TRUE(spy.wait(40000));
    const auto result = spy.takeFirst().at(0).value<Url_Fetch_Result>();
    EXPECT_EQ(result.ok, c.reachable);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(seen, c.reachable);
    EXPECT_TRUE(Agent().download_stop.Is_Set());
  }
}

TEST_F(SiteTest, FetchJobEndsAtOnceWhenCancelledOrStopped) {
  // The server would answer 200 after 3 s; neither way of stopping waits for it.
  auto server = Serve({"--delay", "3000"});
  struct Case {
    const char* name;
    Fetch_Mode mode;
    bool by_flag;
  } cases[] = {{"probe, Cancel", Fetch_Mode::Probe, false},
               {"probe, stop flag", Fetch_Mode::Probe, true},
               {"version file, Cancel", Fetch_Mode::Save_Version, false},
               {"version file, stop flag", Fetch_Mode::Save_Version, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Url_Fetch_Job job(box.Ctx(), Version_File_Url(Agent().site_address), transfer, c.mode);
    job.Stop_Flag_Set(&Agent().download_stop);
    QSignalSpy spy(&job, &Url_Fetch_Job::finished);
    job.Start();
    QTimer::singleShot(100, &job, [&] {
      if (c.by_flag)
        Agent().download_stop.Set();
      else
        job.Cancel();
    });
    ASSERT_TRUE(spy.wait(40000));
    const auto result = spy.takeFirst().at(0).value<Url_Fetch_Result>();
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(transfer.Ended());
    EXPECT_EQ(transfer.Status(), 0);  // the answer never came in
    EXPECT_TRUE(Agent().download_stop.Is_Set());
    EXPECT_FALSE(File_Exists(Version_File()));
    EXPECT_FALSE(test::Eventually([&] { return !spy.isEmpty(); }, 100));  // once
  }
}

TEST_F(SiteTest, TransferHandsOutStatusHeadersAndBody) {
  box.Write("srv/fwdrv/pkg/f.bin", "0123456789");
  auto server = Serve();
  transfer.Execute(server->Base_Url() + "/fwdrv/pkg/f.bin", "Range: bytes=4-");
  EXPECT_TRUE(transfer.Still_Executing());
  ASSERT_TRUE(Answered());
  EXPECT_FALSE(transfer.Still_Executing());
  std::string head = transfer.Header_Text();
  EXPECT_EQ(head.substr(0, 23), "HTTP/1.1 206 Partial Co");
  EXPECT_EQ(head.substr(9, 3), "206");
  EXPECT_NE(head.find("\r\nContent-Length: 6"), std::string::npos) << head;
  EXPECT_EQ(transfer.Header("content-range"), "bytes 4-9/10");
  EXPECT_EQ(transfer.Header("X-Missing"), "");
  ASSERT_TRUE(Data_In(6));
  EXPECT_EQ(transfer.Get_Chunk(4).toStdString(), "4567");
  EXPECT_EQ(transfer.Get_Chunk().toStdString(), "89");
  EXPECT_TRUE(transfer.Get_Chunk().isEmpty());
  EXPECT_TRUE(test::Eventually([&] { return transfer.Ended(); }, 40000));
  EXPECT_TRUE(transfer.Body_Complete());
  EXPECT_EQ(transfer.Body_Received(), 6);
}

// Answers one GET with the headers of a large body and then sends body bytes only when the
// test says so. A server that streams the body at once cannot tell a transfer that holds
// back from one that drains: how much lands in the reply then depends on thread timing.
class Held_Body_Server : public QObject {
 public:
  explicit Held_Body_Server(qint64 length) : length_(length) {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      if (socket_) return;
      socket_ = server_.nextPendingConnection();
      connect(socket_, &QTcpSocket::disconnected, this, [this] { closed_ = true; });
      connect(socket_, &QTcpSocket::readyRead, this, [this] {
        request_ += socket_->readAll();
        if (answered_ || !request_.contains("\r\n\r\n")) return;
        answered_ = true;
        socket_->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       QByteArray::number(length_) + "\r\nConnection: close\r\n\r\n");
      });
    });
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
  }
  bool Listening() const { return server_.isListening(); }
  void Send(qint64 bytes) { socket_->write(QByteArray(static_cast<qsizetype>(bytes), 'b')); }
  // Body bytes still in this side's buffer, not yet taken by the connection.
  qint64 Unsent() const { return socket_ && !closed_ ? socket_->bytesToWrite() : 0; }
  bool Closed() const { return closed_; }

 private:
  QTcpServer server_;
  QTcpSocket* socket_ = nullptr;
  qint64 length_;
  QByteArray request_;
  bool answered_ = false;
  bool closed_ = false;
};

TEST_F(SiteTest, HeadersOnlyCancelStopsTheBody) {
  // Asked for its headers only and cancelled once they are in: the request ends, the
  // headers stay readable, next to nothing of a large body has come over although much
  // more was on offer, and the connection is closed rather than drained.
  constexpr qint64 kLength = 8 << 20;
  Held_Body_Server held(kLength);
  ASSERT_TRUE(held.Listening());
  qint64 before = transfer.Received_Total();
  transfer.Execute(held.Url("/fwdrv/pkg/big.bin"), "", Http_Transfer::Want::Headers_Only);
  ASSERT_TRUE(Answered());
  ASSERT_FALSE(transfer.Ended());

  // Four times the body read buffer goes out; a transfer that read on would take it all.
  held.Send(4 * Http_Transfer::kReadBufferSize);
  ASSERT_TRUE(test::Eventually([&] { return held.Unsent() == 0; }, 3000));
  // What came over reaches the reply, and does not end it.
  EXPECT_FALSE(test::Eventually([&] { return transfer.Ended(); }, 100));

  transfer.Cancel();
  EXPECT_TRUE(transfer.Ended());
  EXPECT_EQ(transfer.Error_Code(), QNetworkReply::OperationCanceledError);
  EXPECT_EQ(transfer.Header("Content-Length"), std::to_string(kLength));
  EXPECT_LT(transfer.Received_Total() - before, 256 * 1024);
  EXPECT_TRUE(test::Eventually([&] { return held.Closed(); }, 5000));
}

// A reply whose end comes before its headers were announced hands them out from its end;
// the handler that reads them may cancel the request or start the next one there. Qt here
// always announces the headers first, so the announcement is taken off the first reply.
TEST_F(SiteTest, HeadersHandlerMayCancelOrRestartAtTheReplysEnd) {
  box.Write("srv/fwdrv/first.bin", "first body");
  box.Write("srv/fwdrv/second.bin", "the second body");
  auto server = Serve();
  struct Case {
    const char* name;
    bool restart;  // Execute the second file; otherwise Cancel
    int status;    // what the transfer holds at its end
    int error;
    std::string body;
  } cases[] = {
      {"cancel", false, 200, QNetworkReply::OperationCanceledError, ""},
      {"restart", true, 200, 0, "the second body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Http_Transfer t;
    int handled = 0;
    QObject::connect(&t, &Http_Transfer::headers_in, [&] {
      if (handled++ > 0) return;
      if (c.restart)
        t.Execute(server->Base_Url() + "/fwdrv/second.bin");
      else
        t.Cancel();
    });
    QSignalSpy ended(&t, &Http_Transfer::finished);
    t.Execute(server->Base_Url() + "/fwdrv/first.bin");
    auto* reply = t.findChild<QNetworkReply*>();
    ASSERT_NE(reply, nullptr);
    QObject::disconnect(reply, &QNetworkReply::metaDataChanged, &t, nullptr);
    ASSERT_TRUE(test::Eventually([&] { return ended.size() > 0; }, 20000));
    EXPECT_EQ(ended.size(), 1);
    EXPECT_TRUE(t.Ended());
    EXPECT_EQ(t.Status(), c.status);
    EXPECT_EQ(t.Error_Code(), c.error);
    EXPECT_EQ(t.Get_Chunk(100).toStdString(), c.body);
    EXPECT_EQ(t.Body_Complete(), c.restart);
    EXPECT_EQ(handled, c.restart ? 2 : 1);
  }
}

TEST_F(SiteTest, TransferWithoutResponse) {
  struct Case {
    const char* name;
    std::string url;
  } cases[] = {
      {"nothing listens", test::Dead_Address() + "/fwdrv/check.dat"},
      {"not a web address", "file:///etc/hostname"},
      {"no address", "/fwdrv/check.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transfer.Execute(c.url);
    EXPECT_TRUE(Answered());
    EXPECT_TRUE(transfer.Ended());
    EXPECT_EQ(transfer.Header_Text(), "");
    EXPECT_EQ(transfer.Status(), 0);
    EXPECT_NE(transfer.Error_Code(), 0);
    EXPECT_FALSE(transfer.Error_Text().empty());
    EXPECT_FALSE(transfer.Body_Complete());
  }
}

TEST_F(SiteTest, EveryWaitIsBoundedExceptWhileHeld) {
  box.Write("srv/fwdrv/pkg/big.bin", std::string(16 << 20, 'x'));
  auto server = Serve({"--delay", "2000"});
  transfer.Idle_Limit_Set(100);
  // A server that does not answer: the request ends with a time-out, not with its reply.
  transfer.Execute(server->Base_Url() + "/fwdrv/check.dat");
  EXPECT_TRUE(Answered());
  EXPECT_TRUE(transfer.Ended());
  EXPECT_EQ(transfer.Status(), 0);
  EXPECT_EQ(transfer.Error_Code(), QNetworkReply::TimeoutError);

  // Held (a paused download), the transfer waits past the limit and then goes on whole.
  server = Serve();
  transfer.Idle_Limit_Set(500);
  transfer.Execute(server->Base_Url() + "/fwdrv/pkg/big.bin");
  ASSERT_TRUE(Answered());
  transfer.Hold(true);
  platform::Events_Wait(1000);  // the buffer fills and the data stops; nothing is read
  EXPECT_FALSE(transfer.Ended());
  transfer.Hold(false);
  // Released, the body flows again; a loaded machine may leave gaps longer than the short limit.
  transfer.Idle_Limit_Set(Http_Transfer::kIdleLimitMs);
  qint64 taken = 0;
  char piece[Http_Transfer::kChunkSize];
  while (Data_In(1) && (transfer.Bytes_Available() > 0 || !transfer.Ended()))
    taken += transfer.Read(piece, sizeof piece);
  EXPECT_EQ(transfer.Error_Text(), "");
  EXPECT_TRUE(transfer.Body_Complete());
  EXPECT_EQ(taken, 16 << 20);
}

// With a key installed the version file stays only when signed by it; an unsigned one is
// removed (no self-update follows) and the log says why.
TEST_F(SiteTest, VersionFileMustBeSignedOnceAKeyIsInstalled) {
  Log_Folder_Make(box.Ctx());
  const Key_Pair maker = Key_Pair_Make();
  test::Trusted_Keys_Write(box, {maker});
  struct Case {
    const char* name;
    bool signed_by_maker;
  } cases[] = {{"signed", true}, {"unsigned", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Version_File());
    std::vector<std::string> options;
    if (c.signed_by_maker) options = {"--sign-key", test::Sign_Key_Write(box, maker)};
    auto server = Serve(options);
    EXPECT_TRUE(test::Url_Fetch(box.Ctx(), Version_File_Url(Agent().site_address), transfer,
                                Fetch_Mode::Save_Version, Agent().download_stop)
                    .ok);
    EXPECT_EQ(test::Read_File(Version_File()), c.signed_by_maker ? "1.0.12\r\n" : "");
    const std::string log = test::Read_File(Log_File_Path(box.Ctx(), box.Ctx().Now()));
    EXPECT_EQ(log.find("signature refused = no signature, /fwnewau/filever.dat\r\n") != std::string::npos,
              !c.signed_by_maker)
        << log;
  }
}

}  // namespace
}  // namespace quelta
