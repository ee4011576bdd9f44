// The firmware catalogue: records read from catalog.ini, answered as the get_model.asp page.
#pragma once
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fwserver {

struct Catalog_Record {
  std::string model;
  std::vector<std::string> os_codes;  // empty: the record applies to every OS
  // Every other key but os, sent after the model in file order.
  std::vector<std::pair<std::string, std::string>> fields;
};

// A catalogue ready to answer queries: its records, each one's reply line made once, and
// the records of each model (lower case) in file order.
struct Catalog {
  std::vector<Catalog_Record> records;
  std::vector<std::string> lines;
  std::unordered_map<std::string, std::vector<size_t>> by_model;
};

// Reads catalogue text: one INI section per record; a record without a model key is
// skipped. False, with the line and why, for a line that is not a comment, a section
// header or key=value inside a section.
bool Catalog_Parse(const std::string& text, Catalog& catalog, std::string& why);

// The reply page for the models asked (empty ones skipped, each model once, in the order
// asked) on OS code uos: for each model its first record that applies to uos, one line
// per record, model first, fields key=value joined by the 0x0F character, lines joined
// by <br>.
std::string Catalog_Page(const Catalog& catalog, const std::vector<std::string>& models,
                         const std::string& uos);

// The catalogue in service: read at the start and again whenever the file changes, swapped
// whole, so a query sees the old catalogue or the new one and never a mix. A file that does
// not parse leaves the one in service and is logged; a missing file is an empty catalogue.
class Catalog_Service {
 public:
  explicit Catalog_Service(std::filesystem::path file);
  // Reads the file again when it changed since the last look.
  void Refresh();
  std::shared_ptr<const Catalog> Current() const { return current_.load(); }

 private:
  std::filesystem::path file_;
  std::string stamp_;  // what the file looked like when last read
  bool looked_ = false;
  std::atomic<std::shared_ptr<const Catalog>> current_;
};

}  // namespace fwserver
