// The installer's result file: any text gives status and error-code values of at most one
// bounded line each.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "install/result_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelta;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const Result_Line& line : Result_Text_Parse(text)) {
    if (line.value.size() > kResultLineLimit) std::abort();
    // A value never spans a line end nor holds the "=" that ended it.
    if (line.value.find_first_of("\r\n=") != std::string::npos) std::abort();
  }
  return 0;
}
