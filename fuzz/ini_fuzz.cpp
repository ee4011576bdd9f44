// The INI reader and writer on any text: a value written reads back as written.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelta::platform;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Profile_Text_Get(text, "userinfo", "opt", 128);
  Profile_Text_Get(text, "", "", 256);

  auto written = Profile_Text_Set(text, "userinfo", "opt", "2");
  if (!written || Profile_Text_Get(*written, "userinfo", "opt", 128) != "2") std::abort();
  // A value with line breaks stays one value.
  auto broken = Profile_Text_Set(text, "userinfo", "sitename", "a\r\n[x]\nb=c");
  if (!broken || Profile_Text_Get(*broken, "userinfo", "sitename", 256) != "a  [x] b=c") std::abort();
  if (Profile_Text_Get(*broken, "userinfo", "opt", 128) != Profile_Text_Get(text, "userinfo", "opt", 128))
    std::abort();  // writing one key leaves another alone
  return 0;
}
