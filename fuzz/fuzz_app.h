// The application object the parsers' Qt parts expect, made once per fuzzing process.
#pragma once
#include <QGuiApplication>
#include <cstdlib>

namespace quelta::fuzz {

inline void App_Make() {
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

}  // namespace quelta::fuzz
