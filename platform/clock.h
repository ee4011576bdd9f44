// The wall clock; a program's context may stand another in its place (tests).
#pragma once
#include <chrono>
#include <functional>

namespace quelta::platform {

using Clock_Source = std::function<std::chrono::system_clock::time_point()>;

std::chrono::system_clock::time_point Clock_Now();

// Local broken-down time of a time point.
struct Local_Time {
  int year, month, day, hour, minute, second;
};
Local_Time Clock_Local(std::chrono::system_clock::time_point t);

}  // namespace quelta::platform
