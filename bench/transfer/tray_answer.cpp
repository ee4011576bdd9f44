// Tray-answer benchmark: while the agent's download batch fetches a 200 MB package from
// fwserver on loopback, an event stands for a click on the tray menu every 5 ms: posted to
// the event loop from another thread, as the window system's input comes, and timed until
// it is handled. Prints how many were answered and the median, 99th percentile and worst
// delay, while the package's bytes flow and over the whole batch (its SHA-256 check
// included), with the batch's time; the copy is verified.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/transfer/bench_support.h"
#include "shell/agent_state.h"
#include "common/settings.h"
#include "common/site.h"
#include "download/download_context.h"
#include "download/download_job.h"
#include "download/file_down.h"
#include "shell/net_check.h"

namespace {

constexpr int64_t kFileSize = 200LL * 1024 * 1024;
constexpr int kClickEveryMs = 5;

// The catalogue entry of the one package the batch fetches, with its digest as the server's
// catalogue gives it.
bool Catalogue_Write(const quelta::Program_Context& ctx, const QByteArray& sha256) {
  using quelta::Catalog_Write;
  const std::pair<const char*, std::string> values[] = {{"model", "BENCH"},
                                                        {"folder", "bench"},
                                                        {"filename", "big.bin"},
                                                        {"ver", "1.00"},
                                                        {"date", "20260101"},
                                                        {"time", "120000"},
                                                        {"filesize", std::to_string(kFileSize)},
                                                        {"downselect", "1"},
                                                        {"download", "0"},
                                                        {"runsetup", "0"},
                                                        {"setupselect", "1"},
                                                        {"sha256", sha256.toHex().toStdString()}};
  for (const auto& [key, value] : values)
    if (!Catalog_Write(ctx, "BENCH", key, value)) return false;
  return static_cast<bool>(Catalog_Write(ctx, "update", "update", "BENCH"));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using namespace quelta;
  bench::Package_Served served(kFileSize);
  if (!served.Started()) return 1;
  const QByteArray& expected = served.Digest();
  Program_Context& ctx = served.Program();
  if (!Catalogue_Write(ctx, expected) || !Setting_Write(ctx, setting::userinfo_opt, "2")) return 1;
  Agent_State agent;
  agent.site_address = served.Base_Url();
  Quiet_Shell shell;
  Download_Context down(ctx, agent, shell);

  // The agent probes the server before every batch: its one-time network set-up (the
  // trust store, the TLS library) is done before the clicks are timed.
  {
    QEventLoop probed;
    Url_Fetch_Job* probe = Net_Check_Start(ctx, agent, down.Probe(), &probed);
    QObject::connect(probe, &Url_Fetch_Job::finished, &probed, &QEventLoop::quit);
    probed.exec();
  }
  if (!agent.internet) {
    std::fprintf(stderr, "the probe found no server\n");
    return 1;
  }

  QElapsedTimer clock;
  struct Click {
    qint64 posted;
    double delay_ms;
  };
  std::vector<Click> answered;
  QObject answerer;
  std::atomic<bool> clicking{true};
  clock.start();
  std::thread clicks([&] {
    while (clicking) {
      const qint64 posted = clock.nsecsElapsed();
      QMetaObject::invokeMethod(
          &answerer,
          [&answered, &clock, posted] {
            answered.push_back({posted, static_cast<double>(clock.nsecsElapsed() - posted) / 1e6});
          },
          Qt::QueuedConnection);
      std::this_thread::sleep_for(std::chrono::milliseconds(kClickEveryMs));
    }
  });

  QEventLoop loop;
  Download_End end = Download_End::Stopped;
  const qint64 started = clock.nsecsElapsed();
  Download_Job* job = File_Down_Start(down, Update_Option::Download);
  QObject::connect(job, &Download_Job::finished, &loop, [&](Download_End e) {
    end = e;
    loop.quit();
  });
  qint64 last_byte = -1;  // when the window showed the whole package
  QObject::connect(job, &Download_Job::progressed, &loop, [&](qint64 done, qint64 total) {
    if (last_byte < 0 && done >= total) last_byte = clock.nsecsElapsed();
  });
  loop.exec();
  const double seconds = static_cast<double>(clock.nsecsElapsed() - started) / 1e9;
  clicking = false;
  clicks.join();
  served.Stop();

  const std::string target = served.Box().Install() + "update/BENCH-20260101120000/big.bin";
  const bool verified = end == Download_End::Done && bench::Sha256(target) == expected;
  std::printf("batch: %.3f s (%.1f MB/s), %s\n", seconds,
              static_cast<double>(kFileSize) / (1 << 20) / seconds, verified ? "verified" : "WRONG");
  std::vector<double> flowing, all;
  for (const Click& click : answered) {
    all.push_back(click.delay_ms);
    if (click.posted < last_byte) flowing.push_back(click.delay_ms);
  }
  for (const auto& [what, delays] :
       {std::pair{"while the bytes flow", &flowing}, std::pair{"whole batch", &all}})
    std::printf("clicks answered %s: %zu, delay median %.3f ms, 99th percentile %.3f ms, worst %.3f ms\n",
                what, delays->size(), bench::Quantile(*delays, 0.5), bench::Quantile(*delays, 0.99),
                bench::Quantile(*delays, 1.0));
  return verified ? 0 : 1;
}
