/*
 * Each wrapper hands its platform call's result to Logged, which writes a failed result's reason
 * to the activity log, cut to 511 bytes, and returns the result unchanged so the caller can still
 * check it.
 */
#include "common/file_changes.h"

#include <filesystem>

#include "common/activity_log.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace quelta {

File_Result Logged(const Program_Context& ctx, File_Result result) {
  if (!result) Log_Write(ctx, "file error = " + platform::Cut_Utf8(result.why, 511));
  return result;
}

File_Result Write_Logged(const Program_Context& ctx, const std::string& path, const std::string& contents) {
  return Logged(ctx, platform::File_Write_Atomic(path, contents));
}

File_Result Rename_Logged(const Program_Context& ctx, const std::string& from, const std::string& to) {
  return Logged(ctx, platform::File_Rename(from, to));
}

File_Result Remove_Logged(const Program_Context& ctx, const std::string& path) {
  return Logged(ctx, platform::File_Remove(path));
}

File_Result Folder_Remove_Logged(const Program_Context& ctx, const std::string& path) {
  std::error_code ec;
  // The error_code overload of remove_all reports failure through ec instead of throwing, and a
  // path that does not exist removes nothing without setting ec.
  std::filesystem::remove_all(path, ec);
  return Logged(ctx, ec ? File_Result::Failed("cannot remove", path, ec.message()) : File_Result::Done());
}

}  // namespace quelta
