#include "common/signature.h"

#include <sodium.h>

#include <cstdlib>
#include <vector>

namespace quelta {
namespace {

constexpr std::string_view kContext = "quelta-signed-reply-1\n";

void Sodium_Ready() {
  // sodium_init may run any number of times; it fails only when no randomness is available.
  if (sodium_init() < 0) std::abort();
}

std::string_view Trimmed(std::string_view text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Exactly n bytes decoded from base64 text, or nothing.
template <size_t N>
std::optional<std::array<unsigned char, N>> Decode(std::string_view text) {
  text = Trimmed(text);
  // Base64 of N bytes is never longer than this; longer text is no key of ours.
  if (text.size() > (N + 2) / 3 * 4) return std::nullopt;
  Sodium_Ready();
  std::array<unsigned char, N> out{};
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != N || end != text.data() + text.size())
    return std::nullopt;
  return out;
}

}  // namespace

std::string Signed_Message(std::string_view target, std::string_view body) {
  std::string message;
  message.reserve(kContext.size() + target.size() + 1 + body.size());
  message.append(kContext).append(target).append("\n").append(body);
  return message;
}

Key_Pair Key_Pair_Make() {
  Sodium_Ready();
  Key_Pair pair;
  crypto_sign_ed25519_keypair(pair.public_key.data(), pair.secret_key.data());
  return pair;
}

std::string Base64_Text(const unsigned char* bytes, size_t size) {
  Sodium_Ready();
  std::vector<char> text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  return text.data();
}

std::optional<Public_Key> Public_Key_Parse(std::string_view text) { return Decode<32>(text); }
std::optional<Secret_Key> Secret_Key_Parse(std::string_view text) { return Decode<64>(text); }

std::string Signature_Text(const Secret_Key& key, std::string_view target, std::string_view body) {
  Sodium_Ready();
  const std::string message = Signed_Message(target, body);
  std::array<unsigned char, crypto_sign_ed25519_BYTES> signature{};
  crypto_sign_ed25519_detached(signature.data(), nullptr,
                               reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                               key.data());
  return Base64_Text(signature.data(), signature.size());
}

Signature_Check Signature_Verify(const Public_Key& key, std::string_view target, std::string_view body,
                                 std::string_view header_value) {
  if (Trimmed(header_value).empty()) return Signature_Check::Missing;
  auto signature = Decode<crypto_sign_ed25519_BYTES>(header_value);
  if (!signature) return Signature_Check::Malformed;
  const std::string message = Signed_Message(target, body);
  return crypto_sign_ed25519_verify_detached(signature->data(),
                                             reinterpret_cast<const unsigned char*>(message.data()),
                                             message.size(), key.data()) == 0
             ? Signature_Check::Valid
             : Signature_Check::Wrong;
}

}  // namespace quelta
