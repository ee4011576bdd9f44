// Moments on the local clock, for tests that give a context a clock of their own.
#pragma once
#include <chrono>
#include <ctime>

namespace quelta::test {

// The moment y-mo-d h:mi:s local time (noon when no time is given).
inline std::chrono::system_clock::time_point Local_Moment(int y, int mo, int d, int h = 12, int mi = 0,
                                                          int s = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace quelta::test
