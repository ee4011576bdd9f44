// Static files below the data folder: safe path resolution, byte ranges, streamed bodies.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace httplib {
struct Response;
}

namespace fwserver {

struct Options;

// The file that a decoded request path names below root (canonical), or nothing when the
// path is not a plain relative path ("..", ".", empty parts, backslashes, NUL) or leads,
// through symbolic links too, to anything but a regular file inside root.
std::optional<std::filesystem::path> Served_File(const std::filesystem::path& root,
                                                 const std::string& request_path);

struct Byte_Range {
  uint64_t first = 0;
  uint64_t last = 0;  // inclusive
};

enum class Range_Kind { Whole, Part, Unsatisfiable };

// Reads a Range header value for a body of size bytes. One range of the forms "bytes=N-",
// "bytes=N-M" and "bytes=-S" gives Part; a start at or past the end gives Unsatisfiable;
// no header, several ranges or anything unreadable give Whole.
Range_Kind Range_Parse(const std::string& header, uint64_t size, Byte_Range& range);

// Answers with the file (200, 206 or 416), obeying the fault switches of options.
void File_Reply(const Options& options, const std::filesystem::path& file,
                const std::string& range_header, httplib::Response& res);

}  // namespace fwserver
