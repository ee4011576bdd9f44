#include "platform/clock.h"

#include <ctime>

namespace quelta::platform {
namespace {
Clock_Source& Source() {
  static Clock_Source source;
  return source;
}
}  // namespace

std::chrono::system_clock::time_point Clock_Now() {
  return Source() ? Source()() : std::chrono::system_clock::now();
}

void Clock_Set(Clock_Source source) { Source() = std::move(source); }

Local_Time Clock_Local(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace quelta::platform
