// The call: leading options, then the parameter text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flashrun {

struct Options {
  std::string work;              // absolute, no trailing "/"; empty: the working directory
  std::optional<uint64_t> size;  // the catalogue's size of the package
  std::string sha256;            // the catalogue's digest in lower case; empty: none given
  std::string text;              // the parameter text, joined with blanks and trimmed
  std::string malformed;         // why the options are refused; empty when they are fine
};

// Reads --work, --size and --sha256 (each once, each with a value) from the front of args;
// the first argument not starting with "--" begins the parameter text. A bad option does
// not stop the reading, so a good --work still says where the result goes.
Options Options_Parse(const std::vector<std::string>& args);

}  // namespace flashrun
