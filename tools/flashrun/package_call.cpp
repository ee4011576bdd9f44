/*
 * Finds the package file at the start of the parameter text and runs it as a child process.
 * Package_Find tries ever shorter starts of the text, each ending at a blank, until one names a
 * regular file. Package_Run starts the program through QProcess, waits without any time limit and
 * turns the way it ended into an Outcome.
 */
#include "tools/flashrun/package_call.h"

#include <QProcess>
#include <sys/stat.h>

#include "tools/flashrun/process_state.h"

namespace flashrun {
namespace {

bool Regular_File(const std::string& path) {
  struct stat st {};
  // stat follows links. An empty path is refused before the call.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<Package_Call> Package_Find(const std::string& text) {
  // For "/a b/pkg -x" it tries the whole text, then "/a b/pkg", then "/a b". Empty text never
  // enters the loop and gives nullopt.
  for (size_t end = text.size(); end != std::string::npos && end > 0; end = text.rfind(' ', end - 1)) {
    std::string candidate = text.substr(0, end);
    if (!Regular_File(candidate)) continue;
    Package_Call call;
    call.package = candidate;
    // The rest after the blank is split by QProcess quoting rules. With no rest, args stay empty.
    if (end < text.size()) call.args = QProcess::splitCommand(QString::fromStdString(text.substr(end + 1)));
    return call;
  }
  return std::nullopt;
}

Outcome Package_Run(const std::string& program, const QStringList& args, const std::string& folder,
                    const std::optional<QProcessEnvironment>& env, bool apart) {
  QProcess proc;
  proc.setProgram(QString::fromStdString(program));
  proc.setArguments(args);
  proc.setWorkingDirectory(QString::fromStdString(folder));
  if (env) proc.setProcessEnvironment(*env);
  proc.setProcessChannelMode(QProcess::ForwardedChannels);
  proc.setStandardInputFile(QProcess::nullDevice());  // nobody answers a prompt
  // The modifier runs in the child between fork and exec.
  if (apart) proc.setChildProcessModifier(Package_Process_Prepare);
  proc.start();
  if (!proc.waitForStarted(-1))
    return Fail(kNotStarted, "cannot start " + program + ": " + proc.errorString().toStdString());
  // No time limit: cutting a firmware write short can leave the drive unusable.
  proc.waitForFinished(-1);
  // A crash becomes kSignalBase plus exitCode; exitCode 9 gives 1109.
  if (proc.exitStatus() == QProcess::CrashExit)
    return Fail(kSignalBase + proc.exitCode(), "package ended by signal " + std::to_string(proc.exitCode()));
  // On a normal exit the package's own code, 0 to 255, is passed on; only 0 counts as ok.
  return {proc.exitCode() == 0, proc.exitCode()};
}

}  // namespace flashrun
