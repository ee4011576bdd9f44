#include "platform/tray.h"

#include <QCursor>
#include <QSystemTrayIcon>
#include <cstdlib>

#include "platform/profile.h"

namespace quelta::platform {

Tray_Icon::Tray_Icon(QObject* parent) : QObject(parent), icon_(std::make_unique<QSystemTrayIcon>()) {
  connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger) emit left_clicked();
    if (r == QSystemTrayIcon::Context) emit right_clicked(QCursor::pos());
  });
}

Tray_Icon::~Tray_Icon() = default;

void Tray_Icon::Add(const QIcon& icon, const std::string& icon_name, const std::string& tip) {
  icon_->setIcon(icon);
  icon_->setToolTip(QString::fromStdString(tip));
  icon_->show();
  shown_ = true;
  tip_ = tip;
  icon_name_ = icon_name;
  Record();
}

void Tray_Icon::Set_Icon(const QIcon& icon, const std::string& icon_name) {
  if (icon_name == icon_name_) return;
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

void Tray_Icon::Remove() {
  icon_->hide();
  shown_ = false;
  Record();
}

void Tray_Icon::Record() const {
  const char* file = std::getenv("QUELTA_TRAY_STATE");
  if (!file || !*file) return;
  // A state nobody can read back is no state: a failed write changes nothing here.
  (void)File_Write_Atomic(file, std::string("[tray]\nshown=") + (shown_ ? "1" : "0") +
                                    "\nicon=" + icon_name_ + "\ntip=" + tip_ + "\n");
}

}  // namespace quelta::platform
