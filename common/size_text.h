// Byte counts as text for the download windows, the update list view and the self-updater.
#pragma once
#include <string>

namespace quelta {

// 0..999 "<n> bytes"; then KB ("##0.0"), MB and GB ("##0.0#") in steps of 1024, switching
// at 1000 units; negative: "".
std::string Size_Text(double bytes);
// The same with the unit straight after the number ("999bytes", "1.5KB"): the self-updater's
// window writes sizes so.
std::string Size_Caption(double bytes);

}  // namespace quelta
