#include "platform/tray.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <cstdlib>
#include <cstring>

#include "platform/profile.h"

namespace quelta::platform {
namespace {

// Neither X11 nor the StatusNotifierItem protocol tells the toolkit when a notification area
// comes or goes; a look this often costs one round trip to the display.
constexpr int kAreaLookMs = 3000;

}  // namespace

bool Tray_Area_Available() {
  const char* said = std::getenv("QUELTA_TRAY_AREA");
  if (said && *said) return std::strcmp(said, "0") != 0;
  return QSystemTrayIcon::isSystemTrayAvailable();
}

Tray_Icon::Tray_Icon(QObject* parent) : QObject(parent) {
  Icon_Make();
  area_ = Tray_Area_Available();
  area_watch_.setInterval(kAreaLookMs);
  connect(&area_watch_, &QTimer::timeout, this, &Tray_Icon::Area_Check);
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

void Tray_Icon::Add(const QIcon& icon, const std::string& icon_name, const std::string& tip) {
  picture_ = icon;
  icon_->setIcon(icon);
  icon_->setToolTip(QString::fromStdString(tip));
  icon_->show();
  shown_ = true;
  tip_ = tip;
  icon_name_ = icon_name;
  area_ = Tray_Area_Available();
  area_watch_.start();
  Record();
}

void Tray_Icon::Set_Icon(const QIcon& icon, const std::string& icon_name) {
  if (icon_name == icon_name_) return;
  picture_ = icon;
  icon_->setIcon(icon);
  icon_name_ = icon_name;
  Record();
}

void Tray_Icon::Set_Tip(const std::string& tip) {
  if (tip == tip_) return;
  icon_->setToolTip(QString::fromStdString(tip));
  tip_ = tip;
  Record();
}

void Tray_Icon::Set_Menu(QMenu* menu) {
  menu_ = menu;
  icon_->setContextMenu(menu);
}

void Tray_Icon::Remove() {
  icon_->hide();
  shown_ = false;
  area_watch_.stop();
  Record();
}

void Tray_Icon::Area_Check() {
  const bool now = Tray_Area_Available();
  if (now == area_) return;
  area_ = now;
  // The toolkit settles on its kind of icon when one is made: an area that came (an X11 tray
  // or a StatusNotifierItem host) gets a fresh icon.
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
