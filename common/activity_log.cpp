/*
 * Keeps the agent's activity log as one text file per local day in the work folder's fwlog folder,
 * named from a two-digit year, month and day, with each entry ending in CR LF.
 */
#include "common/activity_log.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/settings.h"
#include "platform/clock.h"
#include "platform/profile.h"

namespace quelta {
namespace {
std::string Two(int n) {
  char buf[8];
  // n % 100 keeps the last two digits, so the year 2026 gives "26".
  std::snprintf(buf, sizeof buf, "%02d", n % 100);
  return buf;
}
}  // namespace

void Log_Folder_Make(const Program_Context& ctx) {
  std::error_code ec;
  // The error_code overload makes a failure silent instead of throwing.
  std::filesystem::create_directories(ctx.work_folder + "fwlog", ec);
}

std::string Log_File_Path(const Program_Context& ctx, std::chrono::system_clock::time_point when) {
  auto t = platform::Clock_Local(when);
  return ctx.work_folder + "fwlog/fwlog_" + Two(t.year) + Two(t.month) + Two(t.day) + ".dat";
}

void Log_Write(const Program_Context& ctx, const std::string& text) {
  std::string path = Log_File_Path(ctx, ctx.Now());
  // An existing day file is made writable before appending, so an earlier read-only flag does not
  // stop the write.
  if (File_Exists(path)) platform::File_Make_Writable(path);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (out) out << text << "\r\n";
}

std::string Time_Text(const Program_Context& ctx) {
  auto t = platform::Clock_Local(ctx.Now());
  return Two(t.hour) + ":" + Two(t.minute) + ":" + Two(t.second);
}

}  // namespace quelta
