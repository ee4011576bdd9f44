// A drawn progress bar: the skin's bar picture, as wide as the progress. Assistive technology
// sees a progress bar with its value in percent.
#pragma once
#include <QLabel>

namespace quelta {

class Progress_Picture : public QLabel {
  Q_OBJECT
 public:
  explicit Progress_Picture(QWidget* parent) : QLabel(parent) {}

  // The value in percent (0 to 100) and the width the picture takes for it.
  void Value_Set(int percent, int width);
  int Value() const { return percent_; }

 private:
  int percent_ = 0;
};

}  // namespace quelta
