/*
 * Runs the fwserver program from the test binaries folder. Fw_Server keeps it running and reads
 * its listening port from the first stdout line, "port=...". Fwserver_Run runs it once and returns
 * its exit code and stdout. Reports_Listed uses that one-shot "--reports" mode to turn a data
 * folder's stored reports into a script name and key-value pairs. Dead_Address gives a URL with no
 * listener, for tests of a server that cannot be reached.
 */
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

Fw_Server::Fw_Server(const std::string& data_folder, const std::vector<std::string>& options,
                     const std::string& log_file)
    : process_(std::make_unique<QProcess>()) {
  QStringList args;
  for (const auto& option : options) {
    args << QString::fromStdString(option);
    // tls_ changes only the scheme that Base_Url gives; the certificate path after the option goes
    // through unchanged.
    if (option == "--tls-cert") tls_ = true;
  }
  // The data folder is always the last argument.
  args << QString::fromStdString(data_folder);
  // The request log goes to the test's own stderr, where a failing test shows it.
  if (log_file.empty())
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  else
    process_->setStandardErrorFile(QString::fromStdString(log_file), QIODevice::Append);
  // A test that dies (a crash, a sanitizer stop) takes the server with it; left running, it
  // would hold the test's stderr open and ctest would wait for it until the time-out.
  process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  process_->start(QString::fromStdString(Bin_Dir() + "/fwserver"), args);
  // On any early return no line is read, so port_ keeps its initial value.
  if (!process_->waitForStarted(kStartMs)) return;
  while (!process_->canReadLine()) {
    if (!process_->waitForReadyRead(kStartMs)) return;
  }
  QByteArray line = process_->readLine().trimmed();
  // For example, "port=41234" gives 41234. Any other first line leaves port_ unset.
  if (line.startsWith("port=")) port_ = line.mid(5).toInt();
}

Fw_Server::~Fw_Server() { Stop(); }

long long Fw_Server::Pid() const { return process_->processId(); }

std::string Fw_Server::Base_Url() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

// Gives the exit code, or -1 for a crash or a server that had to be killed. A server that has
// already stopped just reports how it ended, so the destructor's Stop after an explicit one sends
// nothing.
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
  // Port 0 lets the system pick a free port; once closed, nothing listens there, so connecting is
  // refused unless another program takes the port in the meantime.
  port.listen(QHostAddress::LocalHost, 0);
  std::string url = "http://127.0.0.1:" + std::to_string(port.serverPort());
  port.close();
  return url;
}

Run_Output Fwserver_Run(const std::vector<std::string>& args) {
  QStringList list;
  for (const auto& arg : args) list << QString::fromStdString(arg);
  QProcess process;
  process.start(QString::fromStdString(Bin_Dir() + "/fwserver"), list);
  process.waitForFinished(kEndMs);
  // A crashed run reports -1 as its exit code; stdout is returned either way.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput().toStdString()};
}

std::vector<Listed_Report> Reports_Listed(const std::string& data_folder) {
  std::vector<Listed_Report> reports;
  const Run_Output run = Fwserver_Run({"--reports", data_folder});
  const QStringList lines = QString::fromStdString(run.out).split('\n', Qt::SkipEmptyParts);
  // Each line after the heading is tab-separated: field 0 is skipped, field 1 is the script, and
  // the rest are key=value items in order.
  for (qsizetype i = 1; i < lines.size(); ++i) {  // after the heading
    const QStringList fields = lines[i].split('\t');
    Listed_Report report;
    report.script = fields.value(1).toStdString();
    for (qsizetype f = 2; f < fields.size(); ++f) {
      // Splits at the first '=', so a value that itself contains '=' stays whole, for example
      // "u_ver=1.0&u_os=ME".
      const qsizetype eq = fields[f].indexOf('=');
      report.items.emplace_back(fields[f].left(eq).toStdString(), fields[f].mid(eq + 1).toStdString());
    }
    reports.push_back(report);
  }
  return reports;
}

}  // namespace quelta::test
