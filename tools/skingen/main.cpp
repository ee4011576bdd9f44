// skingen <output folder>: draws every skin picture, icon and cursor of the windows and the
// tray into the folder. Runs without a display.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "tools/skingen/pictures.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: skingen <output folder>\n");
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
  std::vector<Picture_File> files = Window_Pictures();
  for (auto* more : {Control_Pictures, Tray_Icons})
    for (Picture_File& file : more()) files.push_back(std::move(file));

  int failed = 0;
  for (const Picture_File& file : files) {
    QString error;
    if (!Save_Picture(folder, file, &error)) {
      std::fprintf(stderr, "skingen: %s\n", qPrintable(error));
      ++failed;
    }
  }
  std::printf("skingen: %d pictures written to %s\n", int(files.size()) - failed, argv[1]);
  return failed ? 1 : 0;
}
