/*
 * Keeps each release's rollout state (a share override and a held flag) as an immutable snapshot
 * read from the report store, and answers whether a catalogue record is offered to a device
 * bucket. Refresh rebuilds the snapshot only when the store's stamp moved, under the refresh_
 * mutex, and publishes it through state_.store; readers take it through Current(). Change and
 * After_Report write through the store and then call Refresh, so later offers see the result.
 * Rollout_Command opens the store and catalogue of a data folder, applies one share, hold or
 * resume, and prints that release's resulting status.
 */
#include "tools/fwserver/rollout.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "tools/fwserver/options.h"
#include "tools/fwserver/record_signatures.h"
#include "tools/fwserver/text.h"

namespace fwserver {
namespace {

constexpr size_t kMaxWho = 64;

// A release in the store: the model in lower case, the version trimmed.
using Release_Key = std::pair<std::string, std::string>;
// Trimming and lower-casing the model make "ModelX " and "modelx" the same release.
Release_Key Key_Of(const std::string& model, const std::string& version) {
  return {Lower(Trim(model)), Trim(version)};
}

// This returns the first record of that model whose version equals the key's version.
const Catalog_Record* Find(const Catalog& catalog, const Release_Key& key) {
  auto found = catalog.by_model.find(key.first);
  if (found == catalog.by_model.end()) return nullptr;
  for (size_t i : found->second)
    if (catalog.records[i].version == key.second) return &catalog.records[i];
  return nullptr;
}

bool Who_Valid(const std::string& who, std::string& why) {
  // Store_Text returning the input unchanged means it is valid UTF-8 without NUL and within 64
  // bytes, and the loop also refuses the other control bytes.
  bool ok = !who.empty() && who.size() <= kMaxWho && Store_Text(who, kMaxWho) == who;
  for (unsigned char c : who) ok = ok && c >= 0x20 && c != 0x7f;
  if (!ok) why = "who must be 1 to " + std::to_string(kMaxWho) + " bytes of UTF-8 without control characters";
  return ok;
}

}  // namespace

// A new state has stamp -1, the value Refresh compares the store's stamp against. version is the
// newest changed_at, or 0 when none is set.
struct Rollout::State {
  int64_t stamp = -1;
  uint64_t version = 0;
  std::map<Release_Key, Rollout_Row> rows;
};

// Only one or two decimal digits are accepted, so buckets run 0–99: "7" gives 7, while "100" or
// "x" gives kBucketDefault.
int Bucket_Parse(const std::string& text) {
  if (text.empty() || text.size() > 2) return kBucketDefault;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kBucketDefault;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string Utc_Text(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

Rollout::Rollout(Report_Store& store, const Catalog_Service& catalog, Hold_Rule rule)
    : store_(store), catalog_(catalog), rule_(rule), state_(std::make_shared<const State>()) {
  std::string why;
  // A failure is only logged, and offers then follow catalog.ini's shares alone.
  if (!Refresh(why))
    std::fprintf(stderr, "fwserver: rollout state not read: %s\n", Printable(why).substr(0, 400).c_str());
}

bool Rollout::Refresh(std::string& why) {
  std::lock_guard lock(refresh_);
  int64_t stamp = 0;
  if (!store_.Rollout_Stamp(stamp, why)) return false;
  // An unchanged stamp skips reading every row.
  if (stamp == Current()->stamp) return true;
  std::vector<Rollout_Row> rows;
  if (!store_.Rollout_Read(rows, why)) return false;
  auto state = std::make_shared<State>();
  state->stamp = stamp;
  for (auto& row : rows) {
    // Rows without a change time leave the version as it is.
    if (row.changed_at > 0) state->version = std::max(state->version, static_cast<uint64_t>(row.changed_at));
    Release_Key key{row.model, row.version};
    state->rows.emplace(std::move(key), std::move(row));
  }
  // Readers still holding the old snapshot keep it valid until they drop it.
  state_.store(state);
  return true;
}

// A hold wins over any share. Bucket 37 with share 20 is not offered, while with share 50 it is,
// so share 100 offers every bucket 0–99 and share 0 offers none.
bool Rollout::Offered(const Catalog_Record& record, int bucket) const {
  const auto state = Current();
  int share = record.rollout;
  auto found = state->rows.find(Key_Of(record.model, record.version));
  if (found != state->rows.end()) {
    if (found->second.held) return false;
    if (found->second.share) share = *found->second.share;
  }
  return bucket < share;
}

uint64_t Rollout::Version() const { return Current()->version; }

std::vector<Release_Status> Rollout::Releases(std::string& why) const {
  const auto state = Current();
  const auto catalog = catalog_.Current();
  std::vector<Hold_Counts> counts;
  // On a read failure the list is empty and why is set.
  if (!store_.Hold_Counts_Read(counts, why)) return {};
  std::map<Release_Key, Hold_Counts> counted;
  for (auto& c : counts) counted[{c.model, c.version}] = c;

  std::vector<Release_Status> list;
  std::set<Release_Key> listed;
  auto fill = [&](Release_Status& status, const Release_Key& key) {
    auto row = state->rows.find(key);
    if (row != state->rows.end()) {
      status.share_set = row->second.share.has_value();
      if (status.share_set) status.share = *row->second.share;
      status.held = row->second.held;
      status.changed_at = row->second.changed_at;
      status.changed_by = row->second.changed_by;
    }
    auto c = counted.find(key);
    if (c != counted.end()) {
      status.reports = c->second.reports;
      status.ng = c->second.ng;
    }
  };
  // Catalogue releases come first in catalogue order, and a repeated model and version is listed
  // once.
  for (const Catalog_Record& record : catalog->records) {
    const Release_Key key = Key_Of(record.model, record.version);
    if (!listed.insert(key).second) continue;
    Release_Status status;
    status.model = record.model;
    status.version = record.version;
    status.catalog_share = status.share = record.rollout;
    fill(status, key);
    list.push_back(std::move(status));
  }
  // Stored releases no longer in the catalogue follow in key order, with in_catalog false.
  for (const auto& [key, row] : state->rows) {
    if (!listed.insert(key).second) continue;
    Release_Status status;
    status.model = key.first;
    status.version = key.second;
    status.in_catalog = false;
    fill(status, key);
    list.push_back(std::move(status));
  }
  return list;
}

bool Rollout::Change(const std::string& model, const std::string& version, const std::string& who,
                     const Rollout_Change& asked, std::string& why) {
  if (!Who_Valid(who, why)) return false;
  const auto catalog = catalog_.Current();
  const Release_Key key = Key_Of(model, version);
  const Catalog_Record* record = Find(*catalog, key);
  if (!record) {
    why = "no record of model " + Printable(Trim(model)).substr(0, 200) + " version " +
          Printable(Trim(version)).substr(0, 200) + " in the catalogue";
    return false;
  }
  Rollout_Change change = asked;
  // The catalogue share goes with the change so the audit has an old figure when none was stored.
  change.catalog_share = record->rollout;
  bool changed = false;
  // changed is not looked at, so asking for the state a release already has still succeeds.
  if (!store_.Rollout_Apply(key.first, key.second, change, who, changed, why)) return false;
  std::string ignored;
  // The change is already stored, so a failed refresh is not reported here.
  Refresh(ignored);
  return true;
}

bool Rollout::Set_Share(const std::string& model, const std::string& version, int percent,
                        const std::string& who, std::string& why) {
  if (percent < 0 || percent > 100) {
    why = "a share is a whole number 0 to 100";
    return false;
  }
  return Change(model, version, who, {Rollout_Change::Kind::Share, percent}, why);
}

bool Rollout::Hold(const std::string& model, const std::string& version, const std::string& who,
                   std::string& why) {
  return Change(model, version, who, {Rollout_Change::Kind::Hold}, why);
}

bool Rollout::Resume(const std::string& model, const std::string& version, const std::string& who,
                     std::string& why) {
  return Change(model, version, who, {Rollout_Change::Kind::Resume}, why);
}

std::vector<Audit_Entry> Rollout::Audit(size_t limit, std::string& why) const {
  std::vector<Audit_Entry> entries;
  // A failed read gives an empty list with why set.
  if (!store_.Audit_Read(limit, entries, why)) entries.clear();
  return entries;
}

void Rollout::Tally(Report& report) const {
  report.tally = Report_Tally_Of(report);
  // Only releases in the current catalogue keep a tally, and other reports are stored uncounted.
  if (report.tally && !Find(*catalog_.Current(), {report.tally->model, report.tally->version}))
    report.tally.reset();
}

void Rollout::After_Report(const Report& report) {
  const auto& tally = report.tally;
  if (!tally) return;
  // Only a release nobody held yet needs a look at its counts.
  const Release_Key key{tally->model, tally->version};
  const auto state = Current();
  auto row = state->rows.find(key);
  // The snapshot may be stale, but Hold_If_Due decides in the store, so a second hold cannot
  // follow.
  if (row != state->rows.end() && row->second.held) return;
  bool held = false;
  Hold_Counts counts;
  std::string why;
  if (!store_.Hold_If_Due(key.first, key.second, rule_, kAutomaticWho, held, counts, why)) {
    std::fprintf(stderr, "fwserver: hold not checked: %s\n", Printable(why).substr(0, 400).c_str());
    return;
  }
  if (!held) return;
  std::fprintf(stderr,
               "fwserver: release held: model %s version %s, %llu of %llu counted reports failed (more than "
               "%u%% of at least %u)\n",
               Printable(key.first).substr(0, 200).c_str(), Printable(key.second).substr(0, 200).c_str(),
               static_cast<unsigned long long>(counts.ng), static_cast<unsigned long long>(counts.reports),
               rule_.ng_percent, rule_.min_reports);
  // Refreshing at once makes Offered stop offering the held release.
  Refresh(why);
}

int Rollout_Command(int argc, char** argv, std::ostream& out, std::ostream& err) {
  std::string db;
  std::vector<std::string> plain;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--db" && i + 1 < argc) {
      db = argv[++i];
    } else if (arg.rfind("--db=", 0) == 0) {
      db = arg.substr(5);
    } else if (arg.rfind("--", 0) == 0 || plain.size() == 4) {
      err << "fwserver: rollout: unexpected " << Printable(arg).substr(0, 200) << "\n" << Usage_Text();
      return 2;
    } else {
      plain.push_back(arg);
    }
  }
  if (plain.size() != 4) {
    err << "fwserver: rollout needs <data folder> MODEL VERSION <percent>|hold|resume\n" << Usage_Text();
    return 2;
  }
  const std::string& folder = plain[0];
  const std::string& action = plain[3];
  int percent = -1;
  if (action != "hold" && action != "resume") {
    // Up to three digits go through atoi: "100" passes, "101" fails the range check and "0100" is
    // too long. Non-digits leave percent at -1.
    if (action.size() <= 3 && action.find_first_not_of("0123456789") == std::string::npos && !action.empty())
      percent = std::atoi(action.c_str());
    if (percent < 0 || percent > 100) {
      err << "fwserver: rollout: " << Printable(action).substr(0, 200)
          << " is neither a share 0 to 100 nor hold or resume\n";
      return 2;
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    err << "fwserver: no data folder " << Printable(folder).substr(0, 400) << "\n";
    return 2;
  }
  // Without --db, the store is reports.sqlite in the data folder.
  if (db.empty()) db = (std::filesystem::path(folder) / "reports.sqlite").string();
  std::string why;
  auto store = Report_Store_Open(db, 1, why);
  if (!store) {
    // A PostgreSQL address is not echoed, only the SQLite path is.
    err << "fwserver: report store " << (Is_Postgres_Address(db) ? "(PostgreSQL)" : Printable(db)) << ": "
        << why << "\n";
    return 1;
  }
  const std::filesystem::path root(folder);
  Catalog_Service catalog(root / "catalog.ini", root / kCatalogSignaturesName);
  Rollout rollout(*store, catalog, Hold_Rule{});
  std::string who;
  if (const char* user = std::getenv("USER"); user && *user) who = user;
  if (who.empty())
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) who = pw->pw_name;
  // The name comes from $USER, then the password entry, then "cli", cut to 64 bytes; Who_Valid can
  // still refuse it.
  who = Store_Text(who.empty() ? "cli" : who, kMaxWho);
  bool ok = action == "hold"     ? rollout.Hold(plain[1], plain[2], who, why)
            : action == "resume" ? rollout.Resume(plain[1], plain[2], who, why)
                                 : rollout.Set_Share(plain[1], plain[2], percent, who, why);
  if (!ok) {
    err << "fwserver: rollout: " << Printable(why) << "\n";
    // Exit 2 means an unknown release or a refused who, and exit 1 means a store failure.
    return why.find("in the catalogue") != std::string::npos || why.find("who ") == 0 ? 2 : 1;
  }
  // Only the changed release is printed; if Releases fails, nothing is printed and the exit is
  // still 0.
  for (const Release_Status& status : rollout.Releases(why)) {
    if (Key_Of(status.model, status.version) != Key_Of(plain[1], plain[2])) continue;
    out << Printable(status.model) << ' ' << Printable(status.version) << ": "
        << (status.held ? "held" : "share " + std::to_string(status.share) + "%")
        << (status.share_set ? "" : " (catalog.ini)") << "\n";
  }
  return 0;
}

}  // namespace fwserver
