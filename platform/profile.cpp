/*
 * Reads and rewrites INI text by splitting it into lines, scanning for the first header that
 * matches the section, and editing or inserting one key line before joining the lines back with
 * the text's own line end. The file-level calls read the whole file and run these text routines.
 * Writes hold an flock on the containing folder while a temporary file is written, synced and
 * renamed over the target. Profile_Set and File_Write_Atomic take that same folder lock, so among
 * processes that use it one read-modify-write finishes before the next read starts. Failures come
 * back as File_Result carrying the system's errno text.
 */
#include "platform/profile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"

namespace fs = std::filesystem;

namespace quelta::platform {
namespace {

// Lines without their ends. eol is the end used when joining, and ends_with_eol records whether
// the last line had one, so a rewrite keeps whether the file ends in a line end.
struct Parsed {
  std::vector<std::string> lines;
  std::string eol = "\n";
  bool ends_with_eol = true;
};

Parsed Split(const std::string& content) {
  Parsed p;
  // One CRLF anywhere makes every line end CRLF on rejoin. A stray '\r' is stripped from each line
  // either way.
  if (content.find("\r\n") != std::string::npos) p.eol = "\r\n";
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    std::string line = content.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    p.lines.push_back(line);
    // No newline after the last piece means the text ended without one. A text ending in '\n'
    // instead stops the loop at pos == size, so "a\nb\n" gives lines {a, b} with no empty trailing
    // line.
    if (nl == std::string::npos) {
      p.ends_with_eol = false;
      break;
    }
    pos = nl + 1;
  }
  return p;
}

std::string Join(const Parsed& p) {
  std::string out;
  for (size_t i = 0; i < p.lines.size(); ++i) {
    out += p.lines[i];
    // Every line but the last gets eol, and the last gets one only when the text had it; lines {a,
    // b} with ends_with_eol false give "a\nb".
    if (i + 1 < p.lines.size() || p.ends_with_eol) out += p.eol;
  }
  return out;
}

// Section name of a header line, or nullopt for any other line.
std::optional<std::string> Header_Name(const std::string& line) {
  // A leading '[' after trimming makes a header even if text follows ']': "  [ Main ] x" gives
  // "Main". A lone "[" is not a header, and "[]" gives an empty name.
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

bool Is_Comment(const std::string& line) {
  std::string t = Trim(line);
  // Only ';' starts a comment; a '#' line holding '=' is read as a key.
  return !t.empty() && t.front() == ';';
}

// Key of a key line, or nullopt.
std::optional<std::string> Key_Name(const std::string& line) {
  // The key is the trimmed text before the first '=', so "a=b=c" has key "a"; a line without '='
  // is no key.
  if (Is_Comment(line)) return std::nullopt;
  size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return Trim(line.substr(0, eq));
}

std::string Value_Of(const std::string& line) {
  // Only called for lines Key_Name accepted, so find('=') always finds one here. A NUL byte ends
  // the value; " b=c " after "a=" gives "b=c".
  std::string v = line.substr(line.find('=') + 1);
  size_t nul = v.find('\0');
  if (nul != std::string::npos) v.resize(nul);
  return Trim(v);
}

// Runs fn while holding the advisory lock of the file's folder.
template <typename Fn>
File_Result With_Folder_Lock(const std::string& file, Fn fn) {
  // The lock sits on the folder rather than the file, because the file is replaced by rename and a
  // lock held on it would stay on the old inode.
  fs::path dir = fs::path(file).parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  // Errors are ignored here; a folder that still cannot be opened fails at the open below.
  fs::create_directories(dir, ec);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return File_Result::Failed("cannot open the folder of", file, errno);
  // Retries only when a signal interrupts the wait; the lock is then held for the whole run of fn.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      const int error = errno;
      ::close(fd);
      return File_Result::Failed("cannot lock the folder of", file, error);
    }
  }
  // fn's result is returned as is; unlock and close happen whatever it reports.
  File_Result result = fn();
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return result;
}

