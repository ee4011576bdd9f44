#include "tests/support/fwserver_runner.h"

#include <QProcess>
#include <QTcpServer>
#include <QStringList>
#include <signal.h>
#include <sys/prctl.h>

#include "tests/support/sandbox.h"

namespace quelta::test {
namespace {
constexpr int kStartMs = 10000;
constexpr int kEndMs = 20000;
}  // namespace

Fw_Server::Fw_Server(const std::string& data_folder, const std::vector<std::string>& options)
    : process_(std::make_unique<QProcess>()) {
  QStringList args;
  for (const auto& option : options) args << QString::fromStdString(option);
  args << QString::fromStdString(data_folder);
  // The request log goes to the test's own stderr, where a failing test shows it.
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // A test that dies (a crash, a sanitizer stop) takes the server with it; left running, it
  // would hold the test's stderr open and ctest would wait for it until the time-out.
  process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  process_->start(QString::fromStdString(Bin_Dir() + "/fwserver"), args);
  if (!process_->waitForStarted(kStartMs)) return;
  while (!process_->canReadLine()) {
    if (!process_->waitForReadyRead(kStartMs)) return;
  }
  QByteArray line = process_->readLine().trimmed();
  if (line.startsWith("port=")) port_ = line.mid(5).toInt();
}

Fw_Server::~Fw_Server() { Stop(); }

long long Fw_Server::Pid() const { return process_->processId(); }

std::string Fw_Server::Base_Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

int Fw_Server::Stop(int signal) {
  if (process_->state() == QProcess::NotRunning) {
    if (process_->exitStatus() == QProcess::CrashExit) return -1;
    return process_->exitCode();
  }
  ::kill(static_cast<pid_t>(process_->processId()), signal);
  if (!process_->waitForFinished(kEndMs)) {
    process_->kill();
    process_->waitForFinished(kEndMs);
    return -1;
  }
  return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
}

std::string Dead_Address() {
  QTcpServer port;
  port.listen(QHostAddress::LocalHost, 0);
  std::string url = "http://127.0.0.1:" + std::to_string(port.serverPort());
  port.close();
  return url;
}

}  // namespace quelta::test
