#include "platform/tray.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMenu>
#include <QSystemTrayIcon>
#include <cstdlib>
#include <cstring>

#include "platform/profile.h"
#include "platform/session_bus.h"

namespace quelta::platform {
namespace {

// An X11 tray tells nobody when it comes or goes; a look this often costs one round trip to
// the display. A StatusNotifierItem host is followed on the bus instead.
constexpr int kAreaLookMs = 3000;
const QString kWatcher = "org.kde.StatusNotifierWatcher";

// "1" or "0" from $QUELTA_TRAY_AREA; nullptr when the session is to be asked.
const char* Simulated_Area() {
  const char* said = std::getenv("QUELTA_TRAY_AREA");
  return said && *said ? said : nullptr;
}

// A StatusNotifierItem host is registered with the watcher, as the toolkit asks before it
// makes its icons speak that protocol.
bool Host_Registered() {
  const auto registered =
      Session_Bus_Ask(kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                      {kWatcher, QString("IsStatusNotifierHostRegistered")});
  return registered && registered->value<QDBusVariant>().variant().toBool();
}

}  // namespace

Tray_Icon::Tray_Icon(QObject* parent) : QObject(parent) {
  area_watch_.setInterval(kAreaLookMs);
  connect(&area_watch_, &QTimer::timeout, this, &Tray_Icon::Area_Check);
  settle_wait_.setSingleShot(true);
  connect(&settle_wait_, &QTimer::timeout, this, &Tray_Icon::Settle);
}

Tray_Icon::~Tray_Icon() = default;

void Tray_Icon::Icon_Make() {
  icon_ = std::make_unique<QSystemTrayIcon>();
  if (!picture_.isNull()) icon_->setIcon(picture_);
  icon_->setToolTip(QString::fromStdString(tip_));
  if (menu_) icon_->setContextMenu(menu_);
  // A right click shows the menu by itself: the toolkit pops it up, or the desktop reads it.
  connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger) emit left_clicked();
  });
  if (shown_) icon_->show();
}

void Tray_Icon::Host_Watch() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (host_watch_ || !bus.isConnected()) return;
  host_watch_ = std::make_unique<QDBusServiceWatcher>(kWatcher, bus);
  // A panel's host registers with the watcher once both are up; the watcher may come first.
  connect(host_watch_.get(), &QDBusServiceWatcher::serviceRegistered, this, [this] {
    if (Host_Registered()) Host_Came();
  });
  connect(host_watch_.get(), &QDBusServiceWatcher::serviceUnregistered, this, [this] {
    host_ = false;
    Area_Check();
  });
  bus.connect(kWatcher, "/StatusNotifierWatcher", kWatcher, "StatusNotifierHostRegistered", this,
              SLOT(Host_Came()));
}

void Tray_Icon::Host_Came() {
  host_ = true;
  if (!settled_ && shown_)
    Settle();
  else
    Area_Check();
}

bool Tray_Icon::Look() {
  if (const char* said = Simulated_Area()) return std::strcmp(said, "0") != 0;
  if (host_kind_) return host_;
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void Tray_Icon::Settle() {
  settle_wait_.stop();
  if (settled_ || !shown_) return;
  settled_ = true;
  // The toolkit settles on the protocol when its first icon is made, and keeps it.
  if (!Simulated_Area()) {
    host_ = Host_Registered();
    host_kind_ = host_;
    if (host_kind_) Host_Watch();
  }
  Icon_Make();
  area_ = Look();
  if (!host_kind_ && !Simulated_Area()) area_watch_.start();
  Record();
  emit area_changed(area_);
}

void Tray_Icon::Add(const QIcon& icon, const std::string& icon_name, const std::string& tip, int wait_ms) {
  picture_ = icon;
  tip_ = tip;
  icon_name_ = icon_name;
  shown_ = true;
  if (icon_) {
    icon_->setIcon(icon);
    icon_->setToolTip(QString::fromStdString(tip));
    icon_->show();
    if (!host_kind_ && !Simulated_Area()) area_watch_.start();
    Record();
    return;
  }
  if (wait_ms > 0 && !Simulated_Area() && QDBusConnection::sessionBus().isConnected() && !Host_Registered()) {
    Host_Watch();
    settle_wait_.start(wait_ms);
    Record();
    return;
  }
  Settle();
}

void Tray_Icon::Set_Icon(const QIcon& icon, const std::string& icon_name) {
  if (icon_name == icon_name_) return;
  picture_ = icon;
  if (icon_) icon_->setIcon(icon);
  icon_name_ = icon_name;
  Record();
}

void Tray_Icon::Set_Tip(const std::string& tip) {
  if (tip == tip_) return;
  if (icon_) icon_->setToolTip(QString::fromStdString(tip));
  tip_ = tip;
  Record();
}

void Tray_Icon::Set_Menu(QMenu* menu) {
  menu_ = menu;
  if (icon_) icon_->setContextMenu(menu);
}

void Tray_Icon::Remove() {
  if (icon_) icon_->hide();
  shown_ = false;
  settle_wait_.stop();
  area_watch_.stop();
  Record();
}

void Tray_Icon::Area_Check() {
  if (!settled_) return;
  const bool now = Look();
  if (now == area_) return;
  area_ = now;
  // An area that came (an X11 tray, or a host for the icons that speak StatusNotifierItem)
  // gets a fresh icon, which registers there.
  if (now && shown_) Icon_Make();
  Record();
  emit area_changed(now);
}

void Tray_Icon::Record() const {
  const char* file = std::getenv("QUELTA_TRAY_STATE");
  if (!file || !*file) return;
  // A state nobody can read back is no state: a failed write changes nothing here.
  (void)File_Write_Atomic(file, std::string("[tray]\nshown=") + (shown_ && area_ ? "1" : "0") +
                                    "\nicon=" + icon_name_ + "\ntip=" + tip_ + "\n");
}

}  // namespace quelta::platform
