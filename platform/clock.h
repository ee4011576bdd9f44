// The wall clock, replaceable by tests.
#pragma once
#include <chrono>
#include <functional>

namespace quelta::platform {

using Clock_Source = std::function<std::chrono::system_clock::time_point()>;

std::chrono::system_clock::time_point Clock_Now();
// Replaces the clock (an empty source restores the real one).
void Clock_Set(Clock_Source source);

// Local broken-down time of a time point.
struct Local_Time {
  int year, month, day, hour, minute, second;
};
Local_Time Clock_Local(std::chrono::system_clock::time_point t);

}  // namespace quelta::platform
