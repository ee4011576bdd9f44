// Plots the dashboard draws itself, as inline SVG: no script, no outside style.
#pragma once
#include <map>
#include <string>

#include "tools/fwserver/admin_counts.h"

namespace fwserver {

// At most this many days are plotted: the last ones.
inline constexpr int kPlotDays = 92;

// OK and NG reports per day from the first day with reports to the last (days between them
// without reports are zero), one point per day and series: circles of class "ok" and "ng".
// Labelled for screen readers with label.
std::string Days_Plot_Svg(const std::map<std::string, Day_Counts>& days, const std::string& label,
                          bool small);

}  // namespace fwserver
