/*
 * Builds the install history as HTML: a heading row of four message-table cells, then one row per
 * accepted line of the result list in the work folder. History_Row_Parse turns each line into
 * fields, and Row_Html renders them with every text escaped. While reading, a deque keeps only the
 * newest kHistoryRowLimit rows, which are then written oldest first.
 */
#include "install/history_page.h"

#include <QString>
#include <deque>
#include <fstream>

#include "common/messages.h"
#include "common/settings.h"
#include "common/skin_pictures.h"
#include "install/install_records.h"
#include "install/result_file.h"
#include "platform/text.h"

namespace quelta {
namespace {

std::string Html(const std::string& text) {
  // Qt's toHtmlEscaped turns <, >, & and " into entities.
  return QString::fromStdString(text).toHtmlEscaped().toStdString();
}

std::string Msg_Html(const Program_Context& ctx, Msg_Key key) { return Html(Msg_Text(ctx, key)); }

// The text between a field's first and second "=", trimmed.
std::string Field_Value(const std::string& field) {
  // Example: "VER = 1.02 = x" gives "1.02". A field with no "=" gives "".
  const size_t first = field.find('=');
  if (first == std::string::npos) return {};
  const size_t second = field.find('=', first + 1);
  return Trim(field.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
}

bool Starts_Upper(const std::string& field, const std::string& upper_name) {
  // A case-insensitive prefix test, so a field "VERSION=..." also matches "VER".
  return Upper(field.substr(0, upper_name.size())) == upper_name;
}

// Characters from (1-based) start, as many as there are up to count.
std::string Mid(const std::string& text, size_t start, size_t count) {
  // Example: Mid("123456", 5, 2) gives "56". A start past the end gives "".
  return start - 1 < text.size() ? text.substr(start - 1, count) : std::string();
}

// "$$$" in any case marks a line break; everything else is text.
std::string Description_Html(const std::string& description) {
  std::string out;
  const std::string upper = Upper(description);
  size_t from = 0;
  // Each piece is escaped on its own, and each "$$$" becomes "<br>". Example: "a$$$b" gives
  // "a<br>b".
  for (size_t at; (at = upper.find("$$$", from)) != std::string::npos; from = at + 3)
    out += Html(description.substr(from, at - from)) + "<br>";
  return out + Html(description.substr(from));
}

const char* const kHeadCells[] = {
    "<td width=20% align='center' bgcolor=#E0E0E0><b><font color='#000080'>",
    "<td width=60% align='center' bgcolor=#E0E0E0><b><font color='#000080'>",
    "<td width=9% align='center' bgcolor=#E0E0E0><b><font color='#000080'>",
    "<td width=11% align='center' bgcolor=#E0E0E0><b><font color='#000080'>",
};

std::string Row_Html(const Program_Context& ctx, const History_Row& r) {
  std::string html = "<tr>";
  html += "<td width=20% align='center'><font color='#0000ff'>" + Html(r.model) + "</font></td>";
  html += "<td width=60%><font color='#0000ff'>" + Msg_Html(ctx, msg::desc69) +
          "</font> <font color='#008080'>" + Html(r.version) + "</font><br><font color='#0000ff'>" +
          Msg_Html(ctx, msg::desc75) + " : </font><font color='#800080'>" + Description_Html(r.description) +
          "</font></td>";
  // Only a result whose status is Ok shows desc28 in blue. Any other result, an empty one
  // included, shows desc29 in red.
  if (Install_Status_Of(r.result) == Install_Status::Ok)
    html += "<td width=9% align='center'><font color=blue>" + Msg_Html(ctx, msg::desc28) + "</font></td>";
  else
    html += "<td width=9% align='center'><font color=red>" + Msg_Html(ctx, msg::desc29) + "</font></td>";
  html += "<td width=11% align='center'><font color='#0000ff'>" + Html(r.date) + "</font></td>";
  return html + "</tr>";
}

}  // namespace

bool History_Row_Parse(const std::string& line, Language lang, History_Row& row) {
  row = History_Row{};
  // The ';' test looks at the untrimmed first character, while the "MODEL" test is on the trimmed,
  // case-folded line.
  if (line.empty() || line[0] == ';' || !Starts_Upper(Trim(line), "MODEL")) return false;
  const std::string lang_upper = Upper(Lang_Text(lang));
  // Every field is tested against every name, so a later field with the same prefix overwrites an
  // earlier one. An empty language text leaves the description "".
  for (const std::string& field : Split(line, kResultListSep)) {
    if (Starts_Upper(field, "MODEL")) row.model = Field_Value(field);
    if (Starts_Upper(field, "VER")) row.version = Field_Value(field);
    if (!lang_upper.empty() && Starts_Upper(field, lang_upper)) row.description = Field_Value(field);
    if (Starts_Upper(field, "RESULT")) row.result = Field_Value(field);
    if (Starts_Upper(field, "DATE")) row.date = Field_Value(field);
  }
  // Example: "123456" becomes "56" + "34" + "12", that is "563412".
  if (lang == Language::Ita) row.date = Mid(row.date, 5, 2) + Mid(row.date, 3, 2) + Mid(row.date, 1, 2);
  return true;
}

std::string History_Page(const Program_Context& ctx, const std::string& caption, Language lang) {
  std::string page = "<html><head><title>" + Html(caption) + "</title></head>";
  page += lang == Language::Kor
              ? "<style type=text/css>td {font-size: 12px;font-family:굴림;line-height:1.3}"
              : "<style type=text/css>td {font-size: 12px;font-family:arial;line-height:1.3}";
  page += "</style></head>";
  page += "<body leftmargin=5 topmargin=10 background='" +
          Html(ctx.install_folder + skin::kImageFolder + skin::kHistoryBack) + "'>";
  page += "<table width=100% cellspacing=0 cellpadding=3 border=1 bgcolor=#fafafa bordercolor=#dadada><tr>";
  const Msg_Key heads[] = {msg::desc1, msg::desc2, msg::desc3, msg::desc4};
  for (size_t i = 0; i < 4; ++i) page += kHeadCells[i] + Msg_Html(ctx, heads[i]) + "</b></font></td>";
  page += "</tr>";

  std::deque<History_Row> rows;
  std::ifstream in(ctx.work_folder + kResultListName, std::ios::binary);
  std::string line;
  History_Row row;
  // Lines longer than kHistoryLineLimit are cut by the bounded read. The read ends at the end of
  // the file, or when the file cannot be opened.
  while (in && platform::Line_Read_Bounded(in, line, kHistoryLineLimit)) {
    // Strips the CR of a CRLF line, because the file is opened in binary mode.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!History_Row_Parse(line, lang, row)) continue;
    rows.push_back(row);
    // Once the deque is over the limit the oldest row is dropped, so it ends holding the newest
    // kHistoryRowLimit rows in file order.
    if (rows.size() > kHistoryRowLimit) rows.pop_front();
  }
  for (const History_Row& r : rows) page += Row_Html(ctx, r);
  return page + "</table></html>";
}

}  // namespace quelta
