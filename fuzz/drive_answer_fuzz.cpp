// A drive's answers (INQUIRY, the serial page, identify data, libata's text of it): any bytes
// give bounded, printable texts and at most 256 words.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/drive_identity.h"

namespace {

void Check(const std::string& text) {
  if (text.size() > quelta::platform::kDriveTextLimit) std::abort();
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelta::platform;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Inquiry_Identity inquiry = Inquiry_Identity_Of(bytes);
  for (const std::string* t : {&inquiry.vendor, &inquiry.product, &inquiry.revision}) Check(*t);
  Check(Unit_Serial_Of(bytes));
  for (const auto& words : {Ata_Words_Of(bytes), Ata_Words_Of_Hex(bytes)}) {
    if (words.size() > kAtaIdentifyWords) std::abort();
    const Ata_Identity ata = Ata_Identity_Of(words);
    for (const std::string* t : {&ata.serial, &ata.firmware, &ata.model}) Check(*t);
  }
  return 0;
}
