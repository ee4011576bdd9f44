// Pictures of windows for a person to look at, checked first for what any window must show.
#pragma once
#include <gtest/gtest.h>

#include <QImage>
#include <QSize>
#include <string>

class QWidget;

namespace quelta::test {

// Success when the picture has the given size and is not blank (more than a few colours);
// it is then saved as <name>.png in the screens folder under the system's temporary folder.
::testing::AssertionResult Picture_Saved(const QImage& picture, QSize size, const std::string& name);
// The same for a picture of the window as it is drawn now.
::testing::AssertionResult Picture_Saved(QWidget& window, QSize size, const std::string& name);

}  // namespace quelta::test
