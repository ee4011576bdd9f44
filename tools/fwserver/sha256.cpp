/*
 * Computes SHA-256 with libsodium and writes it as lower-case hex, once for bytes already in
 * memory and once for a file streamed through an incremental hash state; both go through one hex
 * helper, so the two kinds of digest compare as plain strings.
 */
#include "tools/fwserver/sha256.h"

#include <sodium.h>

#include <fstream>

namespace fwserver {
namespace {

// Each byte becomes two characters, high nibble first: 0xA5 gives "a5", so a 32-byte digest yields
// 64 characters.
std::string Hex(const unsigned char* bytes, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) text += {kHex[bytes[i] >> 4], kHex[bytes[i] & 15]};
  return text;
}

}  // namespace

std::string Sha256_Hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return Hex(digest, sizeof digest);
}

std::optional<File_Digest> File_Sha256(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  File_Digest result;
  char piece[64 * 1024];
  // A package may be large: it is read a piece at a time, never held whole.
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    // The last, short piece still gets here: read fails on it, but gcount still holds its byte
    // count.
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(piece),
                              static_cast<unsigned long long>(in.gcount()));
    result.size += static_cast<uint64_t>(in.gcount());
  }
  // A short final read only sets eof and fail; badbit alone means reading itself broke.
  if (in.bad()) return std::nullopt;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  result.sha256 = Hex(digest, sizeof digest);
  return result;
}

}  // namespace fwserver
