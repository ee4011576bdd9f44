// Runs one of the project's scripts (scripts/) for a test: the throw-away cluster, the nginx
// front.
#pragma once
#include <QStringList>
#include <optional>
#include <string>

namespace quelta::test {

// Runs scripts/<name> with the arguments and waits (bounded) for its end; its stderr goes to
// the test's. What it printed on stdout, trimmed; nullopt when it failed.
std::optional<std::string> Script_Run(const QString& name, const QStringList& args);

}  // namespace quelta::test
