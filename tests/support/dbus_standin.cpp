#include "tests/support/dbus_standin.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QJsonDocument>
#include <cstdio>

#include "platform/text.h"

namespace quelta::test {

QString Bounded(const QString& text, std::size_t max_bytes) {
  // Converts to UTF-8, lets platform::Cut_Utf8 do the cut, and converts back.
  return QString::fromStdString(platform::Cut_Utf8(text.toStdString(), max_bytes));
}

bool Record_File::Open(const QString& path) {
  file_.setFileName(path);
  return file_.open(QIODevice::WriteOnly | QIODevice::Append);
}

void Record_File::Append(const QJsonObject& line) {
  file_.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n");
  file_.flush();
}

int Standin_Main(int argc, char** argv, const char* usage,
                 const std::function<std::unique_ptr<QObject>(Record_File& record)>& serve) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
    return 2;
  }
  Record_File record;
  if (!record.Open(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  if (!QDBusConnection::sessionBus().isConnected()) {
    std::fprintf(stderr, "%s: no session bus\n", argv[0]);
    return 1;
  }
  const std::unique_ptr<QObject> standin = serve(record);
  // serve returns null when registration or taking the name failed, and the reason is already on
  // stderr.
  if (!standin) return 1;
  std::puts("ready");
  std::fflush(stdout);
  return app.exec();
}

bool Standin_Register(QObject* object, const QString& path, const QString& name, int options) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // options arrives as an int so that callers can OR RegisterOption flags together.
  if (!bus.registerObject(path, object, QDBusConnection::RegisterOptions(options))) {
    std::fprintf(stderr, "cannot register %s\n", qPrintable(path));
    return false;
  }
  // One owner only: a second stand-in, or the desktop's own server, keeps the name.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owned = bus.interface()->registerService(
      name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
  // An invalid reply means the bus call itself failed. A valid reply other than ServiceRegistered
  // means someone else holds the name, because queuing was refused.
  if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered) {
    std::fprintf(stderr, "cannot own %s: %s\n", qPrintable(name),
                 owned.isValid() ? "another program has it" : qPrintable(owned.error().message()));
    return false;
  }
  return true;
}

}  // namespace quelta::test
