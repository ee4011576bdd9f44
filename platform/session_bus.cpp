/*
 * Makes one blocking method call on the session bus and returns the first argument of the reply,
 * waiting at most kBusWaitMs.
 */
#include "platform/session_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace quelta::platform {

std::optional<QVariant> Session_Bus_Ask(const QString& service, const QString& path, const QString& interface,
                                        const QString& method, const QVariantList& args) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  QDBusMessage ask = QDBusMessage::createMethodCall(service, path, interface, method);
  ask.setArguments(args);
  const QDBusMessage answer = bus.call(ask, QDBus::Block, kBusWaitMs);
  // Error replies, timeouts and replies without arguments all come back as nullopt.
  if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return std::nullopt;
  return answer.arguments().first();
}

}  // namespace quelta::platform
