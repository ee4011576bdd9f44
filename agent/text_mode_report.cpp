/*
 * Renders a Text_Report for the text mode. Drive_Table, Download_Lines and Install_Lines turn the
 * drive reports into aligned columns through Columns, and Report_Json writes the same facts as one
 * JSON document. A drive counts as offered when its catalogue section is set, and only offered
 * drives get download lines, install lines or an update object. The word helpers map each state to
 * a fixed string; Not_Asked falls through to an empty string because the callers skip that state.
 */
#include "agent/text_mode_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "common/size_text.h"

namespace quelta {
namespace {

using Row = std::vector<std::string>;

// Plain columns two blanks apart, no blanks at a line's end.
std::string Columns(const std::vector<Row>& rows) {
  // Each width is the longest cell in that column across all rows, so rows of different lengths
  // share the widths of their leading columns.
  std::vector<size_t> widths;
  for (const Row& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string text;
  for (const Row& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // The last cell gets no padding. Every other cell is padded to its column width plus two
      // blanks: with a width of 4, a cell "12" gets 4 blanks.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    // An all-blank line makes find_last_not_of return npos, and npos+1 wraps to 0, so the line is
    // emptied.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

const char* Fetch_Word(Fetch_State state) {
  switch (state) {
    case Fetch_State::Present: return "present";
    case Fetch_State::Done: return "done";
    case Fetch_State::Failed: return "failed";
    case Fetch_State::Not_Asked: break;
  }
  return "";
}

const char* Install_Word(Install_State state) {
  switch (state) {
    case Install_State::Ok: return "ok";
    case Install_State::Failed: return "failed";
    case Install_State::No_Result: return "no-result";
    case Install_State::Not_Run: return "not-run";
    case Install_State::Not_Asked: break;
  }
  return "";
}

std::string Install_Text(const Drive_Report& drive) {
  switch (drive.install) {
    case Install_State::Ok: return "OK";
    case Install_State::Failed:
      return drive.error_code.empty() ? "failed" : "failed, error code " + drive.error_code;
    case Install_State::No_Result: return "failed, the installer left no result";
    case Install_State::Not_Run:
      // Not_Run is worded by the download: a failed fetch is named as the cause, and otherwise
      // there was no package.
      return drive.fetch == Fetch_State::Failed ? "not installed, not downloaded"
                                                : "not installed, no package to run";
    case Install_State::Not_Asked: break;
  }
  return "";
}

}  // namespace

int Updates_Offered(const std::vector<Drive_Report>& drives) {
  return static_cast<int>(
      std::count_if(drives.begin(), drives.end(), [](const Drive_Report& d) { return d.Offered(); }));
}

std::string Drive_Table(const std::vector<Drive_Report>& drives) {
  // An empty list gives this one sentence, with no heading and no count line.
  if (drives.empty()) return "No optical drive found.\n";
  std::vector<Row> rows{{"Slot", "Model", "Firmware", "Update", "Size"}};
  for (const Drive_Report& d : drives) {
    // Up-to-date rows have four cells, so their Size column stays empty and Columns trims the
    // line.
    if (d.Offered())
      rows.push_back({std::to_string(d.slot), d.model, d.firmware, d.version, Size_Text(double(d.size))});
    else
      rows.push_back({std::to_string(d.slot), d.model, d.firmware, "up to date"});
  }
  const int offered = Updates_Offered(drives);
  // The count line is added under the table, outside the columns, with its own wording for 0, 1
  // and more.
  std::string count = offered == 0   ? "All drives are up to date."
                      : offered == 1 ? "1 update available."
                                     : std::to_string(offered) + " updates available.";
  return Columns(rows) + count + "\n";
}

std::string Download_Lines(const std::vector<Drive_Report>& drives) {
  std::vector<Row> rows;
  for (const Drive_Report& d : drives) {
    // Drives with no update, or whose download was not asked for, are left out, so the result may
    // be empty.
    if (!d.Offered() || d.fetch == Fetch_State::Not_Asked) continue;
    const std::string state = d.fetch == Fetch_State::Failed    ? "download failed"
                              : d.fetch == Fetch_State::Present ? "already downloaded"
                                                                : "downloaded";
    rows.push_back({"Slot " + std::to_string(d.slot), d.model, d.version, state, d.file});
  }
  return Columns(rows);
}

std::string Install_Lines(const std::vector<Drive_Report>& drives, bool restart_needed) {
  std::vector<Row> rows;
  for (const Drive_Report& d : drives) {
    if (!d.Offered() || d.install == Install_State::Not_Asked) continue;
    rows.push_back(
        {"Slot " + std::to_string(d.slot), d.model, d.firmware + " -> " + d.version, Install_Text(d)});
  }
  std::string text = Columns(rows);
  if (restart_needed) text += "Restart the computer to finish the update.\n";
  return text;
}

QByteArray Report_Json(const Text_Report& report) {
  QJsonObject root{{"command", Q(report.command)}, {"server", Q(report.server)}};
  QJsonArray drives;
  for (const Drive_Report& d : report.drives) {
    QJsonObject drive{
        {"slot", d.slot}, {"model", Q(d.model)}, {"firmware", Q(d.firmware)}, {"serial", Q(d.serial)}};
    if (d.Offered()) {
      // Keys are added only for the steps that ran, so a list report carries just the version and
      // size.
      drive["update"] = QJsonObject{{"version", Q(d.version)}, {"size", static_cast<qint64>(d.size)}};
      if (d.fetch != Fetch_State::Not_Asked) drive["download"] = Fetch_Word(d.fetch);
      if (!d.file.empty()) drive["file"] = Q(d.file);
      if (d.install != Install_State::Not_Asked) drive["install"] = Install_Word(d.install);
      if (!d.error_code.empty()) drive["error_code"] = Q(d.error_code);
    } else {
      // An explicit null, rather than a missing key, marks an up-to-date drive.
      drive["update"] = QJsonValue::Null;
    }
    drives.append(drive);
  }
  root["drives"] = drives;
  root["updates"] = Updates_Offered(report.drives);
  // restart_needed appears only in install reports.
  if (report.command == "install") root["restart_needed"] = report.restart_needed;
  if (!report.error.empty()) root["error"] = Q(report.error);
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

}  // namespace quelta