File_Result Write_Replace(const std::string& path, const std::string& contents) {
  fs::path target(path);
  // The temporary sits in the target's folder so the rename stays on one file system: "/a/b.ini"
  // gives "/a/.b.ini.XXXXXX", whose six X's mkstemp fills.
  std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return File_Result::Failed("cannot write", path, errno);
  struct stat st {};
  // An existing file's permission bits carry over; a new file gets 0644 rather than mkstemp's
  // owner-only mode.
  mode_t mode = (::stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
  ::fchmod(fd, mode);
  const char* data = contents.data();
  size_t left = contents.size();
  int error = 0;
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  // Data reaches the disk before the rename, so the target is either the old file or the whole new
  // one. The first error found is the one reported.
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(name.data(), path.c_str()) != 0) error = errno;
  if (!error) return File_Result::Done();
  ::unlink(name.data());
  return File_Result::Failed("cannot write", path, error);
}

// Names that would let a value break into other lines or sections.
bool Unsafe_Name(const std::string& s) { return s.find_first_of("\r\n\0", 0, 3) != std::string::npos; }

}  // namespace

std::string File_Read_All(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::optional<std::string> Profile_Text_Get(const std::string& content, const std::string& section,
                                            const std::string& key, size_t max_bytes) {
  // Empty text has no keys. The first matching key in the first matching section wins, with names
  // compared by Same_Text.
  if (content.empty()) return std::nullopt;
  Parsed p = Split(content);
  bool in_section = false;
  for (const auto& line : p.lines) {
    if (auto name = Header_Name(line)) {
      if (in_section) break;  // the first section of a name holds its keys
      in_section = Same_Text(*name, section);
      continue;
    }
    if (!in_section) continue;
    auto k = Key_Name(line);
    // The value is cut to max_bytes on a UTF-8 boundary, then trimmed again because the cut can
    // leave a trailing blank.
    if (k && Same_Text(*k, key)) return Trim(Cut_Utf8(Value_Of(line), max_bytes));
  }
  return std::nullopt;
}

std::optional<std::string> Profile_Get(const std::string& file, const std::string& section,
                                       const std::string& key, size_t max_bytes) {
  return Profile_Text_Get(File_Read_All(file), section, key, max_bytes);
}

std::optional<std::string> Profile_Text_Set(const std::string& content, const std::string& section,
                                            const std::string& key, const std::string& value) {
  // Names are checked after trimming. A key holding '=' or starting with '[' or ';' would read
  // back as another key, a header or a comment, and a ']' in the section would end its header
  // early; each of these gives nullopt.
  std::string k = Trim(key);
  std::string s = Trim(section);
  if (k.empty() || k.find('=') != std::string::npos || k.front() == '[' || k.front() == ';' ||
      Unsafe_Name(k) || Unsafe_Name(s) || s.find(']') != std::string::npos)
    return std::nullopt;
  // A line break in a value would become a new key; it is written as a blank.
  std::string v = value;
  std::replace_if(
      v.begin(), v.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');

  Parsed p = Split(content);
  // Empty text is treated as ending in a line end, so every added line gets one.
  if (p.lines.empty()) p.ends_with_eol = true;
  std::string new_line = k + "=" + v;
  // header is the index of the first matching section header. last_key tracks the last non-blank
  // line inside that section, so a new key goes after its content and before the blank lines that
  // separate it from the next section.
  long header = -1;
  long last_key = -1;
  for (size_t i = 0; i < p.lines.size(); ++i) {
    const auto& line = p.lines[i];
    if (auto name = Header_Name(line)) {
      // A second header after the match ends the section; later sections of the same name are not
      // searched.
      if (header >= 0) break;
      if (Same_Text(*name, s)) {
        header = static_cast<long>(i);
        last_key = header;
      }
      continue;
    }
    if (header < 0) continue;
    if (auto existing = Key_Name(line)) {
      if (Same_Text(*existing, k)) {
        // The key keeps its spelling from the file and only the value is replaced; blanks around
        // '=' are dropped.
        p.lines[i] = *existing + "=" + v;
        return Join(p);
      }
      last_key = static_cast<long>(i);
    } else if (!Trim(line).empty()) {
      // Comments and other non-blank lines count as well, so a new key lands after them.
      last_key = static_cast<long>(i);
    }
  }
  if (header >= 0) {
    // For "[A]\nx=1\n\n[B]" and a new key y, last_key is 1, so y goes in before the blank line.
    p.lines.insert(p.lines.begin() + last_key + 1, new_line);
  } else {
    // A missing section is appended. The last line first gains a line end, then a blank separator
    // line is added unless the text already ends in a blank line.
    if (!p.ends_with_eol && !p.lines.empty()) p.ends_with_eol = true;
    if (!p.lines.empty() && !Trim(p.lines.back()).empty()) p.lines.push_back("");
    p.lines.push_back("[" + s + "]");
    p.lines.push_back(new_line);
    p.ends_with_eol = true;
  }
  return Join(p);
}

File_Result Profile_Set(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
  // A dry run on empty text rejects bad names before any folder is created or locked.
  if (!Profile_Text_Set("", section, key, value))  // names the file cannot hold
    return File_Result::Failed("cannot write", file, "a name holds a line break");
  return With_Folder_Lock(file, [&] {
    // The file is read again inside the lock, so a change made meanwhile by another writer is
    // kept.
    auto text = Profile_Text_Set(File_Read_All(file), section, key, value);
    if (!text) return File_Result::Failed("cannot write", file, "a name holds a line break");
    return Write_Replace(file, *text);
  });
}

// Every header is listed, duplicates included; a missing file gives none.
std::vector<std::string> Profile_Sections(const std::string& file) {
  std::vector<std::string> out;
  for (const auto& line : Split(File_Read_All(file)).lines)
    if (auto name = Header_Name(line)) out.push_back(*name);
  return out;
}

File_Result File_Write_Atomic(const std::string& path, const std::string& contents) {
  // Takes the same folder lock as Profile_Set, so the two never interleave.
  return With_Folder_Lock(path, [&] { return Write_Replace(path, contents); });
}

int64_t File_Length(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  // Any error, a missing file included, reads as length 0.
  return ec ? 0 : static_cast<int64_t>(size);
}

File_Result File_Remove(const std::string& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as present and is removed.
  if (!fs::exists(fs::symlink_status(path, ec))) return File_Result::Done();
  File_Make_Writable(path);
  fs::remove(path, ec);
  if (ec) return File_Result::Failed("cannot remove", path, ec.message());
  return File_Result::Done();
}

File_Result File_Rename(const std::string& from, const std::string& to) {
  // rename replaces an existing to within one file system; on failure errno gives the reason.
  if (::rename(from.c_str(), to.c_str()) != 0)
    return File_Result::Failed("cannot rename " + from + " to", to, errno);
  return File_Result::Done();
}

File_Result File_Result::Failed(const std::string& what, const std::string& path, int error) {
  // The errno value becomes the system's message text.
  return Failed(what, path, std::string(std::strerror(error)));
}

File_Result File_Result::Failed(const std::string& what, const std::string& path, const std::string& reason) {
  // The message reads "what path: reason", for example "cannot write /a/b.ini: No space left on
  // device".
  return {false, what + " " + path + ": " + reason};
}

std::string File_First_Line(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // A missing file leaves line empty. Only the first line is returned, without a trailing '\r'.
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void File_Make_Writable(const std::string& path) {
  struct stat st {};
  // Only the owner's write bit is added; a path that cannot be stat'ed is left alone.
  if (::stat(path.c_str(), &st) == 0) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

}  // namespace quelta::platform
