/*
 * Decides which days arm an automatic check and how many minutes it waits, keeping its bookkeeping
 * in the settings file. Week_Check_Decide reads the last check date or, before there is one, a
 * first-seen date and a drawn day offset. One_Time_Delay, called for an armed day, writes that day
 * as the last check, so every later decision takes the weekly branch. Dates travel as local
 * "yyyy-mm-dd" texts.
 */
#include "agent/week_schedule.h"

#include <cstdio>
#include <ctime>

#include "common/settings.h"
#include "platform/clock.h"

namespace quelta {

std::string Today_Text(const Program_Context& ctx) {
  auto t = platform::Clock_Local(ctx.Now());
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

int Seconds_Since_Midnight(const Program_Context& ctx) {
  auto t = platform::Clock_Local(ctx.Now());
  return t.hour * 3600 + t.minute * 60 + t.second;
}

namespace {
// Days since the epoch of a "yyyy-mm-dd" text; false when it is no date.
bool Day_Number(const std::string& text, long& day) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // Exactly three conversions are required: any trailing character fills tail and makes four, so
  // "2024-01-05x" is refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
  if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1601) return false;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = 12;
  std::time_t t = timegm(&tm);
  std::tm back{};
  gmtime_r(&t, &back);
  // timegm rolls an impossible day into the next month, so a read-back that differs marks the text
  // as no date.
  if (back.tm_mday != d || back.tm_mon != m - 1) return false;  // 2008-02-30 and the like
  day = static_cast<long>(t / 86400);
  return true;
}
}  // namespace

int Days_Between(const std::string& from, const std::string& to) {
  long a = 0, b = 0;
  if (!Day_Number(Trim(from), a) || !Day_Number(Trim(to), b)) return 0;
  return static_cast<int>(b - a);
}

double Os_Seed_Factor(Os_Code os_code) {
  switch (os_code) {
    case Os_Code::Os_98SE: return 0.2;
    case Os_Code::Os_2K: return 0.3;
    case Os_Code::Os_ME: return 0.4;
    case Os_Code::Os_XP: return 0.5;
    case Os_Code::Os_VISTA: return 0.6;
    case Os_Code::Not_Supported: break;
  }
  return 0.7;
}

Week_Decision Week_Check_Decide(const Program_Context& ctx, Random_Source& random) {
  const std::string today = Today_Text(ctx);
  const std::string last = Setting_Read(ctx, setting::userinfo_week_gibon);
  if (!last.empty()) {
    int span = Days_Between(last, today);
    // A span of 0 means the same day or an unreadable date, and more than 6 means a week has
    // passed; a negative span, from a clock set back, arms nothing.
    return (span == 0 || span > 6) ? Week_Decision::Arm_Today : Week_Decision::Nothing;
  }
  std::string first = Setting_Read(ctx, setting::userinfo_week_ins);
  if (first.empty()) {
    (void)Setting_Write(ctx, setting::userinfo_week_ins, today);
    first = today;
  }
  std::string offset_text = Setting_Read(ctx, setting::userinfo_week_ran);
  if (offset_text.empty()) {
    random.Seed(Seconds_Since_Midnight(ctx));
    // Next is in [0, 1), so the offset is 0..6 days, drawn once and kept.
    offset_text = std::to_string(static_cast<int>(7 * random.Next()));
    (void)Setting_Write(ctx, setting::userinfo_week_ran, offset_text);
  }
  int offset = 0;
  try {
    size_t used = 0;
    offset = std::stoi(offset_text, &used);
    if (used != offset_text.size()) offset = 0;
  } catch (...) {
    offset = 0;
  }
  // A missing or malformed offset counts as 0. Example: first 2024-03-01 and offset 3 give a span
  // of 2 on 03-03, so nothing; from 03-04 on, the check is armed.
  return offset <= Days_Between(first, today) ? Week_Decision::Arm_Today : Week_Decision::Nothing;
}

int One_Time_Delay(const Program_Context& ctx, const std::string& day, Os_Code os_code,
                   Random_Source& random) {
  (void)Setting_Write(ctx, setting::userinfo_week_gibon, day);
  random.Seed(Seconds_Since_Midnight(ctx) * Os_Seed_Factor(os_code));
  // 59 * Next truncates to 0..58, so the minutes fall in 1..59.
  int minutes = 1 + static_cast<int>(59 * random.Next());
  (void)Setting_Write(ctx, setting::userinfo_week_time, std::to_string(minutes));
  return minutes;
}

}  // namespace quelta
