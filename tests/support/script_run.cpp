/*
 * Starts a script from the build's scripts folder with its stderr forwarded, and returns its
 * trimmed stdout, or nullopt after printing the failed command line.
 */
#include "tests/support/script_run.h"

#include <QProcess>
#include <cstdio>

namespace quelta::test {

std::optional<std::string> Script_Run(const QString& name, const QStringList& args) {
  QProcess run;
  run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  run.start(QUELTA_SCRIPTS_DIR "/" + name, args);
  // Two minutes at most; a timeout, a crash or a non-zero exit all count as failure.
  if (!run.waitForFinished(120000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
    std::fprintf(stderr, "%s %s failed\n", name.toLocal8Bit().constData(),
                 args.join(' ').toLocal8Bit().constData());
    return std::nullopt;
  }
  return run.readAllStandardOutput().trimmed().toStdString();
}

}  // namespace quelta::test
