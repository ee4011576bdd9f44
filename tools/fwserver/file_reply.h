// Static files below the data folder: safe path resolution, byte ranges, streamed bodies.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tools/fwserver/http_server.h"

namespace fwserver {

struct Options;
class Stop_Flag;

// The file that a decoded request path names below root (canonical), or nothing when the
// path is not a plain relative path ("..", ".", empty parts, backslashes, NUL) or leads,
// through symbolic links too, to anything but a regular file inside the resolved top folder
// it names ("/fwdrv/a/b" must stay inside root/fwdrv).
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

// The file's validators: a strong ETag from its size and time of change, and that time
// as an HTTP date.
std::string File_Etag(uint64_t size, int64_t mtime_ns);
std::string Http_Date(int64_t seconds);

// Whether a range may be served under an If-Range value: only when it is empty or names
// the file's current ETag or Last-Modified date exactly.
bool If_Range_Holds(const std::string& if_range, const std::string& etag, const std::string& last_modified);

// Answers with the file (200, 206 or 416), obeying the fault switches of options. A
// stalled reply waits on stop.
void File_Reply(const Options& options, Stop_Flag* stop, const std::filesystem::path& file,
                const std::string& range_header, const std::string& if_range, Http_Reply& res);

}  // namespace fwserver
