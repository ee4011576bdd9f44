// How long a package install is expected to take, in progress ticks, and the progress bar
// drawn from it.
#pragma once
#include <cstdint>
#include <string>

namespace quelta {

// Package sizes above this many bytes give no estimate.
inline constexpr std::uint64_t kEstimateSizeLimit = 1'000'000'000'000;
// Width of the full progress bar, in pixels.
inline constexpr int kInstallBarWidth = 500;

// The filesize (whole bytes) divided by 1000, plus a third of that for models starting with
// "KTV" and a fifth for the others; every division rounded to nearest, halves to even.
// 0 for an empty, non-numeric, negative or oversized filesize.
int Expected_Ticks(const std::string& filesize, const std::string& model);

// Whole percent of the expected ticks done, 0 to 100; 0 when nothing is expected.
int Install_Percent(int ticks, int expected);

// Width in pixels of the bar for a percent.
int Install_Bar_Width(int percent);

}  // namespace quelta
