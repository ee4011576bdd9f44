// The batch as a job: cancelled while a package flows, while it pauses for an answer and
// while it waits for the server; paused and resumed. Against the reference server.
#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTimer>
#include <filesystem>

#include "common/http_transfer.h"
#include "download/download_job.h"
#include "download/file_down.h"
#include "tests/download/download_fixture.h"
#include "tests/support/eventually.h"

namespace quelta {
namespace {

namespace fs = std::filesystem;

class DownloadJobTest : public test::Download_Fixture {
 protected:
  void SetUp() override {
    Download_Fixture::SetUp();
    ranges = QObject::connect(&down.Transfer(), &Http_Transfer::headers_in, [this] {
      const std::string sent = down.Transfer().Extra_Header();
      if (!sent.empty()) asked.push_back(sent.substr(0, sent.find("\r\n")));
    });
  }
  void TearDown() override {
    QObject::disconnect(ranges);
    Download_Fixture::TearDown();
  }
  // One catalogue entry, M1, whose package pkg/m1.bin holds content; with its digest.
  void Entry(const std::string& content) {
    const std::string sha =
        QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    for (auto [key, value] : std::initializer_list<std::pair<const char*, std::string>>{
             {"model", "M1"},
             {"folder", "pkg"},
             {"filename", "m1.bin"},
             {"ver", "1.02"},
             {"date", "080314"},
             {"time", "120000"},
             {"filesize", std::to_string(content.size())},
             {"sha256", sha},
             {"downselect", "1"},
             {"download", "0"},
             {"runsetup", "0"}})
      EXPECT_TRUE(Catalog_Write(box.Ctx(), "M1", key, value));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), "update", "update", "M1"));
  }
  std::string Package() const { return box.Install() + "update/M1-080314120000/m1.bin"; }
  // The log and the events begin again.
  void Forget() {
    fs::remove_all(box.Install() + "fwlog");
    Log_Folder_Make(box.Ctx());
    events.clear();
    asked.clear();
  }

  std::vector<std::string> asked;  // the extra headers of the package requests that had one
  QMetaObject::Connection ranges;
};

TEST_F(DownloadJobTest, CancelWhileAPackageFlowsKeepsItsPartForTheNextBatch) {
  const std::string content = Serve_File("pkg/m1.bin", 8 << 20, 5);
  auto server = Serve();
  Entry(content);

  Download_Job* job = File_Down_Start(down, Update_Option::Download);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(File_Down_Start(down, Update_Option::Download), job);  // no second batch meanwhile
  EXPECT_EQ(down.Job(), job);
  QSignalSpy spy(job, &Download_Job::finished);
  // The tray's Cancel once the first bytes are shown (from the event loop, as a click comes).
  QObject::connect(
      job, &Download_Job::progressed, job, [this] { QTimer::singleShot(0, [this] { down.Cancel(); }); },
      Qt::SingleShotConnection);
  ASSERT_TRUE(spy.wait(20000));
  EXPECT_EQ(spy.takeFirst().at(0).value<Download_End>(), Download_End::Stopped);
  EXPECT_EQ(down.Job(), nullptr);

  const uintmax_t kept = fs::file_size(Package());
  EXPECT_GE(kept, 1024u);
  EXPECT_LT(kept, content.size());
  EXPECT_TRUE(test::Read_File(Package()) == content.substr(0, kept));
  EXPECT_FALSE(test::Read_File(Package() + ".resume").empty());
  // What a stop of a flowing package always wrote, and nothing after it.
  EXPECT_EQ(Log_Lines(), (std::vector<std::string>{"M1 download = start", "M1 download = Failure"}));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(Catalog_Read(box.Ctx(), "M1", "download"), "0");
  EXPECT_EQ(Agent().download_phase, Download_Phase::Downloading);

  // The next batch asks for the rest only and ends with the whole, verified package.
  Forget();
  EXPECT_EQ(Batch_Run(Update_Option::Download), Download_End::Done);
  EXPECT_TRUE(test::Read_File(Package()) == content);
  EXPECT_FALSE(fs::exists(Package() + ".resume"));
  EXPECT_EQ(asked, std::vector<std::string>{"Range:bytes=" + std::to_string(kept - 1) + "-"});
  EXPECT_EQ(Log_Lines(), (std::vector<std::string>{"M1 download = start", "M1 download = ok",
                                                   "User_Process_Current = downloaded"}));
  EXPECT_EQ(Catalog_Read(box.Ctx(), "M1", "download"), "1");
}

