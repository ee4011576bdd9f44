// The agent's activity log: one file per day in the fwlog folder.
#pragma once
#include <chrono>
#include <string>

#include "common/program_context.h"

namespace quelta {

// Separator between the fields of some log lines.
inline constexpr char kLogSep = '\x0F';

// Creates the fwlog folder of the work folder when missing.
void Log_Folder_Make(const Program_Context& ctx);
// Path of the day file for a moment: fwlog/fwlog_<yymmdd>.dat.
std::string Log_File_Path(const Program_Context& ctx, std::chrono::system_clock::time_point when);
// Appends the text and CR LF to today's file.
void Log_Write(const Program_Context& ctx, const std::string& text);
// "hh:mm:ss" of now.
std::string Time_Text(const Program_Context& ctx);

}  // namespace quelta
