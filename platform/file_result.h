// How a write, rename or removal ended: done, or why not, naming the file and the system's
// reason, ready for the activity log.
#pragma once
#include <string>

namespace quelta::platform {

struct [[nodiscard]] File_Result {
  bool ok = true;
  std::string why;  // "<what> <file>: <reason>" when not ok

  explicit operator bool() const { return ok; }
  static File_Result Done() { return {}; }
  static File_Result Failed(const std::string& what, const std::string& path, int error);
  static File_Result Failed(const std::string& what, const std::string& path, const std::string& reason);
};

}  // namespace quelta::platform
