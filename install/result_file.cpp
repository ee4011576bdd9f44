/*
 * Reads flashrun's result file and records it. Result_File_Clear removes the old file before a
 * package and, when removal fails, remembers the file's write time. Install_Succ_Chk reads the new
 * file after flashrun ends, and Result_File_Parse picks its STATUS and error-code lines. Each
 * status line writes setupresult, the log and the install record; each error-code line writes
 * errcode. Install_Failure_Record feeds the agent's own NG and code through the same path when
 * flashrun never ran.
 */
#include "install/result_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/activity_log.h"
#include "common/setting_keys.h"
#include "common/settings.h"
#include "install/install_records.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace quelta {
namespace {

// Hands on the bytes of another buffer with CR LF and a lone CR turned into LF, so the
// bounded line reader ends a line at any of the three.
class Line_End_Buf : public std::streambuf {
 public:
  explicit Line_End_Buf(std::streambuf* source) : source_(source) {}

 protected:
  // Hands out one byte at a time through a one-character get area, so every read comes back here
  // and a CR can become LF. For example, "a\r\nb\rc" reads as "a\nb\nc".
  int_type underflow() override {
    int_type c = source_->sbumpc();
    if (traits_type::eq_int_type(c, traits_type::eof())) return c;
    if (c == '\r') {
      // Peeking before consuming keeps a lone CR from swallowing the first byte of the next line.
      if (source_->sgetc() == '\n') source_->sbumpc();
      c = '\n';
    }
    ch_ = traits_type::to_char_type(c);
    setg(&ch_, &ch_, &ch_ + 1);
    return traits_type::to_int_type(ch_);
  }

 private:
  std::streambuf* source_;
  char ch_ = 0;
};

bool Error_Code_Key(const std::string& key) {
  return platform::Starts_With(key, "ERRORCODE") || platform::Starts_With(key, "ERROR CODE") ||
         platform::Starts_With(key, "ERRCODE") || platform::Starts_With(key, "ERR CODE");
}

std::string Day_Text(const Program_Context& ctx) {
  auto t = platform::Clock_Local(ctx.Now());
  char buf[16];
  // Each part is taken modulo 100 and zero-padded, so the text is always six digits, year first.
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", t.year % 100, t.month % 100, t.day % 100);
  return buf;
}

void Lines_Record(const Program_Context& ctx, const std::string& model, const Drive_Inventory& drives,
                  const Result_Lines& lines) {
  for (const Result_Line& line : lines) {
    if (line.kind == Result_Kind::Status) {
      (void)Catalog_Write(ctx, model, catalog::setupresult, line.value);
      Log_Write(ctx, model + " update = " + line.value);
      // The status is upper-cased only for the install record; setupresult keeps the file's own
      // spelling.
      FW_Install_OK_Set(ctx, model, Upper(line.value), drives);
    } else {
      (void)Catalog_Write(ctx, model, catalog::errcode, line.value);
      Log_Write(ctx, model + " update errcode= " + line.value);
    }
  }
}

}  // namespace

Result_Lines Result_File_Parse(std::istream& in) {
  Result_Lines found;
  // A stream with no buffer yields no lines.
  if (!in.rdbuf()) return found;
  Line_End_Buf buf(in.rdbuf());
  std::istream lines(&buf);
  std::string line;
  while (platform::Line_Read_Bounded(lines, line, kResultLineLimit)) {
    // Only a ';' in the very first column marks a comment; the key test below trims leading blanks
    // first.
    if (line.empty() || line.front() == ';') continue;
    // The test runs on the trimmed, upper-cased line, so " status = OK" counts as a status line.
    // Any key merely starting with STATUS, such as STATUSX, matches too.
    const std::string key = Upper(Trim(line));
    Result_Kind kind;
    if (platform::Starts_With(key, "STATUS"))
      kind = Result_Kind::Status;
    else if (Error_Code_Key(key))
      kind = Result_Kind::Error_Code;
    else
      continue;
    // The value is the trimmed text between the first '=' and the next one, so "STATUS=OK=x" gives
    // "OK". A line with no '=' is dropped.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const size_t end = line.find('=', eq + 1);
    found.push_back({kind, Trim(line.substr(eq + 1, end == std::string::npos ? end : end - eq - 1))});
  }
  return found;
}

Result_Lines Result_Text_Parse(const std::string& text) {
  std::istringstream in(text);
  return Result_File_Parse(in);
}

Install_Status Install_Status_Of(const std::string& text) {
  const std::string word = Upper(Trim(text));
  return word == "OK" ? Install_Status::Ok : word == "NG" ? Install_Status::Ng : Install_Status::None;
}

Result_Leftover Result_File_Clear(const Program_Context& ctx, const std::string& model) {
  const std::string path = ctx.work_folder + kResultFileName;
  const File_Result removed = platform::File_Remove(path);
  // Once the file is removed there is nothing left over to mistake for this drive's result.
  if (removed) return std::nullopt;
  Log_Write(ctx, model + " update = " + removed.why);
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(path, ec);
  // If the time cannot be read, min() stands in as the remembered time.
  return ec ? std::filesystem::file_time_type::min() : written;
}

void Install_Succ_Chk(const Program_Context& ctx, const std::string& model, const Drive_Inventory& drives,
                      const Result_Leftover& leftover) {
  (void)Catalog_Write(ctx, model, catalog::setupdate, Day_Text(ctx));
  const std::string path = ctx.work_folder + kResultFileName;
  if (!File_Exists(path)) {
    Log_Write(ctx, model + " update = File not found " + path);
    return;
  }
  std::error_code ec;
  // A leftover file whose write time has not changed was not rewritten by flashrun for this drive.
  if (leftover && std::filesystem::last_write_time(path, ec) == *leftover) {
    // What the drive before left: it says nothing of this one.
    Log_Write(ctx, model + " update = result not written " + path);
    return;
  }
  std::ifstream in(path, std::ios::binary);
  Lines_Record(ctx, model, drives, Result_File_Parse(in));
}

void Install_Failure_Record(const Program_Context& ctx, const std::string& model,
                            const Drive_Inventory& drives, int error_code) {
  (void)Catalog_Write(ctx, model, catalog::setupdate, Day_Text(ctx));
  // These are the same writes a parsed file would cause with STATUS=NG and the code as its error
  // code.
  Lines_Record(ctx, model, drives,
               {{Result_Kind::Status, "NG"}, {Result_Kind::Error_Code, std::to_string(error_code)}});
}

}  // namespace quelta
