// skingen <output folder> [<icon folder>]: draws every skin picture, icon and cursor of the
// windows and the tray into the folder, each at 1x and at 2x for high-resolution screens, and
// the desktop menu's icon into the icon folder when one is given. Runs without a display.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "common/skin_pictures.h"
#include "tools/skingen/pictures.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: skingen <output folder> [<icon folder>]\n");
    return 2;
  }
  // Pictures only: never needs a screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "skingen: cannot create folder %s\n", argv[1]);
    return 1;
  }
  using namespace quelta::skingen;
  // Every picture at 1x, and again drawn at 2x under its "@2x" name.
  std::vector<Picture_File> files;
  for (int scale : {1, quelta::skin::kRatio2x}) {
    for (auto* list : {Window_Pictures, Control_Pictures, Tray_Icons}) {
      for (Picture_File& file : list(scale)) {
        if (scale != 1) file.name = QString::fromStdString(quelta::skin::Name_2x(file.name.toStdString()));
        files.push_back(std::move(file));
      }
    }
  }

  std::vector<std::pair<QString, Picture_File>> jobs;
  for (Picture_File& file : files) jobs.emplace_back(folder, std::move(file));
  if (argc == 3) {
    const QString icons = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(icons);
    jobs.emplace_back(icons, App_Icon());
  }

  int failed = 0;
  for (const auto& [where, file] : jobs) {
    QString error;
    if (!Save_Picture(where, file, &error)) {
      std::fprintf(stderr, "skingen: %s\n", qPrintable(error));
      ++failed;
    }
  }
  std::printf("skingen: %d pictures written to %s\n", int(jobs.size()) - failed, argv[1]);
  return failed ? 1 : 0;
}
