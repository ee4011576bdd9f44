// The notification-area icon of the session.
//
// When $QUELTA_TRAY_STATE names a file, the icon also writes what it shows there (shown,
// icon, tip), so a session without a tray, a test or the demo can see it.
#pragma once
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <memory>
#include <string>

class QSystemTrayIcon;

namespace quelta::platform {

class Tray_Icon : public QObject {
  Q_OBJECT
 public:
  explicit Tray_Icon(QObject* parent = nullptr);
  ~Tray_Icon() override;

  void Add(const QIcon& icon, const std::string& icon_name, const std::string& tip);
  void Set_Icon(const QIcon& icon, const std::string& icon_name);
  void Set_Tip(const std::string& tip);
  void Remove();

  bool Shown() const { return shown_; }
  const std::string& Tip() const { return tip_; }
  const std::string& Icon_Name() const { return icon_name_; }

 signals:
  void left_clicked();
  void right_clicked(QPoint where);

 private:
  void Record() const;

  std::unique_ptr<QSystemTrayIcon> icon_;
  bool shown_ = false;
  std::string tip_;
  std::string icon_name_;
};

}  // namespace quelta::platform
