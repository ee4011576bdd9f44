// The parts of a server's reply the fetch reads: lengths, Content-Range, validators.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "download/http_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelta;
  // When present, the first eight input bytes become the body length that Range_Start is checked
  // against; shorter inputs keep 0 and pass all their bytes on as text.
  int64_t length = 0;
  if (size >= sizeof length) {
    std::memcpy(&length, data, sizeof length);
    data += sizeof length;
    size -= sizeof length;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto n = Whole(text); n && *n < 0) std::abort();
  if (auto first = Range_Start(text, length); first && (*first < 0 || length <= 0)) std::abort();
  // Splitting the text in two lets one input drive both the ETag and the Last-Modified argument.
  const size_t half = text.size() / 2;
  const std::string v = Resume_Validator(text.substr(0, half), text.substr(half));
  if (v.size() > 255 || v.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) std::abort();
  return 0;
}
