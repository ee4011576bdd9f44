// Writes, renames and removals of the programs' own files. A failure is written once to the
// activity log, naming the file and the system's reason, and handed back: the caller goes
// on as its flow says, or looks at the result where the flow depends on it.
#pragma once
#include <string>

#include "common/program_context.h"
#include "platform/file_result.h"

namespace quelta {

using platform::File_Result;

File_Result Write_Logged(const Program_Context& ctx, const std::string& path, const std::string& contents);
File_Result Rename_Logged(const Program_Context& ctx, const std::string& from, const std::string& to);
File_Result Remove_Logged(const Program_Context& ctx, const std::string& path);
// A folder with everything in it; links inside are removed, not followed.
File_Result Folder_Remove_Logged(const Program_Context& ctx, const std::string& path);
// A result of the platform's, logged when it failed.
File_Result Logged(const Program_Context& ctx, File_Result result);

}  // namespace quelta
