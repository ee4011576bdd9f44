// SHA-256 in lower-case hex, of bytes and of a file read in pieces: the digests the
// catalogue and filedate.ini name, the ETags of metadata replies.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fwserver {

std::string Sha256_Hex(std::string_view bytes);

// The file's digest and size; nullopt when it cannot be read whole.
struct File_Digest {
  std::string sha256;
  uint64_t size = 0;
};
std::optional<File_Digest> File_Sha256(const std::filesystem::path& file);

}  // namespace fwserver
