// Questions to the session bus that the caller waits for: the bus and the services on it
// answer at once, and one that does not within the bound is as good as none.
#pragma once
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

namespace quelta::platform {

inline constexpr int kBusWaitMs = 2000;

// The first value of the answer to the call, or nullopt when there is no session bus, the
// call fails or no answer came within kBusWaitMs.
std::optional<QVariant> Session_Bus_Ask(const QString& service, const QString& path, const QString& interface,
                                        const QString& method, const QVariantList& args = {});

}  // namespace quelta::platform
