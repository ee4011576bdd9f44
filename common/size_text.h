// Byte counts as text for the download windows and the update list view.
#pragma once
#include <string>

namespace quelta {

// 0..999 "<n> bytes"; then KB ("##0.0"), MB and GB ("##0.0#") in steps of 1024, switching
// at 1000 units; negative: "".
std::string Size_Text(double bytes);

}  // namespace quelta
