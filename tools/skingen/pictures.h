// The pictures the generator draws, each with the file name it is stored under.
#pragma once
#include <QImage>
#include <QString>
#include <vector>

namespace quelta::skingen {

// One file: a single picture, or the sizes of an icon (.ico).
struct Picture_File {
  QString name;
  std::vector<QImage> images;
};

// Each list is drawn at a scale: 1 for the pictures the windows name, skin::kRatio2x for
// their 2x pictures (named as the 1x ones; the caller adds the "@2x").
// Window backgrounds, overlays, panels, logo and the history page background.
std::vector<Picture_File> Window_Pictures(int scale);
// Buttons, close-button hovers, marks, hand cursor, progress bar, animation frames.
std::vector<Picture_File> Control_Pictures(int scale);
// The tray icons and their sixteen-colour twins.
std::vector<Picture_File> Tray_Icons(int scale);

// The program's icon for the desktop menu (one PNG of the idle tray picture).
Picture_File App_Icon();

// Writes one file into the folder in the format its name asks for; false with a reason.
bool Save_Picture(const QString& folder, const Picture_File& file, QString* error);

}  // namespace quelta::skingen
