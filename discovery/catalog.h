// The firmware catalogue norrid.ini, built from the catalogue reply norrid.dat.
//
// Each reply line is one record: fields key=value separated by 0x0F. A record's section is
// named by its first field that contains "MODEL=" (any case) and holds exactly one "=".
// Lines without such a field continue the record before them.
//
// Records that would escape their folder or break the file are dropped whole: a section
// name that is empty, holds "]", "/", "\" or NUL, is "." or "..", or is "update" (the
// update list's own section); and any line whose model, date, time, filename or folder
// value could leave its folder. The lines that continue a dropped record are dropped too.
#pragma once
#include <string>
#include <vector>

#include "common/program_context.h"

namespace quelta {

inline constexpr char kFieldSeparator = '\x0F';
inline constexpr const char* kCatalogReplyName = "norrid.dat";

// The text of norrid.ini for a catalogue reply: one section per model (names and keys
// matched without regard to case, later values replacing earlier ones). Empty when the
// reply holds no record. The names of dropped records go to dropped, each once, cut to
// kDroppedNameLimit bytes.
inline constexpr size_t kDroppedNameLimit = 64;
std::string Catalog_Text(const std::string& reply, std::vector<std::string>* dropped = nullptr);

// Deletes norrid.ini and builds it from norrid.dat in the work folder, in one write.
// No file is left when the reply holds no record. Each dropped record is logged once.
void Catalog_Build(const Program_Context& ctx);

}  // namespace quelta
