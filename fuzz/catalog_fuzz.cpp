// The catalogue reply: any text gives a catalogue whose sections are safe folder names.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/settings.h"
#include "discovery/catalog.h"
#include "discovery/package_path.h"
#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelta;
  std::vector<std::string> dropped;
  const std::string text = Catalog_Text(std::string(reinterpret_cast<const char*>(data), size), &dropped);
  for (const auto& name : dropped)
    if (name.size() > kDroppedNameLimit) std::abort();
  // Every line that opens a section names a usable package folder.
  for (const std::string& line : Split(text, '\n')) {
    if (line.empty() || line.front() != '[') continue;
    if (line.size() < 2 || line.back() != ']') std::abort();
    const std::string name = line.substr(1, line.size() - 2);
    if (!Safe_Name_Piece(name) || Same_Text(name, "update") || name.find(']') != std::string::npos)
      std::abort();
  }
  return 0;
}
