// A simulated fleet against the update service as it runs in production: PCs ask the
// catalogue through nginx (https, from an address of their own each), a release is raised
// share by share with `fwserver rollout`, every PC offered it installs it and reports OK or
// NG a little later, and the service holds the release when its failures rise. Prints, per
// share, how many PCs were offered the release against how many should have been, when the
// hold came, and the rates of queries and reports; the last line holds the figures a script
// checks.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/fleet/fleet.h"
#include "bench/fleet/http.h"
#include "bench/fleet/options.h"
#include "bench/fleet/report_queue.h"
#include "bench/fleet/rollout_tool.h"
#include "common/never_ran.h"
#include "common/server_paths.h"

namespace {

using namespace quelta::fleet;
using Clock = std::chrono::steady_clock;

double Seconds_Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Quantile(std::vector<double> figures, double share) {
  if (figures.empty()) return 0;
  const size_t at = std::min(figures.size() - 1, static_cast<size_t>(share * figures.size()));
  std::nth_element(figures.begin(), figures.begin() + static_cast<long>(at), figures.end());
  return figures[at];
}

// Reports answered 200, by how the install ended, and reports not answered.
struct Tally {
  long ok = 0, failed = 0, never_ran = 0, errors = 0;
  long Reports() const { return ok + failed + never_ran; }
  Tally operator-(const Tally& o) const {
    return {ok - o.ok, failed - o.failed, never_ran - o.never_ran, errors - o.errors};
  }
};

struct Hold_Seen {
  bool seen = false;
  double at_s = 0;  // since the run began
  int share = 0;
  Tally reports;     // by then
  long offered = 0;  // PCs offered the release by then
};

class Fleet_Run {
 public:
  explicit Fleet_Run(const Options& o)
      : o_(o), pcs_(Fleet_Make(o.pcs, o.models, o.draw, o.seed)), state_(o.pcs), random_(o.seed + 1) {}

  int Run();

 private:
  struct Round {
    size_t offered = 0, fresh = 0, answered = 0, errors = 0;
    double seconds = 0;
    std::vector<double> ms;
    std::map<std::string, size_t> error_kinds;
    std::map<std::string, size_t> cache;  // replies by nginx's cache status
    size_t stale = 0;                     // replies nginx gave from its cache while it fetched anew
  };

  Round Ask_All();
  void Report_Worker();
  void Watch();
  bool Wait_Served(int share);
  bool Wait_Held_Everywhere();
  size_t Expected(int share) const;
  Tally Reports_Now() const { return {ok_, failed_, never_ran_, report_errors_}; }
  void Row(const std::string& share, size_t expected, const Round& round, const Tally& reports,
           double seconds, const std::vector<double>& report_ms);

  const Options& o_;
  std::vector<Pc> pcs_;
  std::vector<std::atomic<bool>> state_;  // offered once: its install is under way or reported
  std::mt19937_64 random_;
  Report_Queue queue_;
  Clock::time_point start_ = Clock::now();

