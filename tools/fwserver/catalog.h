// The firmware catalogue: records read from catalog.ini, answered as the get_model.asp page.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace fwserver {

struct Catalog_Record {
  std::string model;
  std::vector<std::string> os_codes;  // empty: the record applies to every OS
  // Every other key but os, sent after the model in file order.
  std::vector<std::pair<std::string, std::string>> fields;
};

// Reads the catalogue file: one INI section per record; a record without a model key
// is skipped. A missing file gives no records.
std::vector<Catalog_Record> Catalog_Load(const std::string& path);

// The reply page for the models asked (empty ones skipped, each model once, in the order
// asked) on OS code uos: for each model its first record that applies to uos, one line
// per record, model first, fields key=value joined by the 0x0F character, lines joined
// by <br>.
std::string Catalog_Page(const std::vector<Catalog_Record>& records, const std::vector<std::string>& models,
                         const std::string& uos);

}  // namespace fwserver
