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
  std::snprintf(buf, sizeof buf, "%02d", n % 100);
  return buf;
}
}  // namespace

void Log_Folder_Make() {
  std::error_code ec;
  std::filesystem::create_directories(Work_Folder() + "fwlog", ec);
}

std::string Log_File_Path(std::chrono::system_clock::time_point when) {
  auto t = platform::Clock_Local(when);
  return Work_Folder() + "fwlog/fwlog_" + Two(t.year) + Two(t.month) + Two(t.day) + ".dat";
}

void Log_Write(const std::string& text) {
  std::string path = Log_File_Path(platform::Clock_Now());
  if (File_Exists(path)) platform::File_Make_Writable(path);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (out) out << text << "\r\n";
}

std::string Time_Text() {
  auto t = platform::Clock_Local(platform::Clock_Now());
  return Two(t.hour) + ":" + Two(t.minute) + ":" + Two(t.second);
}

}  // namespace quelta
