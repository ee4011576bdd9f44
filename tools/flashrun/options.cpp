/*
 * Turns the command line into an Options value: leading "--name value" pairs are read one at a
 * time, each value checked by its own parser, and every argument after them is joined into the
 * parameter text. Only the first complaint is kept in malformed, and reading goes on after it, so
 * a later good option such as --work is still filled in. Size_Parse and Digest_Parse are also used
 * to read the fields of a signed record.
 */
#include "tools/flashrun/options.h"

#include <cctype>
#include <charconv>
#include <set>

#include "platform/text.h"

namespace flashrun {
namespace {

// The device path goes into the package's environment: one line, of a length a name in /dev has.
constexpr size_t kDrivePathLimit = 255;

// Accepts only an absolute path of at most kDrivePathLimit bytes with no byte below 0x20 and no
// DEL, so the path cannot break its line.
bool Drive_Path_Ok(const std::string& path) {
  if (!quelta::platform::Starts_With(path, "/") || path.size() > kDrivePathLimit) return false;
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

std::optional<uint64_t> Size_Parse(const std::string& text) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes no sign or blank and stops at the first non-digit, so "12ab" leaves end short
  // of the text and "99999999999999999999" gives result_out_of_range; both are refused.
  // text.empty() is tested before text[0] is read.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || ec != std::errc() ||
      end != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::optional<std::string> Digest_Parse(const std::string& text) {
  if (text.size() != 64) return std::nullopt;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  // Folded to lower case so it compares equal with a lower-case hex digest.
  return quelta::platform::Lower(text);
}

Options Options_Parse(const std::vector<std::string>& args) {
  Options options;
  auto refuse = [&](const std::string& why) {
    // Keeps the first reason; later ones are dropped.
    if (options.malformed.empty()) options.malformed = why;
  };
  const std::set<std::string> known = {"--work", "--size", "--sha256", "--record", "--signature", "--drive"};
  std::set<std::string> seen;
  size_t i = 0;
  // Stops at the first argument without "--". A value is taken as it stands even when it starts
  // with "--".
  while (i < args.size() && quelta::platform::Starts_With(args[i], "--")) {
    const std::string name = args[i++];
    if (!known.count(name)) {
      // Only the unknown name is used up. For ["--bogus", "x", "pkg"], "x" then ends the loop and
      // the text becomes "x pkg".
      refuse("unknown option " + quelta::platform::Cut_Utf8(name, 64));
      continue;
    }
    if (i >= args.size()) {
      refuse(name + " without a value");
      // A name with nothing after it ends the reading, and the parameter text stays empty.
      break;
    }
    const std::string value = args[i++];
    // On a repeat, the first value is kept and the second is ignored.
    if (!seen.insert(name).second) {
      refuse(name + " given twice");
    } else if (name == "--work") {
      // Started through pkexec, the working directory is not the caller's: only an
      // absolute path names the folder the caller meant.
      if (!quelta::platform::Starts_With(value, "/")) {
        refuse("--work needs an absolute path: " + value);
        continue;
      }
      // Trailing slashes are cut, but a lone "/" is kept: "/w//" becomes "/w".
      options.work = value;
      while (options.work.size() > 1 && options.work.back() == '/') options.work.pop_back();
    } else if (name == "--size") {
      options.size = Size_Parse(value);
      if (!options.size) refuse("--size needs a number of bytes: " + value);
    } else if (name == "--sha256") {
      const auto digest = Digest_Parse(value);
      if (digest)
        options.sha256 = *digest;
      else
        refuse("--sha256 needs 64 hexadecimal digits: " + value);
    } else if (name == "--record") {
      // nullopt from Record_Of_Argument means the value is refused.
      options.record = quelta::Record_Of_Argument(value);
      if (!options.record) refuse("--record is no firmware record");
    } else if (name == "--drive") {
      if (Drive_Path_Ok(value))
        options.drive = value;
      else
        refuse("--drive needs an absolute device path of at most " + std::to_string(kDrivePathLimit) +
               " bytes without control characters");
    } else if (quelta::Detached_Verify({}, {}, value) == quelta::Signature_Check::Wrong) {
      // Checked against no key at all, a signature of the right form is merely not ours.
      options.signature = value;
    } else {
      // Reached for --signature when the keyless check gives any answer other than Wrong.
      refuse("--signature is no signature");
    }
  }
  // The rest is joined with single blanks, so ["a b", "c"] gives "a b c". The original split is
  // lost, which is why Package_Find has to search for the path.
  for (size_t k = i; k < args.size(); ++k) options.text += (k > i ? " " : "") + args[k];
  options.text = quelta::platform::Trim(options.text);
  return options;
}

}  // namespace flashrun
