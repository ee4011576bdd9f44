// One attempt as a job: its end comes by signal, a cancel keeps the part for a resume.
#include <QSignalSpy>
#include <QTimer>
#include <filesystem>

#include "common/http_transfer.h"
#include "download/file_fetch.h"
#include "tests/download/download_fixture.h"
#include "tests/support/eventually.h"

namespace quelta {
namespace {

namespace fs = std::filesystem;

class FileFetchTest : public test::Download_Fixture {
 protected:
  void SetUp() override {
    Download_Fixture::SetUp();
    target = Target_Make();
    connection = QObject::connect(&down.Transfer(), &Http_Transfer::headers_in, [this] {
      requests.push_back(
          down.Transfer().Extra_Header().substr(0, down.Transfer().Extra_Header().find("\r\n")));
    });
  }
  void TearDown() override {
    QObject::disconnect(connection);
    Download_Fixture::TearDown();
  }
  std::string Url() const { return Agent().site_address + "/fwdrv/pkg/f.bin"; }
  // Starts an attempt; finished must not have come by the time Start returns.
  void Start(File_Fetch& fetch, QSignalSpy& spy) {
    Agent().download_stop.Clear();
    fetch.Start();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(fetch.Running());
  }
  // The one result of an attempt that has ended (generous: a loaded machine is slow).
  static Fetch_Result Result_Of(QSignalSpy& spy) {
    if (spy.isEmpty() && !spy.wait(20000)) return {Fetch_Outcome::Nothing, "no end"};
    return spy.takeFirst().at(0).value<Fetch_Result>();
  }

  std::string target;
  std::vector<std::string> requests;
  QMetaObject::Connection connection;
};

TEST_F(FileFetchTest, WholeFileEndsByItsSignal) {
  const std::string content = Serve_File("pkg/f.bin", 5000);
  auto server = Serve();
  EXPECT_TRUE(Setting_Write(box.Ctx(), "userinfo", "totalsize", "5000"));
  Download().total_size = 5000;
  File_Fetch fetch(down, Url(), target);
  QSignalSpy spy(&fetch, &File_Fetch::finished);
  QSignalSpy shown(&fetch, &File_Fetch::progressed);
  Start(fetch, spy);
  const Fetch_Result result = Result_Of(spy);
  EXPECT_TRUE(result.Complete());
  EXPECT_FALSE(fetch.Running());
  EXPECT_TRUE(test::Read_File(target) == content);
  EXPECT_FALSE(fs::exists(target + ".resume"));
  EXPECT_EQ(Download().attempts, 1);
  EXPECT_TRUE(Agent().download_stop.Is_Set());  // the attempt's end mark
  EXPECT_GE(shown.count(), 1);
  EXPECT_EQ(view.percent, "100 %");
  // Once: nothing more comes after the end.
  EXPECT_FALSE(test::Eventually([&] { return !spy.isEmpty(); }, 200));
}

TEST_F(FileFetchTest, CancelKeepsThePartAndASecondAttemptResumesIt) {
  // Cancelled while the body flows (from the first progress it shows) and while the
  // transfer is held by the pause (from a timer): each ends Stopped at once with the part
  // flushed and its validator beside it; a second attempt asks for the rest.
  struct Case {
    const char* name;
    bool while_held;
  } cases[] = {{"while the body flows", false}, {"while paused", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(target);
    fs::remove(target + ".resume");
    requests.clear();
    const std::string content = Serve_File("pkg/f.bin", 8 << 20, 3);
    auto server = Serve();
    Download() = Download_State{};
    Download().total_size = 8 << 20;

    auto fetch = std::make_unique<File_Fetch>(down, Url(), target);
    QSignalSpy spy(fetch.get(), &File_Fetch::finished);
    bool cancelled = false;
    QObject::connect(fetch.get(), &File_Fetch::progressed, [&] {
      if (cancelled) return;
      cancelled = true;
      if (!c.while_held) return fetch->Cancel();
      Agent().download_pause.Set();
      QTimer::singleShot(200, [&] { fetch->Cancel(); });
    });
    Start(*fetch, spy);
    const Fetch_Result stopped = Result_Of(spy);
    EXPECT_EQ(stopped.outcome, Fetch_Outcome::Stopped);
    EXPECT_TRUE(Download().stopped);
    EXPECT_TRUE(down.Transfer().Ended());
    Agent().download_pause.Clear();
    const uintmax_t kept = fs::file_size(target);
    EXPECT_GE(kept, 1024u);
    EXPECT_LT(kept, content.size());
    EXPECT_EQ(kept % 1024, 0u);
    EXPECT_TRUE(test::Read_File(target) == content.substr(0, kept));
    EXPECT_FALSE(test::Read_File(target + ".resume").empty());
    fetch.reset();

    File_Fetch again(down, Url(), target);
    QSignalSpy again_spy(&again, &File_Fetch::finished);
    Start(again, again_spy);
    EXPECT_TRUE(Result_Of(again_spy).Complete());
    EXPECT_TRUE(test::Read_File(target) == content);
    EXPECT_FALSE(fs::exists(target + ".resume"));
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3], "Range:bytes=" + std::to_string(kept - 1) + "-");
  }
}

TEST_F(FileFetchTest, CancelBeforeAnyAnswerEndsStopped) {
  // The server answers only after 3 s; the cancel does not wait for it.
  Serve_File("pkg/f.bin", 3000);
  auto server = Serve({"--delay", "3000"});
  File_Fetch fetch(down, Url(), target);
  QSignalSpy spy(&fetch, &File_Fetch::finished);
  Start(fetch, spy);
  QTimer::singleShot(100, &fetch, &File_Fetch::Cancel);
  ASSERT_TRUE(spy.wait(20000));
  EXPECT_EQ(spy.takeFirst().at(0).value<Fetch_Result>().outcome, Fetch_Outcome::Stopped);
  EXPECT_TRUE(requests.empty());  // no answer was taken
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(Agent().download_stop.Is_Set());
}

TEST_F(FileFetchTest, AnAddressThatIsNoneEndsFromTheEventLoop) {
  // The transfer refuses it before any request goes out; the end still comes by signal.
  Agent().site_address = "";
  File_Fetch fetch(down, "/fwdrv/pkg/f.bin", target);
  QSignalSpy spy(&fetch, &File_Fetch::finished);
  Start(fetch, spy);
  const Fetch_Result result = Result_Of(spy);
  EXPECT_EQ(result.outcome, Fetch_Outcome::Connection_Error);
  EXPECT_EQ(result.detail, kErrNoResponse);
  EXPECT_FALSE(result.transport.empty());
}

}  // namespace
}  // namespace quelta
