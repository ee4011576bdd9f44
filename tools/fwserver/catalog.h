// The firmware catalogue: records read from catalog.ini, answered as the get_model.asp page,
// each with the release signature catalog.sig holds for it.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fwserver {

// Separates the fields of a record's reply line.
inline constexpr char kFieldSeparator = '\x0F';
// A catalogue file larger than this is refused rather than held in memory.
inline constexpr size_t kCatalogByteLimit = 64 * 1024 * 1024;

struct Catalog_Record {
  size_t section = 0;  // the record's section in the file, counted from 1
  std::string model;
  std::vector<std::string> os_codes;  // empty: the record applies to every OS
  std::string version;                // its ver field, trimmed (the last one)
  int rollout = 100;                  // rollout=: the share of PCs offered it, 0..100; never sent
  // Every other key but os, sent after the model in file order.
  std::vector<std::pair<std::string, std::string>> fields;
};

// A catalogue ready to answer queries: its records, each one's reply line made once, and
// the records of each model (lower case) in file order. Its version is the newest time of
// change, in whole seconds since 1970, of the files it was read from.
struct Catalog {
  std::vector<Catalog_Record> records;
  std::vector<std::string> lines;
  std::unordered_map<std::string, std::vector<size_t>> by_model;
  uint64_t version = 0;
};

// Reads catalogue text: one INI section per record; a record without a model key is
// skipped. False, with the line and why, for a line that is not a comment, a section
// header or key=value inside a section, or a rollout= that is not a whole number 0..100.
bool Catalog_Parse(const std::string& text, Catalog& catalog, std::string& why);

// Whether a record is offered to the PC asking (its rollout share); empty: every record.
using Record_Offered = std::function<bool(const Catalog_Record&)>;

// The reply page for the models asked (empty ones skipped, each model once, in the order
// asked) on OS code uos: for each model its first record that applies to uos and is
// offered, one line per record, model first, fields key=value joined by the 0x0F
// character, lines joined by <br>.
std::string Catalog_Page(const Catalog& catalog, const std::vector<std::string>& models,
                         const std::string& uos, const Record_Offered& offered = {});

// The catalogue in service, with the release signatures of its records: read at the start
// and again whenever either file changes, swapped whole, so a query sees the old catalogue
// or the new one and never a mix. A file that does not parse leaves the one in service and
// is logged; a missing catalogue is an empty one, a missing signature file signs nothing.
class Catalog_Service {
 public:
  Catalog_Service(std::filesystem::path catalog, std::filesystem::path signatures);
  // Reads the files again when either changed since the last look.
  void Refresh();
  std::shared_ptr<const Catalog> Current() const { return current_.load(); }

 private:
  std::filesystem::path file_, signatures_;
  std::string stamp_;  // what the files looked like when last read
  bool looked_ = false;
  std::atomic<std::shared_ptr<const Catalog>> current_;
};

}  // namespace fwserver
