#include "tools/fwserver/catalog.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "common/release_signature.h"
#include "tools/fwserver/record_signatures.h"
#include "tools/fwserver/text.h"

namespace fwserver {
namespace {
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

// What identifies a version of a file: device, inode, size and time of change (text empty
// when there is no file), and that time in whole seconds since 1970.
struct File_Stamp {
  std::string text;
  uint64_t seconds = 0;
  explicit File_Stamp(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return;
    text = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
           ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    seconds = st.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0;
  }
};

// A file's text, bounded; false, with why, when it cannot be read or is too large. A file
// that changes as it is read is left for the next look (false with why empty).
bool Stable_Read(const std::filesystem::path& file, const File_Stamp& before, std::string& text,
                 std::string& why) {
  text.clear();
  if (before.text.empty()) return true;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  if (in) all << in.rdbuf();
  if (!in) {
    why = file.filename().string() + " cannot be read";
    return false;
  }
  if (File_Stamp(file).text != before.text) return false;
  text = all.str();
  if (text.size() > kCatalogByteLimit) {
    why = file.filename().string() + " is larger than " + std::to_string(kCatalogByteLimit) + " bytes";
    return false;
  }
  return true;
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

bool Percent_Parse(const std::string& text, int& percent) {
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 100) return false;
  percent = value;
  return true;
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
  size_t sections = 0;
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
      records.back().section = ++sections;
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
    // A record's release signature comes from catalog.sig alone.
    if (Lower(key) == quelta::kRecordSignatureKey) continue;
    // The share decides who gets the line; the agent never sees it.
    if (Lower(key) == "rollout") {
      if (!Percent_Parse(value, record.rollout)) return refuse("rollout= must be a whole number 0 to 100");
      continue;
    }
    if (Lower(key) == "ver") record.version = value;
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
                         const std::string& uos, const Record_Offered& offered) {
  std::vector<std::string> done;
  std::vector<const std::string*> lines;
  for (const std::string& asked : models) {
    std::string model = Lower(Trim(asked));
    if (model.empty() || std::find(done.begin(), done.end(), model) != done.end()) continue;
    done.push_back(model);
    auto found = catalog.by_model.find(model);
    if (found == catalog.by_model.end()) continue;
    for (size_t i : found->second) {
      // A record held back from this PC leaves the next one of its model a chance.
      if (!Applies(catalog.records[i], uos) || (offered && !offered(catalog.records[i]))) continue;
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

Catalog_Service::Catalog_Service(std::filesystem::path catalog, std::filesystem::path signatures)
    : file_(std::move(catalog)),
      signatures_(std::move(signatures)),
      current_(std::make_shared<const Catalog>()) {
  Refresh();
}

void Catalog_Service::Refresh() {
  const File_Stamp catalog_stamp(file_), signatures_stamp(signatures_);
  const std::string before = catalog_stamp.text + "|" + signatures_stamp.text;
  if (before == stamp_) return;
  // Files written in place are taken once they have held still for a while, not half
  // written; the first look at the start takes what is there.
  if (looked_ && ((!catalog_stamp.text.empty() && Changed_Within(file_, kSettle)) ||
                  (!signatures_stamp.text.empty() && Changed_Within(signatures_, kSettle))))
    return;
  std::string text, signature_text, why;
  // A file being written as we read it is read again at the next look, once it holds still.
  if (!Stable_Read(file_, catalog_stamp, text, why) && why.empty()) return;
  if (why.empty() && !Stable_Read(signatures_, signatures_stamp, signature_text, why) && why.empty()) return;
  auto catalog = std::make_shared<Catalog>();
  Record_Signatures signatures;
  if (why.empty() && Catalog_Parse(text, *catalog, why) &&
      !Record_Signatures_Parse(signature_text, signatures, why))
    why = signatures_.filename().string() + " " + why;
  if (why.empty()) {
    const size_t signed_records = Signatures_Attach(*catalog, signatures);
    catalog->version = std::max(catalog_stamp.seconds, signatures_stamp.seconds);
    current_.store(catalog);
    std::fprintf(stderr, "fwserver: catalogue %s: %zu records%s, %zu with a release signature, %zu without\n",
                 file_.c_str(), catalog->records.size(), catalog_stamp.text.empty() ? " (no file)" : "",
                 signed_records, catalog->records.size() - signed_records);
  } else {
    std::fprintf(stderr, "fwserver: catalogue %s not taken, the one in service stays: %s\n", file_.c_str(),
                 why.c_str());
  }
  stamp_ = before;
  looked_ = true;
}

}  // namespace fwserver