  std::atomic<long> ok_{0}, failed_{0}, never_ran_{0}, report_errors_{0}, offered_pcs_{0}, probe_errors_{0};
  std::atomic<bool> armed_{false}, held_{false}, stop_{false};
  std::atomic<int> share_{0};
  std::mutex mutex_;  // hold_, after_hold_, report_ms_
  Hold_Seen hold_;
  // Offers that still went out once the hold was seen, by nginx's cache status.
  struct Late_Offers {
    long offers = 0, fresh = 0;  // fresh: to a PC never offered before, which installs it
    double last_s = 0;           // the last one, seconds after the hold was seen
  };
  std::map<std::string, Late_Offers> after_hold_;
  std::vector<double> report_ms_;
};

size_t Fleet_Run::Expected(int share) const {
  return static_cast<size_t>(std::count_if(pcs_.begin(), pcs_.end(), [&](const Pc& pc) {
    return pc.model == o_.release.model && pc.bucket < share;
  }));
}

Fleet_Run::Round Fleet_Run::Ask_All() {
  std::vector<size_t> order(pcs_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random_);
  std::atomic<size_t> next{0};
  Round total;
  std::mutex merge;
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < o_.threads; ++t) {
    workers.emplace_back([&, t] {
      Front_Client client("127.0.0.1", o_.front_port, o_.ca_file);
      std::mt19937_64 random(o_.seed * 1000 + static_cast<uint64_t>(t) + 7);
      std::uniform_int_distribution<int> install(0, o_.install_ms);
      Round mine;
      for (size_t at = next++; at < order.size(); at = next++) {
        const size_t i = order[at];
        const Pc& pc = pcs_[i];
        const std::string target =
            quelta::Catalog_Query_Url("", {pc.model}, "XP") + "&u_bucket=" + std::to_string(pc.bucket);
        const Answer answer = client.Get(pc.address, target);
        if (answer.status != 200) {
          ++mine.errors;
          ++mine.error_kinds[answer.status ? "HTTP " + std::to_string(answer.status) : answer.error];
          continue;
        }
        ++mine.answered;
        mine.ms.push_back(answer.ms);
        ++mine.cache[answer.cache.empty() ? "none" : answer.cache];
        if (answer.cache == "STALE" || answer.cache == "UPDATING") ++mine.stale;
        if (!Offers(answer.body, o_.release.model, o_.release.version)) continue;
        ++mine.offered;
        const bool fresh = !state_[i].exchange(true);
        if (held_) {
          std::lock_guard lock(mutex_);
          Late_Offers& late = after_hold_[answer.cache.empty() ? "none" : answer.cache];
          ++late.offers;
          late.fresh += fresh ? 1 : 0;
          late.last_s = std::max(late.last_s, Seconds_Since(start_) - hold_.at_s);
        }
        if (!fresh) continue;
        ++mine.fresh;
        ++offered_pcs_;
        queue_.Add(Clock::now() + std::chrono::milliseconds(install(random)), i);
      }
      std::lock_guard lock(merge);
      total.offered += mine.offered;
      total.fresh += mine.fresh;
      total.answered += mine.answered;
      total.errors += mine.errors;
      total.stale += mine.stale;
      for (const auto& [kind, count] : mine.cache) total.cache[kind] += count;
      total.ms.insert(total.ms.end(), mine.ms.begin(), mine.ms.end());
      for (const auto& [kind, count] : mine.error_kinds) total.error_kinds[kind] += count;
    });
  }
  for (auto& w : workers) w.join();
  total.seconds = Seconds_Since(start);
  return total;
}

void Fleet_Run::Report_Worker() {
  Front_Client client("127.0.0.1", o_.front_port, o_.ca_file);
  size_t i = 0;
  while (queue_.Take(&i)) {
    const Pc& pc = pcs_[i];
    // As the agent reports: a failure with its code where the user agreed, and the code of a
    // package that never ran always.
    auto kind = quelta::Report_Kind::Success;
    if (pc.outcome != Outcome::Ok)
      kind = pc.consented ? quelta::Report_Kind::Failure_Info : quelta::Report_Kind::Failure;
    std::string code = pc.outcome == Outcome::Failed ? kFirmwareFailedCode : kNeverRanCode;
    if (kind == quelta::Report_Kind::Failure && !quelta::Error_Code_Never_Ran(code)) code.clear();
    const Answer answer =
        client.Get(pc.address, quelta::Report_Url("", kind, "XP", pc.model, o_.release.version, code));
    if (answer.status == 200) {
      ++(pc.outcome == Outcome::Ok ? ok_ : pc.outcome == Outcome::Failed ? failed_ : never_ran_);
      std::lock_guard lock(mutex_);
      report_ms_.push_back(answer.ms);
    } else {
      ++report_errors_;
    }
    queue_.Done();
  }
}

