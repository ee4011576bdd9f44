// Error codes that say a firmware package never ran: flashrun refused it (1006 to 1009), the
// agent never handed it over (1010 to 1014: authorization dismissed or not available, no release
// key, a record the release key did not sign, an installer another user may change), or the
// drive named for it is not there or not the one asked about (1015). Such a failure says nothing
// about the firmware: a report names its code even without the user's consent (the code tells
// nothing of the PC or its user), and a rollout's hold does not count it.
#pragma once
#include <charconv>
#include <string_view>

namespace quelta {

inline constexpr int kNeverRanFirst = 1006;
inline constexpr int kNeverRanLast = 1015;

// True for the decimal text of one of those codes, as written, without blanks or signs.
inline bool Error_Code_Never_Ran(std::string_view code) {
  int n = 0;
  const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), n);
  return ec == std::errc() && end == code.data() + code.size() && code.size() == 4 && n >= kNeverRanFirst &&
         n <= kNeverRanLast;
}

}  // namespace quelta
