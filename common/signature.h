// Ed25519 signatures with libsodium: the update server's seal on its metadata replies, and the
// detached signatures of the maker's release key. A reply's seal covers the request target
// (path and query, as sent), when the reply was signed, until when it holds, the version of
// what it signs and the exact body bytes, so a reply signed for one request cannot stand in
// for another and an old one can be told from a new one. Keys and signatures travel as
// base64. Used by the server to sign and by the programs to check; no policy lives here.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelta {

// The response header that carries a reply's seal.
inline constexpr const char* kSignatureHeader = "X-Quelta-Signature";
// A seal is never longer than this; a longer header is no seal of ours.
inline constexpr size_t kSealTextLimit = 256;

using Public_Key = std::array<unsigned char, 32>;
using Secret_Key = std::array<unsigned char, 64>;

struct Key_Pair {
  Public_Key public_key;
  Secret_Key secret_key;
};
Key_Pair Key_Pair_Make();

// Base64 (standard alphabet, padded) of bytes, and back; nullopt for text that is not
// base64 of exactly the wanted length. Surrounding blanks and line ends are ignored.
std::string Base64_Text(const unsigned char* bytes, size_t size);
// True when text holds only the characters of that base64 alphabet and its padding.
bool Base64_Characters(std::string_view text);
std::optional<Public_Key> Public_Key_Parse(std::string_view text);
std::optional<Secret_Key> Secret_Key_Parse(std::string_view text);
// The readable keys among the first `held` lines of a key list (one base64 key a line).
std::vector<Public_Key> Public_Keys_Parse(std::string_view text, size_t held);

enum class Signature_Check { Valid, Missing, Malformed, Wrong };

// A signature by key over message, as base64; and whether text is one by any of keys.
std::string Detached_Sign(const Secret_Key& key, std::string_view message);
Signature_Check Detached_Verify(const std::vector<Public_Key>& keys, std::string_view message,
                                std::string_view signature_text);

// What a reply's seal says of it besides the signature: times in seconds since 1970 (UTC).
struct Freshness {
  int64_t signed_at = 0;
  int64_t expires = 0;
  uint64_t version = 0;
};

// What a seal covers: a fixed context line, the target, the freshness and the body.
std::string Signed_Message(std::string_view target, const Freshness& fresh, std::string_view body);

// The seal's header value for the reply to target: "t=<signed>; e=<expires>; v=<version>;
// s=<signature>".
std::string Signature_Text(const Secret_Key& key, std::string_view target, std::string_view body,
                           const Freshness& fresh);
// The freshness a seal claims, read without checking its signature; nullopt for a header
// that is no seal.
std::optional<Freshness> Seal_Freshness(std::string_view header_value);

// Valid when the header value is a seal by key over target, its freshness and body.
Signature_Check Signature_Verify(const Public_Key& key, std::string_view target, std::string_view body,
                                 std::string_view header_value);

}  // namespace quelta
