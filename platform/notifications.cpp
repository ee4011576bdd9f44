/*
 * Shows desktop notifications through the freedesktop Notifications service on the session bus and
 * reports what became of them as signals. One notification is tracked at a time: current_ holds
 * the id the server returned, Show passes it so the new one replaces it, Close asks the server to
 * close it, and the ActionInvoked and NotificationClosed handlers act only on that id. Connect
 * subscribes to both bus signals lazily, and acted_ keeps an action and the close after it from
 * both being reported.
 */
#include "platform/notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "platform/session_bus.h"
#include "platform/text.h"

namespace quelta::platform {
namespace {

const QString kService = "org.freedesktop.Notifications";
const QString kPath = "/org/freedesktop/Notifications";
const QString kInterface = "org.freedesktop.Notifications";
// The NotificationClosed reason the server gives when CloseNotification closed it.
constexpr uint kClosedByCall = 3;

QString Bounded(const std::string& text) {
  return QString::fromStdString(Cut_Utf8(text, kNotificationTextLimit));
}

}  // namespace

Desktop_Notifications::Desktop_Notifications(QObject* parent) : QObject(parent) {}

bool Desktop_Notifications::Connect() {
  // The bus is reached only once notifications are asked for: an agent with its icon up
  // never needs one.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // Without listening_, every Show would add another subscription and each handler would run once
  // per subscription.
  if (!listening_) {
    listening_ = true;
    // From the service's owner only, whoever that is now: nobody else speaks for our ids.
    bus.connect(kService, kPath, kInterface, "ActionInvoked", this, SLOT(On_Action(uint, QString)));
    bus.connect(kService, kPath, kInterface, "NotificationClosed", this, SLOT(On_Closed(uint, uint)));
  }
  return true;
}

Desktop_Notifications::~Desktop_Notifications() = default;

bool Desktop_Notifications::Available() {
  if (!Connect()) return false;
  const QString dbus = "org.freedesktop.DBus";
  // A running server counts, and so does one the bus can start on demand; a query that fails
  // counts as no.
  const auto owned = Session_Bus_Ask(dbus, "/org/freedesktop/DBus", dbus, "NameHasOwner", {kService});
  if (owned && owned->toBool()) return true;
  const auto startable = Session_Bus_Ask(dbus, "/org/freedesktop/DBus", dbus, "ListActivatableNames");
  return startable && startable->toStringList().contains(kService);
}

void Desktop_Notifications::Show(const Notification& n) {
  if (!Connect()) {
    emit failed("no session bus");
    return;
  }
  QStringList actions;
  for (const auto& [key, label] : n.actions) actions << Bounded(key) << Bounded(label);
  // A server that reads the body as markup would take a model name's "<" or "&" for it.
  QString body = Bounded(n.body);
  if (Body_Is_Markup()) body = body.toHtmlEscaped();
  QVariantMap hints;
  if (!n.desktop_entry.empty()) hints.insert("desktop-entry", Bounded(n.desktop_entry));
  hints.insert("urgency", QVariant::fromValue<uchar>(1));
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  // current_ as replaces id: 0 asks for a new notification, an earlier id replaces it on screen;
  // -1 leaves the expiry to the server.
  call << Bounded(n.app_name) << current_ << Bounded(n.icon) << Bounded(n.summary) << body << actions << hints
       << -1;
  // Reset here so the new notification can report one action.
  acted_ = false;
  auto* watcher =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kBusWaitMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
    watcher->deleteLater();
    QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
      emit failed(reply.error().name() + ": " + reply.error().message().left(200));
      return;
    }
    // The id is known only once the reply comes; a signal for it arriving earlier is ignored.
    current_ = reply.value();
    emit shown(current_);
  });
}

bool Desktop_Notifications::Body_Is_Markup() {
  if (!markup_known_) {
    const auto capabilities = Session_Bus_Ask(kService, kPath, kInterface, "GetCapabilities");
    // Asked again next time when the server did not answer.
    markup_known_ = capabilities.has_value();
    markup_ = capabilities && capabilities->toStringList().contains("body-markup");
  }
  return markup_;
}

void Desktop_Notifications::Close() {
  if (!current_) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
  call << current_;
  // Cleared before the call, so the NotificationClosed that follows is ignored by On_Closed.
  current_ = 0;
  QDBusConnection::sessionBus().asyncCall(call, kBusWaitMs);
}

void Desktop_Notifications::On_Action(uint id, const QString& key) {
  if (!current_ || id != current_ || acted_) return;
  acted_ = true;
  emit action_taken(key.left(64));
}

void Desktop_Notifications::On_Closed(uint id, uint reason) {
  if (!current_ || id != current_) return;
  current_ = 0;
  // An expiry or a dismissal without an action emits dismissed; a close by CloseNotification or
  // after an action does not.
  if (!acted_ && reason != kClosedByCall) emit dismissed();
}

}  // namespace quelta::platform
