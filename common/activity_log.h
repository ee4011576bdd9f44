// The agent's activity log: one file per day in the fwlog folder.
#pragma once
#include <chrono>
#include <string>

namespace quelta {

// Separator between the fields of some log lines.
inline constexpr char kLogSep = '\x0F';

// Creates the fwlog folder of the install folder when missing.
void Log_Folder_Make();
// Path of the day file for a moment: fwlog/fwlog_<yymmdd>.dat.
std::string Log_File_Path(std::chrono::system_clock::time_point when);
// Appends the text and CR LF to today's file.
void Log_Write(const std::string& text);
// "hh:mm:ss" of now.
std::string Time_Text();

}  // namespace quelta
