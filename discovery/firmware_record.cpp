/*
 * Reads a model's catalogue section back into the record fields that the release signature covers,
 * and checks that signature against the installed release keys. Section_Record and
 * Section_Record_Signature feed Record_Verify, and Record_Trust_Of turns its outcome into a yes or
 * no with the reason in words.
 */
#include "discovery/firmware_record.h"

#include "common/settings.h"
#include "common/signed_reply.h"

namespace quelta {

Firmware_Record Section_Record(const Program_Context& ctx, const std::string& section) {
  auto read = [&](const char* key) { return Catalog_Read(ctx, section, key); };
  // Braced initialisation is positional, so the order of these reads has to follow the members of
  // Firmware_Record, model first and reboot last.
  return {read(catalog::model),    read(catalog::ver),      read(catalog::verfield), read(catalog::folder),
          read(catalog::filename), read(catalog::filesize), read(catalog::sha256),   read(catalog::filepar),
          read(catalog::date),     read(catalog::time),     read(catalog::reboot)};
}

std::string Section_Record_Signature(const Program_Context& ctx, const std::string& section) {
  return Catalog_Read(ctx, section, kRecordSignatureKey);
}

Record_Trust Record_Trust_Of(const Program_Context& ctx, const std::string& section) {
  const std::vector<Public_Key> keys = Release_Keys(ctx);
  // When no key can be used, the reason tells a keys file that is present but unreadable apart
  // from no keys at all.
  if (keys.empty())
    return {false, Release_Keys_Installed(ctx) ? std::string(kReleaseKeysName) + " holds no readable key"
                                               : "no release key installed"};
  switch (Record_Verify(keys, Section_Record(ctx, section), Section_Record_Signature(ctx, section))) {
    case Signature_Check::Valid: return {true, {}};
    case Signature_Check::Missing: return {false, "record not signed by the release key"};
    case Signature_Check::Malformed:
      return {false, "record without its size or SHA-256, or its signature unreadable"};
    case Signature_Check::Wrong: return {false, "record signature not from an installed release key"};
  }
  // Reached only for a value outside the four cases; it gives an untrusted result with an empty
  // reason.
  return {};
}

}  // namespace quelta
