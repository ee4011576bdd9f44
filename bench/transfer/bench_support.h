// What both download benchmarks share: the quiet agent, the big file, its digest, the
// figures.
#pragma once
#include <QByteArray>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/quiet_shell.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"

namespace quelta::bench {

// A file of size bytes that differ from place to place (size a multiple of 1 MiB).
void Make_File(const std::string& path, int64_t size);
// Its SHA-256; empty when it cannot be read.
QByteArray Sha256(const std::string& path);
// A sandbox whose install folder is the program's, and fwserver on loopback serving a
// package of size bytes at /fwdrv/bench/big.bin (and the probe file).
class Package_Served {
 public:
  explicit Package_Served(int64_t size);
  bool Started() const { return server_->Started(); }
  std::string Base_Url() const { return server_->Base_Url(); }
  std::string Url() const { return Base_Url() + "/fwdrv/bench/big.bin"; }
  const QByteArray& Digest() const { return digest_; }
  test::Sandbox& Box() { return box_; }
  // The program's context, its install folder the sandbox's.
  Program_Context& Program() { return ctx_; }
  void Stop() { server_->Stop(); }

 private:
  test::Sandbox box_;
  Program_Context ctx_;
  QByteArray digest_;
  std::unique_ptr<test::Fw_Server> server_;
};

// The value below which share (0 to 1) of the figures lie.
double Quantile(std::vector<double> figures, double share);

}  // namespace quelta::bench
