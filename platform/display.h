// Which display platform the windows use. The windows place themselves by screen
// coordinates (the popup at the lower right, dragged frameless windows, "stay on top"), and
// a Wayland compositor lets no client do that; an X server does, and a Wayland session
// usually offers one (XWayland). So in a Wayland session with an X server the programs are
// X clients, and native Wayland clients only where there is no X server.
#pragma once
#include <string>

namespace quelta::platform {

// What the session says about its displays (the environment's words).
struct Display_Session {
  std::string qpa_platform;     // QT_QPA_PLATFORM: the user's own choice
  std::string session_type;     // XDG_SESSION_TYPE
  std::string wayland_display;  // WAYLAND_DISPLAY
  std::string x_display;        // DISPLAY
};

// The platform list to hand Qt ("xcb;wayland": X first, Wayland when the X server cannot be
// reached), or "" to leave Qt's own choice (the user's, an X session, Wayland without X).
std::string Display_Platform_Of(const Display_Session& session);

// Applies that choice to this program alone; called before the application object. The
// programs it starts (a browser, the other programs) make their own choice again.
void Display_Platform_Choose();

}  // namespace quelta::platform
