// A run of fwserver's maker commands (keygen, sign-release) with all it said: a refusal
// names its cause on standard error, and the test reads it there.
#pragma once
#include <QProcess>
#include <QStringList>
#include <string>
#include <vector>

#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"

namespace quelta::test {

// The exit code (-1 when it did not end normally) and standard output and error together.
inline Run_Output Fwserver_Said(const std::vector<std::string>& args) {
  QStringList list;
  for (const auto& arg : args) list << QString::fromStdString(arg);
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QString::fromStdString(Bin_Dir() + "/fwserver"), list);
  const bool ended = process.waitForFinished(20000);
  return {ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAll().toStdString()};
}

}  // namespace quelta::test
