// notify_standin: the desktop's notification server for tests, on the session bus. It owns
// org.freedesktop.Notifications at /org/freedesktop/Notifications, shows nothing, and appends
// every Notify to the record file as one JSON line: id, replaces_id, app_name, app_icon,
// summary, body, actions (as sent: key, label, ...), hints (key to value; a value that is no
// text, number or truth is its D-Bus type in <>), expire_timeout. Every text is cut to a bound.
// A test acts as the user through org.quelta.Test at the same path: Invoke(u id, s key) emits
// ActionInvoked and then, as desktop servers do unless the notification is resident,
// NotificationClosed with reason 2 (dismissed); Close(u id, u reason) emits NotificationClosed.
// Nothing expires on its own. GetCapabilities answers "actions" and "body", or the list in
// $NOTIFY_STANDIN_CAPABILITIES. Prints "ready" once it owns the name; exits 1 when it cannot.
// Usage: notify_standin <record file>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QJsonArray>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <memory>

#include "tests/support/dbus_standin.h"

namespace {

using quelta::test::Bounded;

constexpr std::size_t kNameBytes = 256;   // app name, icon, action keys and labels, hint keys and texts
constexpr std::size_t kTextBytes = 4096;  // summary, body
constexpr int kMostActionTexts = 64;      // keys and labels together
constexpr int kMostHints = 64;
constexpr std::size_t kMostOpen = 1024;  // notifications kept for a later action or close
constexpr const char* kPath = "/org/freedesktop/Notifications";

enum Closed_Reason : uint { Expired = 1, Dismissed = 2, By_Call = 3, Undefined = 4 };

struct Shown {
  QStringList keys;  // of its actions
  bool resident = false;
};

QJsonValue Hint_Value(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::QString: return Bounded(value.toString(), kNameBytes);
    case QMetaType::Bool: return value.toBool();
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: return value.toDouble();
    default: break;
  }
  if (value.canConvert<QDBusArgument>())
    return "<" + Bounded(value.value<QDBusArgument>().currentSignature(), kNameBytes) + ">";
  return QString("<") + value.typeName() + ">";
}

// The notifications on show, and the signals a user's doing brings. The calls of both
// interfaces' adaptors come with the object's context, so errors are sent from here.
class Server : public QObject, public QDBusContext {
  Q_OBJECT
 public:
  explicit Server(quelta::test::Record_File& record) : record_(record) {}

  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout) {
    const uint id = replaces_id != 0 && shown_.count(replaces_id) ? replaces_id : next_id_++;
    Shown entry;
    QJsonArray action_texts;
    for (int i = 0; i < actions.size() && i < kMostActionTexts; ++i) {
      action_texts.append(Bounded(actions[i], kNameBytes));
      if (i % 2 == 0) entry.keys << Bounded(actions[i], kNameBytes);
    }
    QJsonObject hint_values;
    int n = 0;
    for (auto it = hints.begin(); it != hints.end() && n < kMostHints; ++it, ++n)
      hint_values[Bounded(it.key(), kNameBytes)] = Hint_Value(it.value());
    entry.resident = hints.value("resident").toBool();
    if (shown_.size() >= kMostOpen) shown_.erase(shown_.begin());
    shown_[id] = entry;
    record_.Append({{"id", static_cast<qint64>(id)},
                    {"replaces_id", static_cast<qint64>(replaces_id)},
                    {"app_name", Bounded(app_name, kNameBytes)},
                    {"app_icon", Bounded(app_icon, kNameBytes)},
                    {"summary", Bounded(summary, kTextBytes)},
                    {"body", Bounded(body, kTextBytes)},
                    {"actions", action_texts},
                    {"hints", hint_values},
                    {"expire_timeout", expire_timeout}});
    return id;
  }

  // False when no such notification is on show.
  bool Close(uint id, uint reason) {
    if (!shown_.erase(id)) return false;
    emit NotificationClosed(id, reason);
    return true;
  }

  // False when no such notification is on show or it has no such action.
  bool Invoke(uint id, const QString& key) {
    auto it = shown_.find(id);
    if (it == shown_.end() || !it->second.keys.contains(key)) return false;
    const bool resident = it->second.resident;
    emit ActionInvoked(id, key);
    if (!resident) Close(id, Dismissed);
    return true;
  }

 signals:
  void NotificationClosed(uint id, uint reason);
  void ActionInvoked(uint id, const QString& action_key);

 private:
  quelta::test::Record_File& record_;
  std::map<uint, Shown> shown_;
  uint next_id_ = 1;
};

class Notifications_Adaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  explicit Notifications_Adaptor(Server* server) : QDBusAbstractAdaptor(server), server_(server) {
    setAutoRelaySignals(true);
  }

 public slots:
  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout) {
    return server_->Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout);
  }
  // Closing one that is gone is no error: it may have been closed a moment before.
  void CloseNotification(uint id) { server_->Close(id, By_Call); }
  // $NOTIFY_STANDIN_CAPABILITIES (comma-separated) stands for a server that offers others.
  QStringList GetCapabilities() {
    const QString said = qEnvironmentVariable("NOTIFY_STANDIN_CAPABILITIES");
    return said.isEmpty() ? QStringList{"actions", "body"} : said.left(256).split(',');
  }
  QString GetServerInformation(QString& vendor, QString& version, QString& spec_version) {
    vendor = "quelta";
    version = "1.0";
    spec_version = "1.2";
    return "notify_standin";
  }

 signals:
  void NotificationClosed(uint id, uint reason);
  void ActionInvoked(uint id, const QString& action_key);

 private:
  Server* server_;
};

class Test_Adaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.quelta.Test")
 public:
  explicit Test_Adaptor(Server* server) : QDBusAbstractAdaptor(server), server_(server) {}

 public slots:
  void Invoke(uint id, const QString& key) {
    if (!server_->Invoke(id, key))
      server_->sendErrorReply(
          "org.quelta.Test.Error.NotFound",
          QString("no notification %1 with the action \"%2\" on show").arg(id).arg(Bounded(key, 64)));
  }
  void Close(uint id, uint reason) {
    if (reason < Expired || reason > Undefined)
      server_->sendErrorReply(QDBusError::InvalidArgs, "the reason is 1 to 4");
    else if (!server_->Close(id, reason))
      server_->sendErrorReply("org.quelta.Test.Error.NotFound",
                              QString("no notification %1 on show").arg(id));
  }

 private:
  Server* server_;
};

}  // namespace

int main(int argc, char** argv) {
  return quelta::test::Standin_Main(argc, argv, "<record file>", [](quelta::test::Record_File& record) {
    auto server = std::make_unique<Server>(record);
    new Notifications_Adaptor(server.get());
    new Test_Adaptor(server.get());
    if (!quelta::test::Standin_Register(server.get(), kPath, "org.freedesktop.Notifications",
                                        QDBusConnection::ExportAdaptors))
      server.reset();
    return std::unique_ptr<QObject>(std::move(server));
  });
}

#include "notify_standin.moc"
