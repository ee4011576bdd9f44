#include "discovery/catalog.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "common/activity_log.h"
#include "common/settings.h"
#include "discovery/package_path.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace quelta {
namespace {

struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;

  void Set(const std::string& key, const std::string& value) {
    for (auto& [k, v] : keys) {
      if (Same_Text(k, key)) {
        v = value;
        return;
      }
    }
    keys.emplace_back(key, value);
  }
};

// The section field's name (the text after its "="), or nullopt when the line has none.
std::optional<std::string> Section_Name(const std::vector<std::string>& fields) {
  for (const auto& field : fields) {
    if (Upper(field).find("MODEL=") == std::string::npos) continue;
    if (std::count(field.begin(), field.end(), '=') != 1) continue;
    return field.substr(field.find('=') + 1);
  }
  return std::nullopt;
}

bool Section_Usable(const std::string& name) {
  std::string trimmed = Trim(name);  // the file's reader trims section names
  return Safe_Name_Piece(trimmed) && trimmed.find_first_of("]\r\n") == std::string::npos &&
         !Same_Text(trimmed, "update");
}

// A key the file can hold and read back as a key: no line break or NUL, not empty, not
// starting a section header or a comment.
bool Key_Usable(const std::string& key) {
  if (key.empty() || key.front() == '[' || key.front() == ';') return false;
  return key.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool Line_Safe(const std::vector<std::string>& fields) {
  for (const auto& field : fields) {
    size_t eq = field.find('=');
    if (eq != std::string::npos && !Catalog_Value_Safe(field.substr(0, eq), field.substr(eq + 1)))
      return false;
  }
  return true;
}

// A name as the log can show it: control characters become blanks.
std::string Printable(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
  return text;
}

// Line breaks and NUL would split or cut the value in the file; they become blanks.
std::string Value_Clean(std::string value) {
  std::replace_if(
      value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
  return value;
}

}  // namespace

std::string Catalog_Text(const std::string& reply, std::vector<std::string>* dropped) {
  std::vector<Section> sections;
  Section* current = nullptr;
  for (std::string line : Split(reply, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto fields = Split(line, kFieldSeparator);
    if (auto name = Section_Name(fields)) {
      current = nullptr;
      if (!Section_Usable(*name) || !Line_Safe(fields)) {  // the whole record goes
        std::string shown = platform::Cut_Utf8(Printable(*name), kDroppedNameLimit);
        if (dropped && std::find(dropped->begin(), dropped->end(), shown) == dropped->end())
          dropped->push_back(shown);
        continue;
      }
      std::string trimmed = Trim(*name);
      auto found = std::find_if(sections.begin(), sections.end(),
                                [&](const Section& s) { return Same_Text(s.name, trimmed); });
      if (found == sections.end()) {
        sections.push_back({trimmed, {}});
        found = sections.end() - 1;
      }
      current = &*found;
    }
    if (!current || !Line_Safe(fields)) continue;
    for (const auto& field : fields) {
      if (field.empty()) continue;
      size_t eq = field.find('=');
      std::string key = Trim(field.substr(0, eq));
      if (!Key_Usable(key)) continue;
      current->Set(key, eq == std::string::npos ? std::string() : Value_Clean(field.substr(eq + 1)));
    }
  }

  std::string text;
  for (const auto& section : sections) {
    if (!text.empty()) text += "\n";
    text += "[" + section.name + "]\n";
    for (const auto& [key, value] : section.keys) text += key + "=" + value + "\n";
  }
  return text;
}

void Catalog_Build(const Program_Context& ctx) {
  const std::string ini = ctx.work_folder + kCatalogFileName;
  (void)Remove_Logged(ctx, ini);
  std::vector<std::string> dropped;
  std::string text = Catalog_Text(platform::File_Read_All(ctx.work_folder + kCatalogReplyName), &dropped);
  for (const auto& name : dropped) Log_Write(ctx, "catalog record dropped = " + name);
  if (!text.empty()) (void)Write_Logged(ctx, ini, text);
}

}  // namespace quelta
