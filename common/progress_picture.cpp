/*
 * Sizes the bar picture and announces value changes to assistive technology.
 */
#include "common/progress_picture.h"

#include <QAccessible>
#include <algorithm>

namespace quelta {

void Progress_Picture::Value_Set(int percent, int width) {
  resize(width, height());
  percent = std::clamp(percent, 0, 100);
  // The width changes on every call, but 150 and then 120 both clamp to 100, so only one event is
  // sent.
  if (percent == percent_) return;
  percent_ = percent;
  QAccessibleValueChangeEvent event(this, percent_);
  QAccessible::updateAccessibility(&event);
}

}  // namespace quelta
