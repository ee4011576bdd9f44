// What a server or a caller hands the signature checks: a reply's seal header and flashrun's
// --record argument. Any text is taken or refused, never half read: the numbers of a seal
// that parses make a seal of their own, and a record that parses gives its argument back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/release_signature.h"
#include "common/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelta;
  static const Key_Pair pair = Key_Pair_Make();
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto fresh = Seal_Freshness(text)) {
    // The numbers a seal names make a seal of their own that reads back the same and holds.
    const std::string again = Signature_Text(pair.secret_key, "/t", "b", *fresh);
    const auto back = Seal_Freshness(again);
    if (!back || back->signed_at != fresh->signed_at || back->expires != fresh->expires ||
        back->version != fresh->version || again.size() > kSealTextLimit)
      std::abort();
    if (Signature_Verify(pair.public_key, "/t", "b", again) != Signature_Check::Valid) std::abort();
  }
  if (const auto record = Record_Of_Argument(text)) {
    if (Record_Argument(*record) != text) std::abort();
  }
  return 0;
}
