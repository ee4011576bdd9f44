// Transfer benchmark: a 200 MB package fetched from fwserver on loopback by our transfer
// (the whole File_Downloading / Http_Get_File path) and by curl, alternating, three rounds
// each. Both copies are verified. The last line gives the ratio of the median times and
// the bytes our transfer received per file byte (worst round).
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "common/http_transfer.h"
#include "common/settings.h"
#include "common/agent_shell.h"
#include "common/agent_state.h"
#include "download/download_context.h"
#include "download/file_downloading.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"

namespace {

constexpr int64_t kFileSize = 200LL * 1024 * 1024;
constexpr int kRounds = 3;

void Make_File(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 gen(7);
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  for (int64_t done = 0; done < kFileSize; done += 1 << 20) {
    for (auto& v : block) v = gen();
    out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
  }
}

QByteArray Sha256(const std::string& path) {
  QFile file(QString::fromStdString(path));
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) return {};
  return hash.result();
}

// The download tells the agent nothing here.
class Quiet_Shell : public quelta::Agent_Shell {
 public:
  void Open_Download() override {}
  void Show_Progress() override {}
  void Open_Install() override {}
  void Open_Detail() override {}
  void Open_Updating() override {}
  void Open_History() override {}
  void Open_Info() override {}
  void Open_Summary(int) override {}
  void Popup_Show(quelta::Popup_Kind) override {}
  void Tray_Tip(const std::string&) override {}
  void Tray_Refresh() override {}
  void Tray_Remove() override {}
  void Agent_End() override {}
  bool Drive_Question_Ask(const quelta::Drive_Question&) override { return false; }
  quelta::Box_Answer Message_Box(const quelta::Message_Box_Request&) override {
    return quelta::Box_Answer::Ok;
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using namespace quelta;
  test::Sandbox box;
  Sys_Folders_Get();
  Install_Folder_Set(box.Install());

  const std::string source = box.Path("srv/fwdrv/bench/big.bin");
  std::printf("making a %lld-byte file...\n", static_cast<long long>(kFileSize));
  std::fflush(stdout);
  Make_File(source);
  const QByteArray expected = Sha256(source);

  test::Fw_Server server(box.Path("srv"));
  if (!server.Started()) {
    std::fprintf(stderr, "fwserver did not start\n");
    return 1;
  }
  const std::string url = server.Base_Url() + "/fwdrv/bench/big.bin";
  if (!quelta::Setting_Write(setting::userinfo_totalsize, std::to_string(kFileSize))) return 1;
  Agent_State agent;
  Quiet_Shell shell;
  Download_Context down(agent, shell);

  std::vector<double> ours, curls;
  double worst_bytes_ratio = 0;
  bool all_ok = true;
  for (int round = 1; round <= kRounds; ++round) {
    // Ours: a fresh target each round.
    std::string target = box.Install() + "update/bench-" + std::to_string(round) + "/big.bin";
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    down.state = Download_State{};
    const qint64 received_before = down.Transfer().Received_Total();
    QElapsedTimer clock;
    clock.start();
    const Fetch_Result result = File_Downloading(down, url, target);
    double ours_s = clock.nsecsElapsed() / 1e9;
    double bytes_ratio = static_cast<double>(down.Transfer().Received_Total() - received_before) / kFileSize;
    bool ours_ok = result.Complete() && Sha256(target) == expected;
    std::filesystem::remove(target);

    // curl, the same file into its own target.
    std::string curl_target = box.Path("curl-" + std::to_string(round) + ".bin");
    clock.restart();
    int rc = QProcess::execute(
        "curl", {"-s", "-o", QString::fromStdString(curl_target), QString::fromStdString(url)});
    double curl_s = clock.nsecsElapsed() / 1e9;
    bool curl_ok = rc == 0 && Sha256(curl_target) == expected;
    std::filesystem::remove(curl_target);

    std::printf("round %d: ours %.3f s (%s, %.4f bytes per file byte), curl %.3f s (%s)\n", round, ours_s,
                ours_ok ? "verified" : "WRONG", bytes_ratio, curl_s, curl_ok ? "verified" : "WRONG");
    std::fflush(stdout);
    all_ok = all_ok && ours_ok && curl_ok;
    ours.push_back(ours_s);
    curls.push_back(curl_s);
    worst_bytes_ratio = std::max(worst_bytes_ratio, bytes_ratio);
  }
  server.Stop();
  if (!all_ok) std::printf("a copy did not match the source\n");
  std::printf("transfer/curl time ratio: %.3f, bytes received per file byte: %.4f\n",
              Median(ours) / Median(curls), worst_bytes_ratio);
  return all_ok ? 0 : 1;
}
