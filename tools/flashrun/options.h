// The call: leading options, then the parameter text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/release_signature.h"

namespace flashrun {

struct Options {
  std::string work;                               // absolute, no trailing "/"; empty: the working directory
  std::optional<uint64_t> size;                   // the catalogue's size; as root only its form counts
  std::string sha256;                             // the same for its digest, lower case; empty: none given
  std::optional<quelta::Firmware_Record> record;  // the firmware record the release key signed
  std::string signature;                          // its release signature (base64)
  std::string drive;                              // the device node of the drive written; empty: none named
  std::string text;                               // the parameter text, joined with blanks and trimmed
  std::string malformed;                          // why the options are refused; empty when they are fine
};

// Reads --work, --size, --sha256, --record, --signature and --drive (each once, each with a value)
// from the front of args; the first argument not starting with "--" begins the parameter
// text. A bad option does not stop the reading, so a good --work still says where the
// result goes.
Options Options_Parse(const std::vector<std::string>& args);

// A whole decimal number of bytes, nothing else.
std::optional<uint64_t> Size_Parse(const std::string& text);
// 64 hexadecimal digits in either case, in lower case; nullopt for anything else.
std::optional<std::string> Digest_Parse(const std::string& text);

}  // namespace flashrun
