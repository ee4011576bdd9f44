/*
 * Draws one plot of OK and NG reports per day as an SVG string. Days_Plot_Svg turns the
 * "yyyy-mm-dd" keys into day numbers, takes a window that ends at the last day and spans at most
 * kPlotDays days, and scales every count to the largest one in that window. Each series becomes a
 * polyline followed by one circle per day, with a tooltip title. The small form keeps only the
 * frame and the two series, with narrow margins; the large one adds axes, the peak, the end days
 * and a legend.
 */
#include "tools/fwserver/admin_svg.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "tools/fwserver/text.h"

namespace fwserver {
namespace {

// "yyyy-mm-dd" as a day number since 1970; -1 when it is not one.
long Day_Number(const std::string& day) {
  // Zeroed so hour, minute and second are 0: the time is midnight UTC.
  std::tm tm{};
  // sscanf does not check the calendar: a 30th of February is taken, and timegm carries it into
  // March.
  if (day.size() != 10 || std::sscanf(day.c_str(), "%4d-%2d-%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday) != 3)
    return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  const time_t t = timegm(&tm);
  // Midnight UTC divides exactly: day 0 is the epoch day, 86400 seconds later is day 1; days
  // before the epoch give -1.
  return t < 0 ? -1 : static_cast<long>(t / 86400);
}

std::string Day_Text(long number) {
  // The inverse of Day_Number: back to "yyyy-mm-dd" from midnight UTC of that day.
  const time_t t = static_cast<time_t>(number) * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

// Coordinates with one decimal.
std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::string Days_Plot_Svg(const std::map<std::string, Day_Counts>& days, const std::string& label,
                          bool small) {
  // Keys that are not days are dropped; the map keeps the rest sorted by day number.
  std::map<long, Day_Counts> by_number;
  for (const auto& [day, counts] : days) {
    const long n = Day_Number(day);
    if (n >= 0) by_number[n] = counts;
  }
  const int width = small ? 240 : 640, height = small ? 60 : 220;
  const int left = small ? 4 : 48, right = small ? 4 : 16, top = small ? 4 : 30, bottom = small ? 4 : 36;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"plot\" role=\"img\" width=\"" +
                    std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                    std::to_string(width) + " " + std::to_string(height) + "\" aria-label=\"" +
                    Html_Escape(label) + "\"><title>" + Html_Escape(label) + "</title>";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
         "\" fill=\"#ffffff\" stroke=\"#cccccc\"/>";
  // No usable day: just the frame and the text "no reports".
  if (by_number.empty()) {
    svg += "<text x=\"" + std::to_string(width / 2) + "\" y=\"" + std::to_string(height / 2) +
           "\" text-anchor=\"middle\" font-size=\"12\" fill=\"#555555\">no reports</text></svg>";
    return svg;
  }
  const long last = by_number.rbegin()->first;
  // With last = 200 and the earliest day 50, first = 109, and 109 to 200 is 92 days.
  const long first = std::max(by_number.begin()->first, last - (kPlotDays - 1));
  // Starting at 1 keeps y_of from dividing by zero when every count in the window is 0; days
  // before first do not count.
  uint64_t peak = 1;
  for (const auto& [n, c] : by_number)
    if (n >= first) peak = std::max({peak, c.ok, c.ng});
  const double plot_w = width - left - right, plot_h = height - top - bottom;
  const long span = last - first;
  auto x_of = [&](long n) {
    // A single day (span 0) sits in the horizontal middle.
    return left + (span ? plot_w * static_cast<double>(n - first) / span : plot_w / 2);
  };
  auto y_of = [&](uint64_t v) {
    // SVG y grows downward: 0 lands on top + plot_h and the peak on top. Large: plot_h = 220 - 30
    // - 36 = 154, so 0 gives 184 and the peak 30.
    return top + plot_h - plot_h * static_cast<double>(v) / static_cast<double>(peak);
  };
  if (!small) {
    // Axes, the peak and the first and last day.
    svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(top) + "\" x2=\"" +
           std::to_string(left) + "\" y2=\"" + Fixed(top + plot_h) + "\" stroke=\"#333333\"/>";
    svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + Fixed(top + plot_h) + "\" x2=\"" +
           Fixed(left + plot_w) + "\" y2=\"" + Fixed(top + plot_h) + "\" stroke=\"#333333\"/>";
    svg += "<text x=\"" + std::to_string(left - 6) + "\" y=\"" + std::to_string(top + 4) +
           "\" text-anchor=\"end\" font-size=\"11\" fill=\"#333333\">" + std::to_string(peak) + "</text>";
    svg += "<text x=\"" + std::to_string(left - 6) + "\" y=\"" + Fixed(top + plot_h + 4) +
           "\" text-anchor=\"end\" font-size=\"11\" fill=\"#333333\">0</text>";
    svg += "<text x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(height - 12) +
           "\" font-size=\"11\" fill=\"#333333\">" + Day_Text(first) + "</text>";
    // With one day, first and last are the same, so it is written once.
    if (span)
      svg += "<text x=\"" + Fixed(left + plot_w) + "\" y=\"" + std::to_string(height - 12) +
             "\" text-anchor=\"end\" font-size=\"11\" fill=\"#333333\">" + Day_Text(last) + "</text>";
  }
  struct Series {
    const char* name;
    const char* colour;
    // A pointer to member picks which count of Day_Counts this series reads.
    uint64_t Day_Counts::*field;
  };
  for (const Series& s :
       {Series{"ok", "#1a7f37", &Day_Counts::ok}, Series{"ng", "#c62828", &Day_Counts::ng}}) {
    std::string points, dots;
    // Days without a row are drawn as 0, so the line drops to the axis between reporting days.
    for (long n = first; n <= last; ++n) {
      const auto it = by_number.find(n);
      const uint64_t v = it == by_number.end() ? 0 : it->second.*s.field;
      const std::string x = Fixed(x_of(n)), y = Fixed(y_of(v));
      points += (points.empty() ? "" : " ") + x + "," + y;
      dots += "<circle class=\"" + std::string(s.name) + "\" cx=\"" + x + "\" cy=\"" + y + "\" r=\"" +
              (small ? "1.5" : "3") + "\" fill=\"" + s.colour + "\"><title>" + Day_Text(n) + " " +
              (s.name == std::string("ok") ? "OK " : "NG ") + std::to_string(v) + "</title></circle>";
    }
    // The line goes before its circles so the circles, and their titles, lie on top.
    svg += "<polyline class=\"" + std::string(s.name) + "-line\" points=\"" + points +
           "\" fill=\"none\" stroke=\"" + s.colour + "\" stroke-width=\"" + (small ? "1" : "2") + "\"/>" +
           dots;
  }
  // The legend above the plot, clear of its points.
  if (!small)
    svg += "<text x=\"" + std::to_string(width - right - 40) +
           "\" y=\"14\" text-anchor=\"end\" font-size=\"12\" fill=\"#1a7f37\">\u25CF OK</text><text x=\"" +
           std::to_string(width - right) +
           "\" y=\"14\" text-anchor=\"end\" font-size=\"12\" fill=\"#c62828\">\u25CF NG</text>";
  return svg + "</svg>";
}

}  // namespace fwserver
