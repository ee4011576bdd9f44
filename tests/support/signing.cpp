#include "tests/support/signing.h"

#include <ctime>
#include <filesystem>

#include "common/signed_reply.h"
#include "tests/support/sandbox.h"

namespace quelta::test {

std::string Public_Key_Text(const Key_Pair& pair) {
  return Base64_Text(pair.public_key.data(), pair.public_key.size()) + "\n";
}

Freshness Fresh_Now(uint64_t version) {
  const int64_t now = std::time(nullptr);
  return {now, now + 7 * 86400, version};
}

void Trusted_Keys_Write(const Sandbox& box, const std::vector<Key_Pair>& pairs) {
  std::string text;
  for (const Key_Pair& pair : pairs) text += Public_Key_Text(pair);
  box.Write("install/" + std::string(kTrustedKeysName), text);
}

std::string Sign_Key_Write(const Sandbox& box, const Key_Pair& pair, const std::string& name) {
  const std::string path =
      box.Write("keys/" + name, Base64_Text(pair.secret_key.data(), pair.secret_key.size()) + "\n");
  std::filesystem::permissions(path,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return path;
}

}  // namespace quelta::test
