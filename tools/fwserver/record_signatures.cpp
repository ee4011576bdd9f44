/*
 * Turns catalogue records into the field set the agent reads, checks that each signed value fits
 * what the agent reads and reaches it unchanged through the reply page, and names each record by
 * the SHA-256 of its signed message. Record_Signatures_Parse reads catalog.sig into a
 * digest-to-signature map, and Record_Signatures_Text writes the same format. Signatures_Attach
 * ties these together: it converts and digests each record, looks the digest up in the map, and
 * appends the signature to the reply line with the same index, so catalog.records and
 * catalog.lines must stay aligned.
 */
#include "tools/fwserver/record_signatures.h"

#include <algorithm>
#include <sstream>

#include "tools/fwserver/sha256.h"
#include "tools/fwserver/text.h"

namespace fwserver {
namespace {

using quelta::Firmware_Record;

// The reply line drops control characters, and the page's text turns a no-break space into
// a blank and a line or paragraph separator into a line break: a value holding one reaches
// the agent changed.
bool Changed_On_The_Page(const std::string& text) {
  // The test is on unsigned bytes, so UTF-8 bytes at 0x80 and above pass here and only the three
  // sequences below catch non-ASCII characters.
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
    return true;
  // These are the UTF-8 forms of U+00A0, U+2028 and U+2029.
  for (const char* changed : {"\xC2\xA0", "\xE2\x80\xA8", "\xE2\x80\xA9"})
    if (text.find(changed) != std::string::npos) return true;
  return false;
}

// A key as the agent finds it on the page: without the control characters the line drops.
std::string Key_On_The_Page(std::string key) {
  // Control bytes are erased before lower-casing, so a key like "SHA\x01" "256" still matches
  // sha256, just as the agent would read it.
  std::erase_if(key, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  return Lower(key);
}

// Only lower-case hex is accepted, so a catalog.sig line with an upper-case digest is refused.
bool Is_Digest(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The same bound as a record value applies, and an empty signature is refused.
bool Is_Base64(const std::string& text) {
  return !text.empty() && text.size() <= kRecordValueLimit &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '/' || c == '=';
         });
}

}  // namespace

std::optional<Firmware_Record> Firmware_Record_Of(const Catalog_Record& record, std::string& why) {
  Firmware_Record out;
  out.model = record.model;
  // Assignment overwrites, so a repeated key keeps its last value, and keys not in kRecordFields
  // are ignored.
  for (const auto& [key, value] : record.fields) {
    const std::string name = Key_On_The_Page(key);
    for (const quelta::Record_Field& field : quelta::kRecordFields)
      if (name == field.name) out.*field.member = value;
  }
  // Every known field is checked, including ones the line lacks, which stay empty and pass.
  for (const quelta::Record_Field& field : quelta::kRecordFields) {
    const std::string& value = out.*field.member;
    if (value.size() > kRecordValueLimit) {
      why = std::string(field.name) + " is longer than " + std::to_string(kRecordValueLimit) + " bytes";
      return std::nullopt;
    }
    if (Changed_On_The_Page(value)) {
      why = std::string(field.name) + " holds a control character, a no-break space or a line separator";
      return std::nullopt;
    }
  }
  // filesize is tested first, so a record lacking both reports "no filesize".
  if (out.filesize.empty() || out.sha256.empty()) {
    why = out.filesize.empty() ? "no filesize" : "no sha256";
    return std::nullopt;
  }
  return out;
}

std::string Record_Digest(const Firmware_Record& record) {
  const auto message = quelta::Record_Message(record);
  // An empty digest never matches a parsed entry, because Is_Digest requires 64 characters.
  return message ? Sha256_Hex(*message) : std::string();
}

bool Record_Signatures_Parse(const std::string& text, Record_Signatures& signatures, std::string& why) {
  Record_Signatures read;
  std::istringstream in(text);
  std::string line;
  // Blank and remark lines are counted too, so the line number in why matches the file.
  for (size_t number = 1; std::getline(in, line); ++number) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    const size_t eq = line.find('=');
    // The split is at the first '=', so Base64 padding stays in the signature: "<digest>=QUJD=="
    // gives "QUJD==".
    if (eq == std::string::npos || !Is_Digest(line.substr(0, eq)) || !Is_Base64(line.substr(eq + 1))) {
      why = "line " + std::to_string(number) + ": neither a remark nor <SHA-256>=<signature>";
      return false;
    }
    // A repeated digest keeps the signature from its later line.
    read[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // The caller's map is replaced only after every line parsed, and is left untouched on failure.
  signatures = std::move(read);
  return true;
}

std::string Record_Signatures_Text(const std::vector<std::pair<std::string, std::string>>& signed_records) {
  std::string text =
      "; Release signatures of the catalogue's records, made by fwserver sign-release:\n"
      "; SHA-256 of the signed record = signature\n";
  for (const auto& [digest, signature] : signed_records) text += digest + "=" + signature + "\n";
  return text;
}

size_t Signatures_Attach(Catalog& catalog, const Record_Signatures& signatures) {
  size_t attached = 0;
  for (size_t i = 0; i < catalog.records.size(); ++i) {
    std::string why;
    // Records that cannot be signed are skipped, and their why is dropped.
    const auto record = Firmware_Record_Of(catalog.records[i], why);
    if (!record) continue;
    const auto found = signatures.find(Record_Digest(*record));
    if (found == signatures.end()) continue;
    // Index i addresses the reply line built for records[i].
    catalog.lines[i] += kFieldSeparator + std::string(quelta::kRecordSignatureKey) + "=" + found->second;
    ++attached;
  }
  return attached;
}

}  // namespace fwserver
