#include "install/install_estimate.h"

#include <algorithm>
#include <optional>

#include "common/settings.h"

namespace quelta {
namespace {

// A whole decimal number without sign, up to the size limit; nullopt for anything else.
std::optional<std::uint64_t> Size_Bytes(const std::string& text) {
  const std::string digits = Trim(text);
  // Thirteen digits hold the limit; more cannot be below it and could overflow.
  if (digits.empty() || digits.size() > 13 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const std::uint64_t n = std::stoull(digits);
  if (n > kEstimateSizeLimit) return std::nullopt;
  return n;
}

// a / b rounded to nearest, halves to the even neighbour.
std::uint64_t Round_Half_Even(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t q = a / b;
  const std::uint64_t twice_rest = 2 * (a % b);
  if (twice_rest > b || (twice_rest == b && q % 2 == 1)) return q + 1;
  return q;
}

}  // namespace

int Expected_Ticks(const std::string& filesize, const std::string& model) {
  const auto bytes = Size_Bytes(filesize);
  if (!bytes) return 0;
  const std::uint64_t ticks = Round_Half_Even(*bytes, 1000);
  // These models take longer to write.
  const std::uint64_t extra = Round_Half_Even(ticks, model.rfind("KTV", 0) == 0 ? 3 : 5);
  return static_cast<int>(ticks + extra);
}

int Install_Percent(int ticks, int expected) {
  if (expected <= 0 || ticks <= 0) return 0;
  const long long percent = static_cast<long long>(ticks) * 100 / expected;
  return static_cast<int>(std::min(percent, 100LL));
}

int Install_Bar_Width(int percent) {
  // Install_Percent never leaves 0..100; the bound keeps the product in range.
  const int p = std::clamp(percent, 0, 100);
  return kInstallBarWidth * p / 100;
}

}  // namespace quelta