TEST_F(DownloadJobTest, CancelDuringAPauseOrTheWaitForTheServerEndsAtOnce) {
  // The first attempt fails; the next one would come only after a minute. Stopped in that
  // minute, the batch ends at once and writes nothing more: no package line, no notice.
  struct Case {
    const char* name;
    bool server_answers;  // 404 (an answer pause follows) or nothing listens (the wait)
    bool by_flag;         // the stop flag raised from outside, or the context's Cancel
    // The package is cut off while the probe answers: the Cancel is queued as the first
    // probe ends, so it comes after the probe and before its answer.
    bool at_probe_answer;
  } cases[] = {{"answer pause, Cancel", true, false, false},
               {"answer pause, stop flag", true, true, false},
               {"server wait, Cancel", false, false, false},
               {"server wait, stop flag", false, true, false},
               {"server wait, Cancel before the probe's answer", true, false, true}};
  Download().answer_pauses_ms = {60000};
  const std::string content = Serve_File("pkg/m1.bin", 3000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Forget();
    Download().probe_pause_ms = c.at_probe_answer ? 20 : 60000;
    auto server = Serve(c.at_probe_answer ? std::vector<std::string>{"--drop-after", "1000"}
                                          : std::vector<std::string>{"--status", "/fwdrv/pkg/m1.bin=404"});
    if (!c.server_answers) Agent().site_address = test::Dead_Address();
    Entry(content);
    QMetaObject::Connection probe_end;
    if (c.at_probe_answer)
      probe_end = QObject::connect(
          &down.Probe(), &Http_Transfer::finished, &down.Probe(),
          [this] {
            QMetaObject::invokeMethod(
                &down.Probe(), [this] { down.Cancel(); }, Qt::QueuedConnection);
          },
          Qt::SingleShotConnection);

    Download_Job* job = File_Down_Start(down, Update_Option::Download);
    QSignalSpy spy(job, &Download_Job::finished);
    // The attempt's line is written as the pause begins.
    ASSERT_TRUE(test::Eventually([&] { return Log_Lines().size() == 1; }, 20000));
    EXPECT_EQ(Log_Lines()[0].rfind("download attempt 1 = ", 0), 0u) << Log_Lines()[0];
    if (c.by_flag)
      Agent().download_stop.Set();
    else if (!c.at_probe_answer)
      down.Cancel();
    ASSERT_TRUE(!spy.isEmpty() || spy.wait(20000));  // far sooner than the minute
    QObject::disconnect(probe_end);
    EXPECT_EQ(spy.takeFirst().at(0).value<Download_End>(), Download_End::Stopped);
    EXPECT_EQ(Log_Lines().size(), 1u);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(Download().stopped);
    EXPECT_FALSE(Download().gave_up);
    EXPECT_EQ(Download().attempts, 1);
  }
}

TEST_F(DownloadJobTest, PauseAndResumeKeepThePackageWhole) {
  const std::string content = Serve_File("pkg/m1.bin", 4 << 20, 6);
  auto server = Serve();
  Entry(content);
  int64_t counted_at_pause = -1, counted_later = -1;
  uintmax_t size_at_pause = 0, size_later = 0;
  Download_Job* job = File_Down_Start(down, Update_Option::Download);
  QSignalSpy spy(job, &Download_Job::finished);
  QObject::connect(
      job, &Download_Job::progressed, job,
      [&] {
        Agent().download_pause.Set();
        counted_at_pause = Download().bytes_done;
        size_at_pause = fs::file_size(Package());
        QTimer::singleShot(300, [&] {
          counted_later = Download().bytes_done;
          size_later = fs::file_size(Package());
          Agent().download_pause.Clear();
        });
      },
      Qt::SingleShotConnection);
  ASSERT_TRUE(spy.wait(60000));
  EXPECT_EQ(spy.takeFirst().at(0).value<Download_End>(), Download_End::Done);
  EXPECT_GT(counted_at_pause, 0);
  EXPECT_EQ(counted_later, counted_at_pause);  // nothing counted while paused
  EXPECT_EQ(size_later, size_at_pause);        // nor written
  EXPECT_TRUE(test::Read_File(Package()) == content);
  EXPECT_EQ(Log_Lines(), (std::vector<std::string>{"M1 download = start", "M1 download = ok",
                                                   "User_Process_Current = downloaded"}));
  EXPECT_EQ(Download().bytes_done, 4 << 20);
}

}  // namespace
}  // namespace quelta
