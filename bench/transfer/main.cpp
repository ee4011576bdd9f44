// Transfer benchmark: a 200 MB package fetched from fwserver on loopback by our transfer
// (the whole File_Downloading_Job / File_Fetch path) and by curl, alternating, three rounds ($BENCH_ROUNDS)
// each. Both copies are verified. The last line gives the ratio of the median times and
// the bytes our transfer received per file byte (worst round).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/transfer/bench_support.h"
#include "shell/agent_state.h"
#include "common/http_transfer.h"
#include "common/settings.h"
#include "download/download_context.h"
#include "download/file_downloading.h"

namespace {

constexpr int64_t kFileSize = 200LL * 1024 * 1024;
// Rounds of each: $BENCH_ROUNDS, else three.
int Rounds() {
  const char* text = std::getenv("BENCH_ROUNDS");
  const int rounds = text ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : 3;
}

// The file with retries, run by this program's event loop to its end.
quelta::Fetch_Result Download(quelta::Download_Context& down, const std::string& url,
                              const std::string& target) {
  quelta::File_Downloading_Job job(down, url, target);
  quelta::Fetch_Result result;
  QEventLoop loop;
  QObject::connect(&job, &quelta::File_Downloading_Job::finished, &loop, [&](const quelta::Fetch_Result& r) {
    result = r;
    loop.quit();
  });
  job.Start();
  loop.exec();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using namespace quelta;
  bench::Package_Served served(kFileSize);
  if (!served.Started()) return 1;
  test::Sandbox& box = served.Box();
  const std::string url = served.Url();
  const QByteArray& expected = served.Digest();
  Program_Context& ctx = served.Program();
  if (!quelta::Setting_Write(ctx, setting::userinfo_totalsize, std::to_string(kFileSize))) return 1;
  Agent_State agent;
  Quiet_Shell shell;
  Download_Context down(ctx, agent, shell);

  std::vector<double> ours, curls;
  double worst_bytes_ratio = 0;
  bool all_ok = true;
  const int rounds = Rounds();
  for (int round = 1; round <= rounds; ++round) {
    // Ours: a fresh target each round.
    std::string target = box.Install() + "update/bench-" + std::to_string(round) + "/big.bin";
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    down.state = Download_State{};
    const qint64 received_before = down.Transfer().Received_Total();
    QElapsedTimer clock;
    clock.start();
    const Fetch_Result result = Download(down, url, target);
    double ours_s = clock.nsecsElapsed() / 1e9;
    double bytes_ratio = static_cast<double>(down.Transfer().Received_Total() - received_before) / kFileSize;
    bool ours_ok = result.Complete() && bench::Sha256(target) == expected;
    std::filesystem::remove(target);

    // curl, the same file into its own target.
    std::string curl_target = box.Path("curl-" + std::to_string(round) + ".bin");
    clock.restart();
    int rc = QProcess::execute(
        "curl", {"-s", "-o", QString::fromStdString(curl_target), QString::fromStdString(url)});
    double curl_s = clock.nsecsElapsed() / 1e9;
    bool curl_ok = rc == 0 && bench::Sha256(curl_target) == expected;
    std::filesystem::remove(curl_target);

    std::printf("round %d: ours %.3f s (%s, %.4f bytes per file byte), curl %.3f s (%s)\n", round, ours_s,
                ours_ok ? "verified" : "WRONG", bytes_ratio, curl_s, curl_ok ? "verified" : "WRONG");
    std::fflush(stdout);
    all_ok = all_ok && ours_ok && curl_ok;
    ours.push_back(ours_s);
    curls.push_back(curl_s);
    worst_bytes_ratio = std::max(worst_bytes_ratio, bytes_ratio);
  }
  served.Stop();
  if (!all_ok) std::printf("a copy did not match the source\n");
  std::printf("transfer/curl time ratio: %.3f, bytes received per file byte: %.4f\n",
              bench::Quantile(ours, 0.5) / bench::Quantile(curls, 0.5), worst_bytes_ratio);
  return all_ok ? 0 : 1;
}
