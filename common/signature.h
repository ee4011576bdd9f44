// Ed25519 signatures over the update server's metadata replies, with libsodium. A signature
// covers the request target (path and query, as sent) and the exact body bytes, so a reply
// signed for one request cannot stand in for another. Keys and signatures travel as base64.
// Used by the server to sign and by the programs to check; no policy lives here.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quelta {

// The response header that carries a reply's signature.
inline constexpr const char* kSignatureHeader = "X-Quelta-Signature";

using Public_Key = std::array<unsigned char, 32>;
using Secret_Key = std::array<unsigned char, 64>;

// What a signature covers: a fixed context line, the target and the body.
std::string Signed_Message(std::string_view target, std::string_view body);

struct Key_Pair {
  Public_Key public_key;
  Secret_Key secret_key;
};
Key_Pair Key_Pair_Make();

// Base64 (standard alphabet, padded) of bytes, and back; nullopt for text that is not
// base64 of exactly the wanted length. Surrounding blanks and line ends are ignored.
std::string Base64_Text(const unsigned char* bytes, size_t size);
std::optional<Public_Key> Public_Key_Parse(std::string_view text);
std::optional<Secret_Key> Secret_Key_Parse(std::string_view text);

// The signature's header value for the reply to target.
std::string Signature_Text(const Secret_Key& key, std::string_view target, std::string_view body);

enum class Signature_Check { Valid, Missing, Malformed, Wrong };
// Valid when the header value is a signature by key over target and body.
Signature_Check Signature_Verify(const Public_Key& key, std::string_view target, std::string_view body,
                                 std::string_view header_value);

}  // namespace quelta
