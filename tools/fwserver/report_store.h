// Usage reports: each one stored whole (its row and one row per query item, in order) in a
// SQLite file on one machine or in a PostgreSQL database that many servers share.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/fwserver/text.h"

namespace fwserver {

// Which release a report counts for in the automatic hold, and how: a success, or a
// failure whose package ran (the codes that say it never ran are not counted).
struct Report_Tally {
  std::string model;  // lower case
  std::string version;
  bool ng = false;
};

// A report as stored: every text bounded in length and valid UTF-8 without NUL, so each
// store takes it as it is.
struct Report {
  std::string script;     // e.g. put_succ_count.asp
  std::string raw_query;  // as received
  Query_Items items;      // decoded, in order
  // Set when it counts for a release of the catalogue: stored with it, in its hold counts.
  std::optional<Report_Tally> tally;
};
// Text as a store keeps it: valid UTF-8 without NUL (other bytes stand as U+FFFD), cut at a
// character boundary to at most max_bytes.
std::string Store_Text(const std::string& text, size_t max_bytes);

Report Report_Make(const std::string& script, const std::string& raw_query, const Query_Items& items);

// Nothing for a report that does not count: not a success or failure report, no model, or
// a failure with a code 1006..1014 (u_errcode, or u_err as the agent sends it).
std::optional<Report_Tally> Report_Tally_Of(const Report& report);

// When the server holds a release itself: at least min_reports counted reports, of which
// more than ng_percent percent failed.
struct Hold_Rule {
  unsigned min_reports = 20;
  unsigned ng_percent = 10;
};

// The rollout state of one release as stored, keyed by the model in lower case and the
// version.
struct Rollout_Row {
  std::string model, version;
  std::optional<int> share;  // none: catalog.ini's rollout=
  bool held = false;
  int64_t changed_at = 0;  // seconds since 1970
  std::string changed_by;
};

// A change a person makes to one release.
struct Rollout_Change {
  enum class Kind { Share, Hold, Resume };
  Kind kind = Kind::Share;
  int share = 100;          // with Share: the new share
  int catalog_share = 100;  // catalog.ini's, for the audit's figures when none was set
};

// Counted reports of one release (model in lower case) since its last resume.
struct Hold_Counts {
  std::string model, version;
  uint64_t reports = 0, ng = 0;
};

// One change, as the audit table keeps it.
struct Audit_Entry {
  int64_t id = 0;
  int64_t at = 0;  // seconds since 1970
  std::string who, model, version;
  std::string what;     // "share", "hold" or "resume"
  std::string figures;  // e.g. "100 -> 20", or the report counts behind a hold
};

class Report_Store {
 public:
  virtual ~Report_Store() = default;
  // Stores the report in one transaction: all of it or, with why, nothing; one with a tally
  // adds to its release's hold counts in the same transaction. Safe from several request
  // threads.
  virtual bool Add(const Report& report, std::string& why) = 0;

  // Rollout state. stamp grows with every change, so a reader knows when to read again.
  virtual bool Rollout_Stamp(int64_t& stamp, std::string& why) = 0;
  virtual bool Rollout_Read(std::vector<Rollout_Row>& rows, std::string& why) = 0;
  // Applies a person's change with its audit row in one transaction; changed false when
  // the release already was as asked (nothing is written then). Resume also zeroes the
  // release's hold counts.
  virtual bool Rollout_Apply(const std::string& model, const std::string& version,
                             const Rollout_Change& change, const std::string& who, bool& changed,
                             std::string& why) = 0;
  // Holds the release as who when its counts meet rule and it is not held yet, with its
  // audit row, in one transaction; held is true only for the one call that held it, however
  // many servers ask at once. counts: the figures looked at.
  virtual bool Hold_If_Due(const std::string& model, const std::string& version, const Hold_Rule& rule,
                           const std::string& who, bool& held, Hold_Counts& counts, std::string& why) = 0;
  virtual bool Hold_Counts_Read(std::vector<Hold_Counts>& counts, std::string& why) = 0;
  // The newest audit rows first, at most limit.
  virtual bool Audit_Read(size_t limit, std::vector<Audit_Entry>& entries, std::string& why) = 0;
};

// The store that --db names (a postgresql:// address or a SQLite file), opened for
// connections request threads at once; the schema is made or brought up to date. Nothing,
// with why, when it cannot be opened.
std::unique_ptr<Report_Store> Report_Store_Open(const std::string& db, unsigned connections,
                                                std::string& why);

// A row of a listing: each column's text, nothing for NULL.
using Listing_Row = std::vector<std::optional<std::string>>;
using Row_Sink = std::function<void(const Listing_Row&)>;

// Prints "script<TAB>model<TAB>version<TAB>count" lines, after a heading line, grouped by
// script, u_model and u_ver and sorted by them. A store without reports prints the heading
// only. Returns the exit code.
int Stats_Print(const std::string& db, std::ostream& out, std::ostream& err);

// Prints every report, oldest first, after a heading line: "time<TAB>script", then a TAB
// and key=value for each query item in order. Control characters are written \xNN. A
// store without reports prints the heading only. Returns the exit code.
int Reports_Print(const std::string& db, std::ostream& out, std::ostream& err);

}  // namespace fwserver
