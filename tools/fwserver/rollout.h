// Staged rollout: which PCs a firmware release is offered to, and the hold that stops it.
//
// Each PC keeps a number 0..99 (its bucket) and sends it with every catalogue query; a
// record goes to a PC whose bucket is below the record's share. The share is catalog.ini's
// rollout= unless a person set one (the dashboard, "fwserver rollout"); a held release goes
// to nobody. Shares and holds live in the report store, so every fwserver on one database
// serves the same ones within a couple of seconds, and each change leaves an audit row
// saying who did what and when. When too many counted reports of a release failed, the
// server holds it itself ("fwserver" as who); only a person resumes it.
//
// One Rollout per process, made in main and reached through Server_Context::rollout. All
// its members may be called from any thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tools/fwserver/catalog.h"
#include "tools/fwserver/report_store.h"

namespace fwserver {

// A query without a bucket, or with one that is not a whole number 0..99, counts as 99:
// it gets only what is offered to every PC.
inline constexpr int kBucketDefault = 99;
int Bucket_Parse(const std::string& text);

// Who the automatic hold is recorded as.
inline constexpr const char* kAutomaticWho = "fwserver";

// One release as the dashboard lists it.
struct Release_Status {
  std::string model, version;  // as catalog.ini spells them
  bool in_catalog = true;      // false: only the store still knows it
  int share = 100;             // in effect: the one a person set, else catalog.ini's
  bool share_set = false;      // a person set the share; catalog.ini's rollout= is not used
  int catalog_share = 100;     // catalog.ini's rollout= (100 without one)
  bool held = false;           // offered to nobody
  int64_t changed_at = 0;      // last change, seconds since 1970 (0: never changed)
  std::string changed_by;
  uint64_t reports = 0, ng = 0;  // counted reports since the last resume, and the failed ones
};

// "yyyy-mm-dd hh:mm:ss" in UTC.
std::string Utc_Text(int64_t seconds);

class Rollout {
 public:
  Rollout(Report_Store& store, const Catalog_Service& catalog, Hold_Rule rule);

  // Reads the state again when another process (or this one) changed it. Cheap when
  // nothing changed; false, with why, when the store cannot be read (the old state stays).
  bool Refresh(std::string& why);

  // The releases of the catalogue in service, in file order, then those only the store
  // knows; with the state in effect and the counted reports of each.
  std::vector<Release_Status> Releases(std::string& why) const;

  // Changes by a person: model (any case) and version must name a release of the
  // catalogue in service; who is 1 to 64 bytes without control characters; percent
  // 0..100. Each writes the state and its audit row at once, and is served at once by this
  // process and within a couple of seconds by the others. False, with why, otherwise.
  bool Set_Share(const std::string& model, const std::string& version, int percent, const std::string& who,
                 std::string& why);
  bool Hold(const std::string& model, const std::string& version, const std::string& who, std::string& why);
  // Also starts the release's report counts afresh, so old failures do not hold it again.
  bool Resume(const std::string& model, const std::string& version, const std::string& who, std::string& why);

  // The newest changes first, at most limit of them.
  std::vector<Audit_Entry> Audit(size_t limit, std::string& why) const;

  // --- used by the server itself ---

  // Whether record goes to a PC of bucket, by the state in effect now.
  bool Offered(const Catalog_Record& record, int bucket) const;
  // The newest change time of the state, seconds since 1970: part of the catalogue's seal
  // version, so a change of shares or holds always makes it grow.
  uint64_t Version() const;
  // Before a report is stored: its tally when it counts for a release of the catalogue in
  // service (reports of other models and versions never fill the hold counts).
  void Tally(Report& report) const;
  // After a report was stored: holds its release when the rule says so (once, however
  // many servers see the threshold together), logging the figures to stderr.
  void After_Report(const Report& report);

 private:
  struct State;
  std::shared_ptr<const State> Current() const { return state_.load(); }
  bool Change(const std::string& model, const std::string& version, const std::string& who,
              const Rollout_Change& change, std::string& why);

  Report_Store& store_;
  const Catalog_Service& catalog_;
  Hold_Rule rule_;
  std::mutex refresh_;  // one reader of the store at a time, so an older read never wins
  std::atomic<std::shared_ptr<const State>> state_;
};

// "fwserver rollout [--db DB] <data folder> MODEL VERSION <percent>|hold|resume": the
// arguments after "rollout". Changes as the user running it (who: $USER, else "cli").
// Returns the exit code: 0 done, 1 the store failed, 2 a bad command line or release.
int Rollout_Command(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace fwserver
