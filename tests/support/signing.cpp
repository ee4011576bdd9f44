/*
 * Puts test keys where the programs look for them. Public_Key_Text makes one base64 line per key,
 * and both key-list writers concatenate these lines into the sandbox's install folder. A secret
 * key goes into an owner-only file, and Section_Sign stores a release signature in a catalogue
 * section.
 */
#include "tests/support/signing.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <ctime>
#include <filesystem>

#include "common/settings.h"
#include "common/signed_reply.h"
#include "discovery/firmware_record.h"
#include "tests/support/sandbox.h"

namespace quelta::test {

std::string Public_Key_Text(const Key_Pair& pair) {
  // The trailing newline lets the key lists be plain concatenations of these lines.
  return Base64_Text(pair.public_key.data(), pair.public_key.size()) + "\n";
}

Freshness Fresh_Now(uint64_t version) {
  // Valid from now for 7 * 86400 = 604800 seconds, one week.
  const int64_t now = std::time(nullptr);
  return {now, now + 7 * 86400, version};
}

void Release_Keys_Write(const Sandbox& box, const std::vector<Key_Pair>& pairs) {
  std::string text;
  for (const Key_Pair& pair : pairs) text += Public_Key_Text(pair);
  box.Write("install/" + std::string(kReleaseKeysName), text);
}

std::string Sha256_Hex(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

void Section_Sign(const Program_Context& ctx, const std::string& section, const Key_Pair& pair) {
  // An empty signature fails the test before the catalogue is touched. ASSERT_ only returns from
  // this void function, so the caller goes on unless it checks for fatal failures.
  const std::string signature = Record_Sign(pair.secret_key, Section_Record(ctx, section));
  ASSERT_FALSE(signature.empty()) << section << " lacks its size or SHA-256";
  ASSERT_TRUE(Catalog_Write(ctx, section, kRecordSignatureKey, signature).ok);
}

void Trusted_Keys_Write(const Sandbox& box, const std::vector<Key_Pair>& pairs) {
  std::string text;
  for (const Key_Pair& pair : pairs) text += Public_Key_Text(pair);
  box.Write("install/" + std::string(kTrustedKeysName), text);
}

std::string Sign_Key_Write(const Sandbox& box, const Key_Pair& pair, const std::string& name) {
  // The file is written with the default mode and only then narrowed to owner read and write
  // (0600).
  const std::string path =
      box.Write("keys/" + name, Base64_Text(pair.secret_key.data(), pair.secret_key.size()) + "\n");
  std::filesystem::permissions(path,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return path;
}

}  // namespace quelta::test