// Asks every fwserver straight whether a PC of rollout number 0 is still offered the
// release; the first "no" after the first share is served is the hold.
void Fleet_Run::Watch() {
  while (!stop_) {
    if (armed_ && !held_) {
      for (int port : o_.direct_ports) {
        const Offer offer = Offered(port, o_.release, 0);
        if (offer == Offer::Error) ++probe_errors_;
        if (offer != Offer::No) continue;
        std::lock_guard lock(mutex_);
        hold_.seen = true;
        hold_.at_s = Seconds_Since(start_);
        hold_.share = share_;
        hold_.reports = Reports_Now();
        hold_.offered = offered_pcs_;
        held_ = true;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Until every fwserver offers the release to rollout number share - 1 and no higher (or the
// release is held); bounded.
bool Fleet_Run::Wait_Served(int share) {
  for (int tries = 0; tries < 600; ++tries) {
    if (held_) return true;
    bool all = true;
    for (int port : o_.direct_ports) {
      all = all && Offered(port, o_.release, share - 1) == Offer::Yes &&
            (share == 100 || Offered(port, o_.release, share) == Offer::No);
    }
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool Fleet_Run::Wait_Held_Everywhere() {
  for (int tries = 0; tries < 600; ++tries) {
    bool all = true;
    for (int port : o_.direct_ports) all = all && Offered(port, o_.release, 0) == Offer::No;
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void Fleet_Run::Row(const std::string& share, size_t expected, const Round& round, const Tally& reports,
                    double seconds, const std::vector<double>& report_ms) {
  std::printf("%6s %8zu %8zu %6zu %8zu %8.0f %7.1f %7.1f %6zu %8ld %6ld %6ld %6ld %6ld %7.1f %7.1f\n",
              share.c_str(), round.offered, expected, round.fresh, round.answered,
              round.seconds > 0 ? static_cast<double>(round.answered) / round.seconds : 0.0,
              Quantile(round.ms, 0.5), Quantile(round.ms, 0.99), round.errors, reports.Reports(), reports.ok,
              reports.failed, reports.never_ran, reports.errors,
              seconds > 0 ? static_cast<double>(reports.Reports()) / seconds : 0.0,
              Quantile(report_ms, 0.99));
  std::printf("       nginx's cache:");
  for (const auto& [kind, count] : round.cache) std::printf(" %s %zu", kind.c_str(), count);
  std::printf("\n");
  for (const auto& [kind, count] : round.error_kinds)
    std::printf("       query errors: %zu x %.200s\n", count, kind.c_str());
  std::fflush(stdout);
}

int Fleet_Run::Run() {
  std::map<std::string, size_t> per_model;
  for (const Pc& pc : pcs_) ++per_model[pc.model];
  std::printf("fleet: %zu PCs (", pcs_.size());
  bool first = true;
  for (const auto& [model, count] : per_model) {
    std::printf("%s%s %zu", first ? "" : ", ", model.c_str(), count);
    first = false;
  }
  std::printf(
      "), release %s %s\n"
      "installs: firmware failing %.0f %%, never run %.0f %%; failures sent with their code by %.0f %% of "
      "users\n"
      "%d PCs asking at once, through nginx (https, one address per PC) to %zu fwserver processes on one "
      "database\n",
      o_.release.model.c_str(), o_.release.version.c_str(), o_.draw.failed, o_.draw.never_ran,
      o_.draw.consented, o_.threads, o_.direct_ports.size());

  // A release at share 0 (catalog.ini's rollout=0) goes to nobody: else the server does not
  // know shares, and nothing below would mean anything.
  for (int port : o_.direct_ports) {
    const Offer offer = Offered(port, o_.release, 0);
    if (offer != Offer::No) {
      std::fprintf(stderr, "fleet: fwserver on port %d %s before the first share is set\n", port,
                   offer == Offer::Yes ? "offers the release" : "does not answer the catalogue");
      return 1;
    }
  }

  std::vector<std::thread> reporters;
  for (int t = 0; t < o_.report_threads; ++t) reporters.emplace_back([this] { Report_Worker(); });
  std::thread watcher([this] { Watch(); });
  auto finish = [&] {
    queue_.Close();
    stop_ = true;
    for (auto& r : reporters) r.join();
    watcher.join();
  };

  std::printf("%6s %8s %8s %6s %8s %8s %7s %7s %6s %8s %6s %6s %6s %6s %7s %7s\n", "share", "offered",
              "expected", "new", "queries", "q/s", "p50 ms", "p99 ms", "q err", "reports", "OK", "NG", "n/r",
              "r err", "r/s", "p99 ms");
  size_t mismatches = 0;
  auto step = [&](const std::string& label, size_t expected, bool after_hold) {
    const Tally before = Reports_Now();
    {
      std::lock_guard lock(mutex_);
      report_ms_.clear();
    }
    const auto started = Clock::now();
    const Round round = Ask_All();
    const bool drained = queue_.Drain(std::chrono::seconds(60 + o_.install_ms / 1000));
    std::vector<double> report_ms;
    {
      std::lock_guard lock(mutex_);
      report_ms = report_ms_;
    }
    Row(label, expected, round, Reports_Now() - before, Seconds_Since(started), report_ms);
    if (!drained) std::printf("       reports still waiting after the step's bound\n");
    // Before a hold every PC below the share is offered the release and nobody else; only a
    // reply nginx served from its cache while it fetched anew may still be the share's before.
    // Once held, nobody.
    const bool off = round.offered > expected || round.offered + round.stale < expected;
    if (after_hold ? round.fresh != 0 : !held_ && off) ++mismatches;
    return round;
  };

  size_t query_errors = 0;
  for (size_t s = 0; s < o_.shares.size() && !held_; ++s) {
    const int share = o_.shares[s];
    const std::string error = Rollout_Set(o_.fwserver, o_.db, o_.data, o_.release, std::to_string(share));
    if (!error.empty()) {
      std::fprintf(stderr, "fleet: %s\n", error.c_str());
      finish();
      return 1;
    }
    if (!Wait_Served(share)) {
      std::fprintf(stderr, "fleet: share %d %% not served by every fwserver within 30 s\n", share);
      finish();
      return 1;
    }
    share_ = share;
    armed_ = true;
    // The front's cache may still hold replies of the share before.
    if (s > 0) std::this_thread::sleep_for(std::chrono::seconds(o_.cache_seconds));
    if (held_) break;
    query_errors += step(std::to_string(share), Expected(share), false).errors;
  }
  long offered_after_round = -1, fresh_after_round = -1;
  if (held_) {
    if (!Wait_Held_Everywhere()) std::printf("fleet: not every fwserver holds the release after 30 s\n");
    std::this_thread::sleep_for(std::chrono::seconds(o_.cache_seconds));
    const Round after = step("held", 0, true);
    query_errors += after.errors;
    offered_after_round = static_cast<long>(after.offered);
    fresh_after_round = static_cast<long>(after.fresh);
  }
  finish();

  const double run_s = Seconds_Since(start_);
  const Tally all = Reports_Now();
  std::printf(
      "run: %.1f s, %ld PCs offered the release, %ld reports answered (%ld OK, %ld NG, %ld never ran; "
      "NG %.1f %% of those that ran), %ld report errors, %ld probe errors\n",
      run_s, offered_pcs_.load(), all.Reports(), all.ok, all.failed, all.never_ran,
      all.ok + all.failed ? 100.0 * static_cast<double>(all.failed) / static_cast<double>(all.ok + all.failed)
                          : 0.0,
      all.errors, probe_errors_.load());
  Hold_Seen hold;
  std::map<std::string, Late_Offers> after_hold;
  {
    std::lock_guard lock(mutex_);
    hold = hold_;
    after_hold = after_hold_;
  }
  Late_Offers late;
  for (const auto& [kind, l] : after_hold) {
    late.offers += l.offers;
    late.fresh += l.fresh;
    late.last_s = std::max(late.last_s, l.last_s);
  }
  if (hold.seen) {
    std::printf(
        "hold: seen %.1f s into the run at share %d %%, after %ld reports answered (%ld OK, %ld NG, %ld "
        "never "
        "ran); %ld PCs had been offered the release by then\n",
        hold.at_s, hold.share, hold.reports.Reports(), hold.reports.ok, hold.reports.failed,
        hold.reports.never_ran, hold.offered);
    std::printf(
        "      after it %ld more offers, %ld of them to PCs never offered before, the last %.1f s after it\n"
        "      (replies cached, or from a process that had not read the hold yet), by nginx's cache "
        "status:\n",
        late.offers, late.fresh, late.last_s);
    for (const auto& [kind, l] : after_hold)
      std::printf("        %-12s %6ld offers, %5ld new, the last %5.1f s after the hold\n", kind.c_str(),
                  l.offers, l.fresh, l.last_s);
    std::printf("      the round after the hold: %ld offers, %ld to PCs never offered before\n",
                offered_after_round, fresh_after_round);
  } else {
    std::printf("hold: none\n");
  }
  std::printf(
      "result: held=%d reports_at_hold=%ld offered_at_hold=%ld new_after_hold=%ld "
      "offered_after_hold_round=%ld "
      "new_after_hold_round=%ld mismatches=%zu query_errors=%zu report_errors=%ld ok=%ld failed=%ld "
      "never_ran=%ld\n",
      hold.seen ? 1 : 0, hold.reports.Reports(), hold.offered, late.fresh, offered_after_round,
      fresh_after_round, mismatches, query_errors, all.errors, all.ok, all.failed, all.never_ran);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  Options options;
  if (!Options_Parse(argc, argv, &options)) return 2;
  Fleet_Run run(options);
  return run.Run();
}
