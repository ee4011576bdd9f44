/*
 * Helpers for the download benchmarks: writing a large pseudo-random file, hashing a file, setting
 * up a sandboxed program with a served package, and picking a quantile from figures. In
 * Package_Served's constructor the order matters. The install folder is set and the log folder
 * made first, then the file is written and hashed, and only then does the server start, so it
 * serves a finished file.
 */
#include "bench/transfer/bench_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <random>

#include "common/activity_log.h"
#include "common/settings.h"

namespace quelta::bench {

void Make_File(const std::string& path, int64_t size) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  // The fixed seed 7 gives the same bytes on every run, so the digest repeats.
  std::mt19937_64 gen(7);
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  // Only whole 1 MiB blocks are written, so a size of 1.5 MiB writes 2 MiB.
  for (int64_t done = 0; done < size; done += 1 << 20) {
    for (auto& v : block) v = gen();
    out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
  }
}

QByteArray Sha256(const std::string& path) {
  QFile file(QString::fromStdString(path));
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // Returns an empty array when the file cannot be opened or read.
  if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) return {};
  return hash.result();
}

Package_Served::Package_Served(int64_t size) {
  ctx_.System_Folders_Get();
  ctx_.Install_Folder_Set(box_.Install());
  Log_Folder_Make(ctx_);
  const std::string source = box_.Path("srv/fwdrv/bench/big.bin");
  std::printf("making a %lld-byte file...\n", static_cast<long long>(size));
  std::fflush(stdout);
  Make_File(source, size);
  digest_ = Sha256(source);
  box_.Write("srv/fwdrv/check.dat", "ok");
  server_ = std::make_unique<test::Fw_Server>(box_.Path("srv"));
  if (!server_->Started()) std::fprintf(stderr, "fwserver did not start\n");
}

double Quantile(std::vector<double> figures, double share) {
  if (figures.empty()) return 0;
  std::sort(figures.begin(), figures.end());
  // Nearest rank after rounding. With 5 figures, share 0.5 gives 0.5*4+0.5=2.5, so index 2, the
  // middle one. Share 0.99 gives 4.46, so index 4, the largest. The vector is taken by value, so
  // sorting leaves the caller's copy as it was.
  const auto at = static_cast<size_t>(share * static_cast<double>(figures.size() - 1) + 0.5);
  return figures[std::min(at, figures.size() - 1)];
}

}  // namespace quelta::bench
