/*
 * Bar_Width builds on Percent_Of: 50 of 200 bytes is 25 %, and 399 * 25 / 100 truncates to 99
 * pixels.
 */
#include "download/progress_view.h"

#include <algorithm>

namespace quelta {

int Percent_Of(int64_t done, int64_t total) {
  if (total <= 0) return 0;
  return static_cast<int>(std::clamp<int64_t>(done * 100 / total, 0, 100));
}

int Bar_Width(int64_t done, int64_t total, int full_width) {
  if (total > 0 && done >= total) return full_width;
  return static_cast<int>(int64_t{full_width} * Percent_Of(done, total) / 100);
}

}  // namespace quelta
