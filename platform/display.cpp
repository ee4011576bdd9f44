#include "platform/display.h"

#include <QCoreApplication>
#include <QtGlobal>

#include "platform/text.h"

namespace quelta::platform {
namespace {

constexpr char kPlatformVariable[] = "QT_QPA_PLATFORM";

// Qt reads the variable while it makes the application object, and runs this just after.
void Choice_Forget() { qunsetenv(kPlatformVariable); }

}  // namespace

std::string Display_Platform_Of(const Display_Session& session) {
  if (!session.qpa_platform.empty()) return "";
  // Qt 6 asks a Wayland session's compositor first, even where it offers an X server too.
  const bool wayland = !session.wayland_display.empty() || session.session_type == "wayland";
  return wayland && !session.x_display.empty() ? "xcb;wayland" : "";
}

void Display_Platform_Choose() {
  const std::string platform = Display_Platform_Of(
      {Env(kPlatformVariable), Env("XDG_SESSION_TYPE"), Env("WAYLAND_DISPLAY"), Env("DISPLAY")});
  if (platform.empty()) return;
  qputenv(kPlatformVariable, QByteArray::fromStdString(platform));
  qAddPreRoutine(Choice_Forget);
}

}  // namespace quelta::platform
