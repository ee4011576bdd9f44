#include "tools/fwserver/catalog.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "tools/fwserver/text.h"

namespace fwserver {
namespace {

const char kFieldSeparator = '\x0F';
// A catalogue larger than this is refused rather than held in memory.
constexpr size_t kMaxCatalogBytes = 64 * 1024 * 1024;

constexpr auto kSettle = std::chrono::seconds(1);

bool Changed_Within(const std::filesystem::path& file, std::chrono::seconds span) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t age_ns =
      (int64_t{now.tv_sec} - st.st_mtim.tv_sec) * 1000000000 + (now.tv_nsec - st.st_mtim.tv_nsec);
  return age_ns < std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
}

// What identifies a version of the file: device, inode, size and time of change; empty
// when there is no file.
std::string File_Stamp(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
         ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// Keys and values end up inside a record line: no control character may split it. A
// page's text collapses runs of blanks, so every blank after the first is a no-break space.
std::string Field_Text(const std::string& text) {
  std::string out;
  for (unsigned char c : text)
    if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
  out = Html_Escape(out);
  std::string kept;
  for (size_t i = 0; i < out.size(); ++i)
    kept += (out[i] == ' ' && i > 0 && out[i - 1] == ' ') ? std::string("&nbsp;") : std::string(1, out[i]);
  return kept;
}

std::vector<std::string> Os_List(const std::string& text) {
  std::vector<std::string> codes;
  std::string code;
  for (char c : text + ",") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!code.empty()) codes.push_back(Lower(code));
      code.clear();
    } else {
      code += c;
    }
  }
  return codes;
}

bool Applies(const Catalog_Record& record, const std::string& uos) {
  if (record.os_codes.empty()) return true;
  return std::find(record.os_codes.begin(), record.os_codes.end(), Lower(Trim(uos))) != record.os_codes.end();
}

}  // namespace

bool Catalog_Parse(const std::string& text, Catalog& catalog, std::string& why) {
  std::vector<Catalog_Record> records;
  std::istringstream in(text);
  std::string line;
  bool in_section = false;
  auto finish = [&]() {
    if (in_section && records.back().model.empty()) records.pop_back();
  };
  for (size_t number = 1; std::getline(in, line); ++number) {
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    auto refuse = [&](const char* what) {
      why = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    if (line[0] == '[') {
      if (line.back() != ']') return refuse("a section header without its ]");
      finish();
      records.emplace_back();
      in_section = true;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) return refuse("neither a comment, a [section] nor key=value");
    if (!in_section) return refuse("key=value before the first [section]");
    std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (key.empty()) return refuse("a value without a key");
    Catalog_Record& record = records.back();
    if (Lower(key) == "os") {
      record.os_codes = Os_List(value);
      continue;
    }
    if (Lower(key) == "model" && record.model.empty()) {
      record.model = value;
      continue;
    }
    record.fields.emplace_back(key, value);
  }
  finish();
  catalog = Catalog{};
  for (size_t i = 0; i < records.size(); ++i) {
    // The model leads the line: the agent names the record's section by it.
    std::string text_line = "model=" + Field_Text(records[i].model);
    for (const auto& [key, value] : records[i].fields)
      text_line += kFieldSeparator + Field_Text(key) + "=" + Field_Text(value);
    catalog.lines.push_back(std::move(text_line));
    catalog.by_model[Lower(records[i].model)].push_back(i);
  }
  catalog.records = std::move(records);
  return true;
}

std::string Catalog_Page(const Catalog& catalog, const std::vector<std::string>& models,
                         const std::string& uos) {
  std::vector<std::string> done;
  std::vector<const std::string*> lines;
  for (const std::string& asked : models) {
    std::string model = Lower(Trim(asked));
    if (model.empty() || std::find(done.begin(), done.end(), model) != done.end()) continue;
    done.push_back(model);
    auto found = catalog.by_model.find(model);
    if (found == catalog.by_model.end()) continue;
    for (size_t i : found->second) {
      if (!Applies(catalog.records[i], uos)) continue;
      lines.push_back(&catalog.lines[i]);
      break;
    }
  }
  // The first record starts the body's text: the agent takes a reply beginning with
  // "model=" as valid, so nothing may stand before it, and no blank may stand between
  // or after the records either.
  std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
      "</head><body>";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) page += "<br>";
    page += *lines[i];
  }
  page += "</body></html>";
  return page;
}

Catalog_Service::Catalog_Service(std::filesystem::path file)
    : file_(std::move(file)), current_(std::make_shared<const Catalog>()) {
  Refresh();
}

void Catalog_Service::Refresh() {
  std::string before = File_Stamp(file_);
  if (before == stamp_) return;
  // A file written in place is taken once it has held still for a while, not half written;
  // the first look at the start takes what is there.
  if (looked_ && !before.empty() && Changed_Within(file_, kSettle)) return;
  std::string text, why;
  if (!before.empty()) {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream all;
    if (in) all << in.rdbuf();
    text = all.str();
    if (!in) why = "cannot be read";
    // A file being written as we read it is read again at the next look, once it holds still.
    if (in && File_Stamp(file_) != before) return;
  }
  auto catalog = std::make_shared<Catalog>();
  if (why.empty() && text.size() > kMaxCatalogBytes)
    why = "larger than " + std::to_string(kMaxCatalogBytes) + " bytes";
  if (why.empty() && Catalog_Parse(text, *catalog, why)) {
    current_.store(catalog);
    std::fprintf(stderr, "fwserver: catalogue %s: %zu records%s\n", file_.c_str(), catalog->records.size(),
                 before.empty() ? " (no file)" : "");
  }
  if (!why.empty())
    std::fprintf(stderr, "fwserver: catalogue %s not taken, the one in service stays: %s\n", file_.c_str(),
                 why.c_str());
  stamp_ = before;
  looked_ = true;
}

}  // namespace fwserver
