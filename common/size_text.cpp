#include "common/size_text.h"

#include <cmath>
#include <cstdio>

namespace quelta {
namespace {

// "##0.0" (decimals 1) or "##0.0#" (decimals 2): rounded half away from zero, at least
// one decimal, a second one only when it is not 0.
std::string Number(double value, int decimals) {
  double scale = decimals == 1 ? 10.0 : 100.0;
  long long n = std::llround(value * scale);
  char buf[64];
  if (decimals == 2 && n % 10 != 0)
    std::snprintf(buf, sizeof buf, "%lld.%02lld", n / 100, n % 100);
  else if (decimals == 2)
    std::snprintf(buf, sizeof buf, "%lld.%lld", n / 100, (n % 100) / 10);
  else
    std::snprintf(buf, sizeof buf, "%lld.%lld", n / 10, n % 10);
  return buf;
}

std::string Sized(double bytes, const char* gap) {
  if (bytes < 0 || std::isnan(bytes)) return {};
  constexpr double kKilo = 1024.0;
  if (bytes < 1000) return std::to_string(static_cast<long long>(bytes)) + gap + "bytes";
  if (bytes < 1024000) return Number(bytes / kKilo, 1) + gap + "KB";
  if (bytes < 1024e6) return Number(bytes / (kKilo * kKilo), 2) + gap + "MB";
  return Number(bytes / (kKilo * kKilo * kKilo), 2) + gap + "GB";
}

}  // namespace

std::string Size_Text(double bytes) { return Sized(bytes, " "); }
std::string Size_Caption(double bytes) { return Sized(bytes, ""); }

}  // namespace quelta
