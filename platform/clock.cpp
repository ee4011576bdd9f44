/*
 * Reads the system clock and breaks a time point into local calendar fields, adding 1900 to tm's
 * year and one to its zero-based month.
 */
#include "platform/clock.h"

#include <ctime>

namespace quelta::platform {

std::chrono::system_clock::time_point Clock_Now() { return std::chrono::system_clock::now(); }

Local_Time Clock_Local(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace quelta::platform
