#include "tools/fwserver/catalog.h"

#include <algorithm>
#include <fstream>

#include "tools/fwserver/text.h"

namespace fwserver {
namespace {

const char kFieldSeparator = '\x0F';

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

std::vector<Catalog_Record> Catalog_Load(const std::string& path) {
  std::vector<Catalog_Record> records;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool in_section = false;
  auto finish = [&]() {
    if (in_section && records.back().model.empty()) records.pop_back();
  };
  bool first_line = true;
  while (std::getline(in, line)) {
    if (first_line && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    first_line = false;
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      finish();
      records.emplace_back();
      in_section = true;
      continue;
    }
    size_t eq = line.find('=');
    if (!in_section || eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (key.empty()) continue;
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
  return records;
}

std::string Catalog_Page(const std::vector<Catalog_Record>& records, const std::vector<std::string>& models,
                         const std::string& uos) {
  std::vector<std::string> done;
  std::vector<std::string> lines;
  for (const std::string& asked : models) {
    std::string model = Lower(Trim(asked));
    if (model.empty() || std::find(done.begin(), done.end(), model) != done.end()) continue;
    done.push_back(model);
    for (const Catalog_Record& record : records) {
      if (Lower(record.model) != model || !Applies(record, uos)) continue;
      // The model leads the line: the agent names the record's section by it.
      std::string line = "model=" + Field_Text(record.model);
      for (const auto& [key, value] : record.fields)
        line += kFieldSeparator + Field_Text(key) + "=" + Field_Text(value);
      lines.push_back(line);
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
    page += lines[i];
  }
  page += "</body></html>";
  return page;
}

}  // namespace fwserver
