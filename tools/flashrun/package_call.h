// The package named by the parameter text, and its run.
#pragma once
#include <QProcessEnvironment>
#include <QStringList>
#include <optional>
#include <string>

#include "tools/flashrun/outcome.h"

namespace flashrun {

struct Package_Call {
  std::string package;  // as the parameter text spells it
  QStringList args;
};

// The parameter text is the package path, then optionally a blank and the package's own
// parameters. The path may hold blanks and is not quoted, so the package is the longest
// start of the text, ending at a blank or at the end, that names a file.
std::optional<Package_Call> Package_Find(const std::string& text);

// Runs program with args in folder, without a shell, with an empty standard input and its
// output forwarded, and waits for its end without a time limit. env, when given, is the
// whole environment the program gets; otherwise it inherits ours. apart: the program runs in
// a session of its own with no signal held back (Package_Process_Prepare).
Outcome Package_Run(const std::string& program, const QStringList& args, const std::string& folder,
                    const std::optional<QProcessEnvironment>& env, bool apart = false);

}  // namespace flashrun
