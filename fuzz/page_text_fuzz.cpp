// A page's visible text: any body and content type (the first line of the input).
#include <cstdint>
#include <string>

#include "discovery/page_text.h"
#include "fuzz/fuzz_app.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quelta::fuzz::App_Make();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nl = input.find('\n');
  const std::string type = nl == std::string::npos ? std::string() : input.substr(0, nl);
  const std::string body = nl == std::string::npos ? input : input.substr(nl + 1);
  quelta::Page_Visible_Text(body, type);
  return 0;
}
