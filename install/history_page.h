// The install history as a page: a table with one row per line of fwresult.dat, oldest
// first, for the history window's browser.
#pragma once
#include <string>
#include "common/messages.h"
#include "common/program_context.h"

namespace quelta {

// Lines longer than this are cut; a history with more rows shows the newest this many.
inline constexpr size_t kHistoryLineLimit = 4096;
inline constexpr size_t kHistoryRowLimit = 2000;

// One accepted line of the history: its five fields, each "" when missing.
struct History_Row {
  std::string model, version, description, result, date;
};

// The fields of a history line for the language code, or false when the line is no row (empty,
// a comment, or not starting with "model"). The description is the field named by the
// language code; "$$$" in it marks a line break. Under ita the date yymmdd reads ddmmyy.
bool History_Row_Parse(const std::string& line, Language lang, History_Row& row);

// The whole page for the history file of the install folder, in the language code. Every text
// from the file or the message table is escaped, so a description holding markup shows as text.
std::string History_Page(const Program_Context& ctx, const std::string& caption, Language lang);

}  // namespace quelta
