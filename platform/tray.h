// The notification-area icon of the session.
//
// When $QUELTA_TRAY_STATE names a file, the icon also writes what it shows there (shown,
// icon, tip), so a session without a tray, a test or the demo can see it. $QUELTA_TRAY_AREA
// ("1" or "0") says whether the session has a notification area, for a session this machine
// lacks; otherwise the toolkit is asked.
#pragma once
#include <QIcon>
#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

class QMenu;
class QSystemTrayIcon;

namespace quelta::platform {

// True when the session has a notification area (an X11 tray or a StatusNotifierItem host).
bool Tray_Area_Available();

class Tray_Icon : public QObject {
  Q_OBJECT
 public:
  explicit Tray_Icon(QObject* parent = nullptr);
  ~Tray_Icon() override;

  void Add(const QIcon& icon, const std::string& icon_name, const std::string& tip);
  void Set_Icon(const QIcon& icon, const std::string& icon_name);
  void Set_Tip(const std::string& tip);
  // The menu a right click (or the desktop's own menu of the icon) shows.
  void Set_Menu(QMenu* menu);
  void Remove();

  // Added and not removed: the icon is up wherever a notification area shows it.
  bool Shown() const { return shown_; }
  // Whether the session had a notification area at the last look.
  bool Area() const { return area_; }
  const std::string& Tip() const { return tip_; }
  const std::string& Icon_Name() const { return icon_name_; }
  // Looks again whether the session has a notification area (a timer does so while the icon
  // is up); a change is signalled, and an area that came puts the icon there.
  void Area_Check();

 signals:
  void left_clicked();
  void area_changed(bool available);

 private:
  void Icon_Make();
  void Record() const;

  std::unique_ptr<QSystemTrayIcon> icon_;
  QMenu* menu_ = nullptr;
  QIcon picture_;
  QTimer area_watch_;
  bool shown_ = false;
  bool area_ = false;
  std::string tip_;
  std::string icon_name_;
};

}  // namespace quelta::platform
