// sni_watcher_standin: the desktop's StatusNotifierItem watcher for tests, on the session bus,
// standing for its panel (the host) too. It owns org.kde.StatusNotifierWatcher at
// /StatusNotifierWatcher: RegisterStatusNotifierItem (a service name, whose item is at
// /StatusNotifierItem, or an object path of the caller), RegisterStatusNotifierHost, the
// properties RegisteredStatusNotifierItems, IsStatusNotifierHostRegistered (always true) and
// ProtocolVersion (0), and the signals StatusNotifierItemRegistered and ...Unregistered (an
// item goes when its service leaves the bus), StatusNotifierHostRegistered. Every item
// registration is appended to the record file as one JSON line: service, path, sender.
// Prints "ready" once it owns the name; exits 1 when it cannot.
// Usage: sni_watcher_standin <record file>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <memory>

#include "tests/support/dbus_standin.h"

namespace {

using quelta::test::Bounded;

constexpr std::size_t kServiceBytes = 255;  // the bus's own bound on a name
constexpr std::size_t kPathBytes = 1024;
constexpr int kMostItems = 256;
constexpr const char* kItemPath = "/StatusNotifierItem";

class Watcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ Host_Registered)
  Q_PROPERTY(int ProtocolVersion READ Protocol_Version)
 public:
  explicit Watcher(quelta::test::Record_File& record) : record_(record) {
    owners_.setConnection(QDBusConnection::sessionBus());
    owners_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&owners_, &QDBusServiceWatcher::serviceUnregistered, this, &Watcher::Service_Gone);
  }

  QStringList Items() const { return items_; }
  bool Host_Registered() const { return true; }
  int Protocol_Version() const { return 0; }

 public slots:
  void RegisterStatusNotifierItem(const QString& service_or_path) {
    const QString sender = message().service();
    const bool by_path = service_or_path.startsWith('/');
    const QString service = by_path ? sender : service_or_path;
    const QString path = by_path ? service_or_path : kItemPath;
    if (service.isEmpty() || service.toUtf8().size() > static_cast<qsizetype>(kServiceBytes) ||
        path.toUtf8().size() > static_cast<qsizetype>(kPathBytes)) {
      sendErrorReply(QDBusError::InvalidArgs, "no service name, or one or a path too long");
      return;
    }
    const QString item = service + path;
    if (items_.contains(item)) return;
    if (items_.size() >= kMostItems) {
      sendErrorReply(QDBusError::LimitsExceeded, "too many items");
      return;
    }
    items_ << item;
    owners_.addWatchedService(service);
    record_.Append({{"service", service}, {"path", path}, {"sender", Bounded(sender, kServiceBytes)}});
    emit StatusNotifierItemRegistered(item);
  }

  void RegisterStatusNotifierHost(const QString&) { emit StatusNotifierHostRegistered(); }

 signals:
  void StatusNotifierItemRegistered(const QString& item);
  void StatusNotifierItemUnregistered(const QString& item);
  void StatusNotifierHostRegistered();
  void StatusNotifierHostUnregistered();

 private:
  void Service_Gone(const QString& service) {
    owners_.removeWatchedService(service);
    for (const QString& item : QStringList(items_)) {
      if (!item.startsWith(service + '/')) continue;
      items_.removeAll(item);
      emit StatusNotifierItemUnregistered(item);
    }
  }

  quelta::test::Record_File& record_;
  QDBusServiceWatcher owners_;
  QStringList items_;
};

}  // namespace

int main(int argc, char** argv) {
  return quelta::test::Standin_Main(argc, argv, "<record file>", [](quelta::test::Record_File& record) {
    auto watcher = std::make_unique<Watcher>(record);
    if (!quelta::test::Standin_Register(watcher.get(), "/StatusNotifierWatcher",
                                        "org.kde.StatusNotifierWatcher",
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                            QDBusConnection::ExportAllProperties))
      watcher.reset();
    return std::unique_ptr<QObject>(std::move(watcher));
  });
}

#include "sni_watcher_standin.moc"
