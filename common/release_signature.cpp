/*
 * Builds the exact texts that release signatures cover, signs and verifies them through the
 * detached signature helpers, and carries a firmware record on a command line as the base64 of its
 * message. Record_Message and Release_Message are the only source of signed bytes: signing,
 * verifying and the argument form all call them. Record_Of_Argument parses a message back into
 * fields and accepts it only when rebuilding the record gives the very same bytes.
 */
#include "common/release_signature.h"

#include <sodium.h>

#include <algorithm>

namespace quelta {
namespace {

// Each message starts with its own context line, so a record's signed text can never equal a
// release's.
constexpr std::string_view kRecordContext = "quelta-firmware-record-1\n";
constexpr std::string_view kReleaseContext = "quelta-program-release-1\n";

bool Has_Control(std::string_view text) {
  // Bytes are read as unsigned, so UTF-8 bytes of 0x80 and above pass; newline is below 0x20,
  // which keeps every value on its own line.
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::string Lower(std::string text) {
  // ASCII-only lower case, the same under any locale.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

std::optional<std::string> Record_Message(const Firmware_Record& record) {
  if (record.filesize.empty() || record.sha256.empty()) return std::nullopt;
  std::string message(kRecordContext);
  for (const Record_Field& field : kRecordFields) {
    const std::string& value = record.*field.member;
    if (Has_Control(value)) return std::nullopt;
    message.append(field.name)
        .append("=")
        .append(field.member == &Firmware_Record::sha256 ? Lower(value) : value);
    message += '\n';
  }
  return message;
}

std::string Record_Sign(const Secret_Key& key, const Firmware_Record& record) {
  const auto message = Record_Message(record);
  // A record that cannot be signed gives an empty signature.
  return message ? Detached_Sign(key, *message) : std::string();
}

Signature_Check Record_Verify(const std::vector<Public_Key>& keys, const Firmware_Record& record,
                              std::string_view signature) {
  const auto message = Record_Message(record);
  // A record with no message is reported as Malformed before any key is tried.
  if (!message) return Signature_Check::Malformed;
  return Detached_Verify(keys, *message, signature);
}

std::string Record_Argument(const Firmware_Record& record) {
  const auto message = Record_Message(record);
  if (!message) return {};
  return Base64_Text(reinterpret_cast<const unsigned char*>(message->data()), message->size());
}

std::optional<Firmware_Record> Record_Of_Argument(std::string_view argument) {
  // No record of ours comes near this: eleven fields of at most 255 bytes each.
  if (argument.empty() || argument.size() > 8192 || !Base64_Characters(argument)) return std::nullopt;
  std::string message(argument.size(), '\0');
  size_t length = 0;
  const char* end = nullptr;
  // sodium_init must succeed before any libsodium call. Decoded bytes are never more than the
  // argument, so its size is enough room. end must reach the argument's end, so trailing
  // characters that are not decoded reject it.
  if (sodium_init() < 0 ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(message.data()), message.size(), argument.data(),
                        argument.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != argument.data() + argument.size())
    return std::nullopt;
  message.resize(length);
  std::string_view rest(message);
  if (rest.substr(0, kRecordContext.size()) != kRecordContext) return std::nullopt;
  rest.remove_prefix(kRecordContext.size());
  Firmware_Record record;
  for (const Record_Field& field : kRecordFields) {
    // Each field must be one "name=value" line, in kRecordFields order; a missing newline or a
    // different name rejects the whole argument.
    const size_t line_end = rest.find('\n');
    if (line_end == std::string_view::npos) return std::nullopt;
    std::string_view line = rest.substr(0, line_end);
    const std::string name = std::string(field.name) + "=";
    if (line.substr(0, name.size()) != name) return std::nullopt;
    record.*field.member = std::string(line.substr(name.size()));
    rest.remove_prefix(line_end + 1);
  }
  // Read back, the record must give the very same message.
  if (!rest.empty() || Record_Message(record) != message) return std::nullopt;
  return record;
}

std::optional<std::string> Release_Message(const Program_Release& release) {
  if (Has_Control(release.version)) return std::nullopt;
  // Pointers are sorted, so the caller's file order is left as it was.
  std::vector<const Release_File*> files;
  for (const Release_File& file : release.files) {
    if (Has_Control(file.key) || Has_Control(file.target) || Has_Control(file.sha256)) return std::nullopt;
    files.push_back(&file);
  }
  // Sorting by key makes the message the same whatever order the release lists its files in.
  std::sort(files.begin(), files.end(),
            [](const Release_File* a, const Release_File* b) { return a->key < b->key; });
  std::string message(kReleaseContext);
  message += "version=" + release.version + "\n";
  // Four lines per file, with the size as decimal text.
  for (const Release_File* file : files)
    message += "file=" + file->key + "\ntarget=" + file->target + "\nsize=" + std::to_string(file->size) +
               "\nsha256=" + Lower(file->sha256) + "\n";
  return message;
}

std::string Release_Sign(const Secret_Key& key, const Program_Release& release) {
  const auto message = Release_Message(release);
  return message ? Detached_Sign(key, *message) : std::string();
}

Signature_Check Release_Verify(const std::vector<Public_Key>& keys, const Program_Release& release,
                               std::string_view signature) {
  const auto message = Release_Message(release);
  if (!message) return Signature_Check::Malformed;
  return Detached_Verify(keys, *message, signature);
}

}  // namespace quelta
