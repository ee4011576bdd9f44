/*
 * Resolves request paths to files below the data folder and builds each file's reply. Served_File
 * checks every path part, then resolves links and keeps the file only if it stays under the
 * canonical top folder. File_Reply opens the file, takes its ETag and Last-Modified date from
 * fstat and, when If-Range allows, lets Range_Parse choose whole, part or 416. The open descriptor
 * travels in a shared Open_File inside the File_Body, so the body is read from the file as opened
 * here.
 */
#include "tools/fwserver/file_reply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <memory>

#include "tools/fwserver/options.h"
#include "tools/fwserver/routes.h"
#include "tools/fwserver/text.h"

namespace fs = std::filesystem;

namespace fwserver {
namespace {

const char* kFileType = "application/octet-stream";

// True only when root's parts are a leading run of path's parts and path has at least one part
// more: root /d/fwdrv holds /d/fwdrv/a but not /d/fwdrv itself or /d/fwdrvx/a, since parts compare
// whole.
bool Inside(const fs::path& root, const fs::path& path) {
  auto r = root.begin(), p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *r != *p) return false;
  return p != path.end();
}

// The whole text must be digits: "12a", a sign, or a value past uint64_t all give false.
bool Digits(const std::string& text, uint64_t& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<fs::path> Served_File(const fs::path& root, const std::string& request_path) {
  if (request_path.empty() || request_path[0] != '/') return std::nullopt;
  fs::path relative;
  size_t start = 1;
  // A trailing slash leaves an empty last part, which is refused, so "/" and "/fwdrv/" give
  // nothing; after the last part start is size + 1 and the loop ends.
  while (start <= request_path.size()) {
    size_t end = request_path.find('/', start);
    if (end == std::string::npos) end = request_path.size();
    std::string part = request_path.substr(start, end - start);
    // The set is built with length 2 so that it holds the NUL as well as the backslash.
    if (part.empty() || part == "." || part == ".." ||
        part.find_first_of(std::string("\\\0", 2)) != std::string::npos)
      return std::nullopt;
    relative /= part;
    start = end + 1;
  }
  // Links are followed, but the file must lie inside the folder it was asked under as that
  // folder resolves: a link below fwdrv/ never reaches the store or the catalogue beside it.
  std::error_code ec;
  // The first part is the top folder; resolving it alone bounds the file by that folder's own
  // target when the folder is itself a link.
  const fs::path folder = fs::canonical(root / *relative.begin(), ec);
  if (ec) return std::nullopt;
  fs::path real = fs::canonical(root / relative, ec);
  if (ec || !Inside(folder, real) || !fs::is_regular_file(real, ec)) return std::nullopt;
  return real;
}

Range_Kind Range_Parse(const std::string& header, uint64_t size, Byte_Range& range) {
  std::string value = Trim(header);
  if (Lower(value.substr(0, 6)) != "bytes=") return Range_Kind::Whole;
  std::string ranges = Trim(value.substr(6));
  size_t dash = ranges.find('-');
  if (dash == std::string::npos || ranges.find(',') != std::string::npos) return Range_Kind::Whole;
  std::string a = Trim(ranges.substr(0, dash)), b = Trim(ranges.substr(dash + 1));
  uint64_t first = 0, last = 0;
  if (a.empty()) {  // the last b bytes
    if (!Digits(b, last)) return Range_Kind::Whole;
    if (last == 0 || size == 0) return Range_Kind::Unsatisfiable;
    // Size 1000: "bytes=-200" gives 800..999, and "bytes=-5000" gives the whole file, 0..999.
    range.first = size > last ? size - last : 0;
    range.last = size - 1;
    return Range_Kind::Part;
  }
  if (!Digits(a, first)) return Range_Kind::Whole;
  if (b.empty()) {
    last = UINT64_MAX;
  } else if (!Digits(b, last) || last < first) {
    return Range_Kind::Whole;
  }
  // Also catches any size 0 file before size - 1 would wrap: "bytes=1000-" on 1000 bytes gives
  // 416, while "bytes=900-2000" is cut to 900..999.
  if (first >= size) return Range_Kind::Unsatisfiable;
  range.first = first;
  range.last = std::min(last, size - 1);
  return Range_Kind::Part;
}

std::string File_Etag(uint64_t size, int64_t mtime_ns) {
  char buf[64];
  // Size and change time in nanoseconds, both in hex, so a change to either gives a new tag.
  std::snprintf(buf, sizeof buf, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(mtime_ns));
  return buf;
}

std::string Http_Date(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

bool If_Range_Holds(const std::string& if_range, const std::string& etag, const std::string& last_modified) {
  std::string v = Trim(if_range);
  // Compared as exact strings: a weak tag or a date written another way makes the range ignored.
  return v.empty() || v == etag || v == last_modified;
}

void File_Reply(const Options& options, Stop_Flag* stop, const fs::path& file,
                const std::string& range_header, const std::string& if_range, Http_Reply& res) {
  auto open = std::make_shared<Open_File>();
  open->fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // A file that cannot be opened or examined gets 404 with no validators set.
  if (open->fd < 0 || ::fstat(open->fd, &st) != 0) {
    res.status = 404;
    return;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const std::string etag = File_Etag(size, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);
  const std::string last_modified = Http_Date(st.st_mtim.tv_sec);
  res.Set_Header("ETag", etag);
  res.Set_Header("Last-Modified", last_modified);

  // An empty file keeps 0..0 here; its length is forced to 0 further down.
  Byte_Range range{0, size ? size - 1 : 0};
  Range_Kind kind = Range_Kind::Whole;
  // A range asked under another version of the file gets the file whole.
  if (!options.ignore_range && !range_header.empty() && If_Range_Holds(if_range, etag, last_modified))
    kind = Range_Parse(range_header, size, range);
  if (kind == Range_Kind::Unsatisfiable) {
    res.status = 416;
    res.Set_Header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  if (kind == Range_Kind::Part) {
    res.status = 206;
    res.Set_Header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                        std::to_string(range.last) + "/" + std::to_string(size));
  } else {
    res.status = 200;
  }
  res.Set_Header("Accept-Ranges", "bytes");
  res.Set_Header("Content-Type", kFileType);
  File_Body body;
  body.file = open;
  body.start = range.first;
  // Range 100..199 gives 100 bytes.
  body.length = size == 0 ? 0 : range.last - range.first + 1;
  // With no switch given, no position reaches UINT64_MAX, so the body neither drops nor stalls.
  body.drop_after = options.drop_after.value_or(UINT64_MAX);
  body.stall_after = options.stall_after.value_or(UINT64_MAX);
  body.stop = stop;
  // Without a length only the close of the connection ends the body.
  body.until_close = options.no_content_length;
  if (body.until_close) res.Set_Header("Connection", "close");
  res.file = body;
}

}  // namespace fwserver
