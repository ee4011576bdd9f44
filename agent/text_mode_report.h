// What the text mode tells: each drive with the update the server offers for it, and what
// became of its download and its installation, as lines for a person or as one JSON
// document for a script.
#pragma once
#include <QByteArray>
#include <cstdint>
#include <string>
#include <vector>

namespace quelta {

enum class Fetch_State {
  Not_Asked,  // no download was asked for
  Present,    // the package was whole on disk already
  Done,       // fetched now
  Failed,
};

enum class Install_State {
  Not_Asked,  // no installation was asked for
  Ok,         // the installer said OK
  Failed,     // the installer said NG
  No_Result,  // the installer ran and left no result
  Not_Run,    // the package was not there to run
};

struct Drive_Report {
  int slot = 0;
  std::string model;
  std::string firmware;  // the drive's version
  std::string serial;    // empty when the drive gives none
  // The update the server offers: its catalogue section (empty when the drive is up to
  // date), version and size in bytes.
  std::string section;
  std::string version;
  int64_t size = 0;
  Fetch_State fetch = Fetch_State::Not_Asked;
  std::string file;  // the package on disk, once it is there
  Install_State install = Install_State::Not_Asked;
  std::string error_code;  // the installer's, when it gave one

  bool Offered() const { return !section.empty(); }
};

struct Text_Report {
  std::string command;  // list, download, install
  std::string server;
  std::vector<Drive_Report> drives;
  bool restart_needed = false;
  std::string error;  // why the command could not do its work, "" when it could
};

int Updates_Offered(const std::vector<Drive_Report>& drives);

// The drives as plain columns with a heading, then a line counting the updates.
std::string Drive_Table(const std::vector<Drive_Report>& drives);
// One line per offered update: where its package is, or that it did not come.
std::string Download_Lines(const std::vector<Drive_Report>& drives);
// One line per offered update: what its installation came to.
std::string Install_Lines(const std::vector<Drive_Report>& drives, bool restart_needed);

// The report as one JSON document (indented, ending in a line break).
QByteArray Report_Json(const Text_Report& report);

}  // namespace quelta
