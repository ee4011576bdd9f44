/*
 * Checks a picture of a window for its size and for more than a few colours, then saves it as a
 * PNG in a quelta-screens folder under the system's temporary folder. The widget form grabs the
 * window as drawn and goes through the image form.
 */
#include "tests/support/picture.h"

#include <QWidget>
#include <filesystem>
#include <set>

namespace quelta::test {
namespace {

// A window drawn from its pictures and texts shows far more colours than this; a blank or
// single-filled face shows one or two.
constexpr size_t kFewestColours = 8;

size_t Colours(const QImage& picture) {
  std::set<QRgb> seen;
  // Stops as soon as kFewestColours distinct pixels are seen, so a busy picture costs only a few
  // pixels and the count is at most kFewestColours.
  for (int y = 0; y < picture.height() && seen.size() < kFewestColours; ++y)
    for (int x = 0; x < picture.width() && seen.size() < kFewestColours; ++x)
      seen.insert(picture.pixel(x, y));
  return seen.size();
}

}  // namespace

::testing::AssertionResult Picture_Saved(const QImage& picture, QSize size, const std::string& name) {
  if (picture.size() != size)
    return ::testing::AssertionFailure() << name << " is " << picture.width() << " x " << picture.height()
                                         << ", not " << size.width() << " x " << size.height();
  if (Colours(picture) < kFewestColours)
    return ::testing::AssertionFailure() << name << " is blank: fewer than " << kFewestColours << " colours";
  // create_directories does nothing when the folder is already there, and a picture of the same
  // name replaces the earlier file.
  const std::filesystem::path shots = std::filesystem::temp_directory_path() / "quelta-screens";
  std::filesystem::create_directories(shots);
  const std::string file = (shots / (name + ".png")).string();
  if (!picture.save(QString::fromStdString(file)))
    return ::testing::AssertionFailure() << "cannot save " << file;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Picture_Saved(QWidget& window, QSize size, const std::string& name) {
  return Picture_Saved(window.grab().toImage(), size, name);
}

}  // namespace quelta::test
