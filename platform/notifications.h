// Desktop notifications (org.freedesktop.Notifications on the session bus): how the agent
// speaks where the session has no notification area.
#pragma once
#include <QObject>
#include <QString>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quelta::platform {

struct Notification {
  std::string app_name;
  std::string icon;  // a file path or an icon name; "" for none
  std::string summary;
  std::string body;
  // Key and label of each action; "default" is taken by a click on the notification itself.
  std::vector<std::pair<std::string, std::string>> actions;
  std::string desktop_entry;  // the desktop file's name without ".desktop"
};

class Desktop_Notifications : public QObject {
  Q_OBJECT
 public:
  explicit Desktop_Notifications(QObject* parent = nullptr);
  ~Desktop_Notifications() override;

  // True when a notification service runs on the session bus or can be started there.
  bool Available();
  // Shows the notification in place of the one this object showed last (if it is still up).
  // The answer comes later: shown(id) or failed(reason).
  void Show(const Notification& n);
  // Takes the last notification down, if it is still up.
  void Close();
  uint32_t Current() const { return current_; }

 signals:
  void shown(uint32_t id);
  void failed(const QString& reason);
  // An action of the current notification was taken.
  void action_taken(const QString& key);
  // The current notification went away without an action (the user closed it, it expired).
  void dismissed();

 private slots:
  void On_Action(uint id, const QString& key);
  void On_Closed(uint id, uint reason);

 private:
  bool Connect();
  // Whether the server reads a body as markup (its capability "body-markup").
  bool Body_Is_Markup();

  uint32_t current_ = 0;
  bool listening_ = false;
  bool markup_known_ = false;
  bool markup_ = false;
  bool acted_ = false;
};

// The longest text a notification carries, in bytes; longer ones are cut at a character.
inline constexpr size_t kNotificationTextLimit = 1024;

}  // namespace quelta::platform
