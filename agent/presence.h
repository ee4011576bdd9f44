// How the agent shows itself: its tray icon where the session has a notification area, else
// desktop notifications, else its windows alone (the menu window from the desktop entry).
#pragma once
#include <QObject>
#include <functional>
#include <string>

#include "agent/agent_context.h"
#include "install/install_summary.h"
#include "platform/notifications.h"
#include "platform/tray.h"

namespace quelta {

enum class Face { Tray, Notifications, Windows };
// The words of the log line "shown as = ...".
std::string Face_Text(Face face);

class Agent_Presence : public QObject {
  Q_OBJECT
 public:
  // popup_window shows the popup as a window: where notifications are not the way, or failed.
  Agent_Presence(Agent_Context& context, platform::Tray_Icon& icon,
                 std::function<void(Popup_Kind)> popup_window);

  // Looks which way the agent shows itself now, and logs it when that changed.
  void Decide();
  Face Now() const { return face_; }
  // The popup's message for the kind, as a desktop notification; false when the agent does
  // not show itself that way (the caller shows the popup).
  bool Popup_Notify(Popup_Kind kind);
  // The install summary as a notification, to be read later in the desktop's list.
  void Summary_Notify(const Install_Summary& summary);
  platform::Desktop_Notifications& Notifications() { return notes_; }

 private:
  enum class Showing { Nothing, Popup, Summary };
  void Show(const platform::Notification& n, Showing what);

  Agent_Context& context_;
  platform::Tray_Icon& icon_;
  std::function<void(Popup_Kind)> popup_window_;
  platform::Desktop_Notifications notes_;
  Face face_ = Face::Tray;
  bool decided_ = false;
  Showing showing_ = Showing::Nothing;
};

}  // namespace quelta
