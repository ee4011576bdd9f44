// The notification-area icon of the session.
//
// When $QUELTA_TRAY_STATE names a file, the icon also writes what it shows there (shown,
// icon, tip), so a session without a tray, a test or the demo can see it. $QUELTA_TRAY_AREA
// ("1" or "0") says whether the session has a notification area, for a session this machine
// lacks; otherwise the session is asked: an X11 tray, or a StatusNotifierItem host on the
// session bus (the toolkit settles on one of the two when the first icon is made).
#pragma once
#include <QIcon>
#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;

namespace quelta::platform {

class Tray_Icon : public QObject {
  Q_OBJECT
 public:
  explicit Tray_Icon(QObject* parent = nullptr);
  ~Tray_Icon() override;

  // Puts the icon up. With wait_ms, a session whose StatusNotifierItem host is not on the bus
  // yet (a panel that comes up after the programs started at logon) is given that long for it
  // before the icon is made; Settled() tells when it has been.
  void Add(const QIcon& icon, const std::string& icon_name, const std::string& tip, int wait_ms = 0);
  void Set_Icon(const QIcon& icon, const std::string& icon_name);
  void Set_Tip(const std::string& tip);
  // The menu a right click (or the desktop's own menu of the icon) shows.
  void Set_Menu(QMenu* menu);
  void Remove();

  // Added and not removed: the icon is up wherever a notification area shows it.
  bool Shown() const { return shown_; }
  // The icon has been made and the session looked at.
  bool Settled() const { return settled_; }
  // Whether the session had a notification area at the last look.
  bool Area() const { return area_; }
  const std::string& Tip() const { return tip_; }
  const std::string& Icon_Name() const { return icon_name_; }
  // Looks again whether the session has a notification area (done by itself while the icon is
  // up); a change is signalled, and an area that came gets the icon.
  void Area_Check();

 signals:
  void left_clicked();
  // Also once when the icon has settled, with what the first look found.
  void area_changed(bool available);

 private slots:
  // The watcher says a StatusNotifierItem host has registered.
  void Host_Came();

 private:
  void Settle();
  void Icon_Make();
  bool Look();
  void Host_Watch();
  void Record() const;

  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QDBusServiceWatcher> host_watch_;
  QMenu* menu_ = nullptr;
  QIcon picture_;
  QTimer area_watch_;
  QTimer settle_wait_;
  bool shown_ = false;
  bool settled_ = false;
  bool area_ = false;
  bool host_kind_ = false;  // the toolkit's icons speak StatusNotifierItem in this process
  bool host_ = false;       // a StatusNotifierItem host is on the bus
  std::string tip_;
  std::string icon_name_;
};

}  // namespace quelta::platform
