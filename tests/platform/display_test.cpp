#include <gtest/gtest.h>

#include <QtGlobal>
#include <array>
#include <string>

#include "platform/display.h"
#include "platform/text.h"

namespace quelta {
namespace {

using platform::Display_Platform_Of;
using platform::Display_Session;

TEST(DisplayTest, AWaylandSessionWithAnXServerGetsXFirstAndEveryOtherIsLeftToQt) {
  struct Case {
    Display_Session session;
    std::string platform;
  } cases[] = {
      {{"", "wayland", "wayland-0", ":0"}, "xcb;wayland"},
      {{"", "", "wayland-0", ":1"}, "xcb;wayland"},
      // A session type passed on to a program started from a terminal without the socket.
      {{"", "wayland", "", ":0"}, "xcb;wayland"},
      // No X server: native Wayland, as Qt chooses itself.
      {{"", "wayland", "wayland-0", ""}, ""},
      {{"", "x11", "", ":0"}, ""},
      {{"", "tty", "", ""}, ""},
      // The user's own choice always wins.
      {{"wayland", "wayland", "wayland-0", ":0"}, ""},
      {{"offscreen", "wayland", "wayland-0", ":0"}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Display_Platform_Of(c.session), c.platform)
        << "QT_QPA_PLATFORM=" << c.session.qpa_platform << " XDG_SESSION_TYPE=" << c.session.session_type
        << " WAYLAND_DISPLAY=" << c.session.wayland_display << " DISPLAY=" << c.session.x_display;
}

// The choice is for the program's own application object; what it starts later (a browser,
// a document viewer) must not inherit it, and a user's own value is never replaced.
TEST(DisplayTest, TheChoiceLeavesTheEnvironmentAsTheSessionHadIt) {
  constexpr std::array<const char*, 3> kNames = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
  std::array<std::string, 3> saved;
  std::array<bool, 3> was_set{};
  for (size_t i = 0; i < kNames.size(); ++i) {
    was_set[i] = qEnvironmentVariableIsSet(kNames[i]);
    saved[i] = platform::Env(kNames[i]);
  }
  qputenv("WAYLAND_DISPLAY", "wayland-9");
  qputenv("DISPLAY", ":9");

  qunsetenv("QT_QPA_PLATFORM");
  platform::Display_Platform_Choose();  // the application object exists: forgotten at once
  EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));

  qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::Display_Platform_Choose();
  EXPECT_EQ(platform::Env("QT_QPA_PLATFORM"), "offscreen");

  for (size_t i = 0; i < kNames.size(); ++i) {
    if (was_set[i])
      qputenv(kNames[i], QByteArray::fromStdString(saved[i]));
    else
      qunsetenv(kNames[i]);
  }
}

}  // namespace
}  // namespace quelta
