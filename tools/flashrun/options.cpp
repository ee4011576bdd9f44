#include "tools/flashrun/options.h"

#include <cctype>
#include <charconv>
#include <set>

#include "platform/text.h"

namespace flashrun {
namespace {

std::optional<uint64_t> Size_Parse(const std::string& text) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || ec != std::errc() ||
      end != text.data() + text.size())
    return std::nullopt;
  return value;
}

bool Digest_Valid(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

Options Options_Parse(const std::vector<std::string>& args) {
  Options options;
  auto refuse = [&](const std::string& why) {
    if (options.malformed.empty()) options.malformed = why;
  };
  std::set<std::string> seen;
  size_t i = 0;
  while (i < args.size() && quelta::platform::Starts_With(args[i], "--")) {
    const std::string name = args[i++];
    if (name != "--work" && name != "--size" && name != "--sha256") {
      refuse("unknown option " + name);
      continue;
    }
    if (i >= args.size()) {
      refuse(name + " without a value");
      break;
    }
    const std::string value = args[i++];
    if (!seen.insert(name).second) {
      refuse(name + " given twice");
    } else if (name == "--work") {
      // Started through pkexec, the working directory is not the caller's: only an
      // absolute path names the folder the caller meant.
      if (!quelta::platform::Starts_With(value, "/")) {
        refuse("--work needs an absolute path: " + value);
        continue;
      }
      options.work = value;
      while (options.work.size() > 1 && options.work.back() == '/') options.work.pop_back();
    } else if (name == "--size") {
      options.size = Size_Parse(value);
      if (!options.size) refuse("--size needs a number of bytes: " + value);
    } else if (Digest_Valid(value)) {
      options.sha256 = quelta::platform::Lower(value);
    } else {
      refuse("--sha256 needs 64 hexadecimal digits: " + value);
    }
  }
  for (size_t k = i; k < args.size(); ++k) options.text += (k > i ? " " : "") + args[k];
  options.text = quelta::platform::Trim(options.text);
  return options;
}

}  // namespace flashrun
