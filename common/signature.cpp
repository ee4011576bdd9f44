/*
 * Signs and checks Ed25519 seals with libsodium, and moves keys and signatures as strictly checked
 * base64. Signature_Text builds the signed bytes with Signed_Message from the context line,
 * target, freshness numbers and body, signs them detached, and writes "t=; e=; v=; s=".
 * Signature_Verify goes the other way: Seal_Parse reads the numbers and signature text back,
 * Signed_Message rebuilds the same bytes, and Detached_Verify tries the key. Each function that
 * calls libsodium calls Sodium_Ready first.
 */
#include "common/signature.h"

#include <sodium.h>

#include <charconv>
#include <cstdlib>

namespace quelta {
namespace {

// First line of every message Signed_Message builds; changing it makes every existing seal fail to
// verify.
constexpr std::string_view kContext = "quelta-signed-reply-2\n";

void Sodium_Ready() {
  // sodium_init may run any number of times; it fails only when no randomness is available.
  if (sodium_init() < 0) std::abort();
}

// Strips spaces, tabs, CR and LF at both ends, so " ab\r\n" gives "ab"; an empty or all-blank text
// gives an empty view.
std::string_view Trimmed(std::string_view text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Exactly n bytes decoded from base64 text, or nothing.
template <size_t N>
std::optional<std::array<unsigned char, N>> Decode(std::string_view text) {
  // Trimming first lets a key line end in CR LF.
  text = Trimmed(text);
  // Base64 of N bytes is never longer than this; longer text is no key of ours.
  if (text.size() > (N + 2) / 3 * 4 || !Base64_Characters(text)) return std::nullopt;
  Sodium_Ready();
  std::array<unsigned char, N> out{};
  size_t length = 0;
  const char* end = nullptr;
  // The length limit is the padded length: 32 bytes give 44 characters, 64 give 88. A decode must
  // also fill exactly N bytes and use up all the text: shorter input fails on length, and text the
  // decoder stops early on fails on end.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != N || end != text.data() + text.size())
    return std::nullopt;
  return out;
}

template <typename Number>
bool Number_Of(std::string_view text, Number& out) {
  // Empty text and text over 20 characters are refused before parsing. from_chars then refuses
  // out-of-range values and a minus sign for the unsigned version. The end check refuses any tail,
  // so "12x" fails.
  if (text.empty() || text.size() > 20) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The signature view points into the text given to Seal_Parse and is valid only while that text
// lives.
struct Seal {
  Freshness fresh;
  std::string_view signature;
};

// "t=<n>; e=<n>; v=<n>; s=<base64>", those four in that order, nothing else.
std::optional<Seal> Seal_Parse(std::string_view text) {
  text = Trimmed(text);
  // The limit applies after trimming, so blanks around the seal do not count toward it.
  if (text.size() > kSealTextLimit) return std::nullopt;
  Seal seal;
  const char* names[] = {"t=", "e=", "v=", "s="};
  for (int i = 0; i < 4; ++i) {
    // The first three items end at the next ';', and the fourth takes all that remains. Any
    // further ';' therefore lands in the signature text, where Decode refuses it. Example: "t=10;
    // e=20; v=3; s=QUJD" gives 10, 20, 3 and "QUJD".
    const size_t end = i < 3 ? text.find(';') : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view item = Trimmed(text.substr(0, end));
    text = i < 3 ? text.substr(end + 1) : std::string_view();
    // Names must be lowercase and in this order; a seal starting with "e=" is refused.
    if (item.substr(0, 2) != names[i]) return std::nullopt;
    item.remove_prefix(2);
    // Here the signature is only checked to be non-empty; Detached_Verify decodes it later.
    const bool ok = i == 0   ? Number_Of(item, seal.fresh.signed_at)
                    : i == 1 ? Number_Of(item, seal.fresh.expires)
                    : i == 2 ? Number_Of(item, seal.fresh.version)
                             : !item.empty();
    if (!ok) return std::nullopt;
    if (i == 3) seal.signature = item;
  }
  return seal;
}

}  // namespace

// Example: target "/a?b", times 10 and 20, version 3 and body "x" give
// "quelta-signed-reply-2\n/a?b\nsigned=10\nexpires=20\nversion=3\nx".
std::string Signed_Message(std::string_view target, const Freshness& fresh, std::string_view body) {
  const std::string stamp = "signed=" + std::to_string(fresh.signed_at) +
                            "\nexpires=" + std::to_string(fresh.expires) +
                            "\nversion=" + std::to_string(fresh.version) + "\n";
  std::string message;
  message.reserve(kContext.size() + target.size() + 1 + stamp.size() + body.size());
  message.append(kContext).append(target).append("\n").append(stamp).append(body);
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
  // ENCODED_LEN counts the terminating zero, so 64 bytes take 88 characters plus one.
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

bool Base64_Characters(std::string_view text) {
  // libsodium's decoder reads some bytes outside the alphabet as letters of it.
  for (char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
          c == '/' || c == '='))
      return false;
  return true;
}

std::optional<Public_Key> Public_Key_Parse(std::string_view text) { return Decode<32>(text); }
std::optional<Secret_Key> Secret_Key_Parse(std::string_view text) { return Decode<64>(text); }

std::vector<Public_Key> Public_Keys_Parse(std::string_view text, size_t held) {
  std::vector<Public_Key> keys;
  // Unreadable lines are skipped but still count toward held. With held 2, a bad first line and a
  // good second give one key, and a third line is never read. A last line without '\n' is read
  // too.
  for (size_t line = 0; line < held && !text.empty(); ++line) {
    const size_t end = text.find('\n');
    if (auto key = Public_Key_Parse(text.substr(0, end))) keys.push_back(*key);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return keys;
}

std::string Detached_Sign(const Secret_Key& key, std::string_view message) {
  Sodium_Ready();
  std::array<unsigned char, crypto_sign_ed25519_BYTES> signature{};
  crypto_sign_ed25519_detached(signature.data(), nullptr,
                               reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                               key.data());
  return Base64_Text(signature.data(), signature.size());
}

Signature_Check Detached_Verify(const std::vector<Public_Key>& keys, std::string_view message,
                                std::string_view signature_text) {
  // Blank text is Missing before any decoding, so it never counts as Malformed.
  if (Trimmed(signature_text).empty()) return Signature_Check::Missing;
  auto signature = Decode<crypto_sign_ed25519_BYTES>(signature_text);
  if (!signature) return Signature_Check::Malformed;
  // Keys are tried in order and the first that verifies ends the search; an empty key list gives
  // Wrong.
  for (const Public_Key& key : keys)
    if (crypto_sign_ed25519_verify_detached(signature->data(),
                                            reinterpret_cast<const unsigned char*>(message.data()),
                                            message.size(), key.data()) == 0)
      return Signature_Check::Valid;
  return Signature_Check::Wrong;
}

// The freshness goes both in clear in the header and inside the signed bytes, so a verifier can
// rebuild the message from the header alone.
std::string Signature_Text(const Secret_Key& key, std::string_view target, std::string_view body,
                           const Freshness& fresh) {
  return "t=" + std::to_string(fresh.signed_at) + "; e=" + std::to_string(fresh.expires) +
         "; v=" + std::to_string(fresh.version) +
         "; s=" + Detached_Sign(key, Signed_Message(target, fresh, body));
}

std::optional<Freshness> Seal_Freshness(std::string_view header_value) {
  auto seal = Seal_Parse(header_value);
  if (!seal) return std::nullopt;
  return seal->fresh;
}

Signature_Check Signature_Verify(const Public_Key& key, std::string_view target, std::string_view body,
                                 std::string_view header_value) {
  // A blank header is Missing and other text that is no seal is Malformed. A seal with a bad
  // signature, or one by another key, gets its verdict from Detached_Verify.
  if (Trimmed(header_value).empty()) return Signature_Check::Missing;
  auto seal = Seal_Parse(header_value);
  if (!seal) return Signature_Check::Malformed;
  return Detached_Verify({key}, Signed_Message(target, seal->fresh, body), seal->signature);
}

}  // namespace quelta
