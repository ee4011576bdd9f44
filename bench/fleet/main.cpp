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
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/fleet/fleet.h"
#include "bench/fleet/http.h"
#include "bench/fleet/rollout_tool.h"
#include "common/server_paths.h"

namespace {

using namespace quelta::fleet;
using Clock = std::chrono::steady_clock;

struct Options {
  int front_port = 0;
  std::string ca_file;
  std::vector<int> direct_ports;
  std::string fwserver, db, data;
  Release release;
  std::vector<Model_Weight> models;
  size_t pcs = 10000;
  double fail_percent = 0;
  std::vector<int> shares = {1, 5, 10, 25, 50, 100};
  uint64_t seed = 1;
  int threads = 16;
  int report_threads = 4;
  int install_ms = 5000;
  int cache_seconds = 6;
};

const char* const kUsage =
    "usage: fleet_bench --front PORT --ca CERT --direct PORT [--direct PORT...]\n"
    "                   --fwserver PATH --db URL --data DIR --release MODEL:VERSION [options]\n"
    "  --front PORT        nginx's https port on 127.0.0.1, CERT its certificate\n"
    "  --direct PORT       an fwserver process behind it (plain http), asked straight for its state\n"
    "  --models LIST       the fleet's drive models, MODEL[:WEIGHT],... (default: the release's)\n"
    "  --pcs N             PCs (default 10000, at most 250000)\n"
    "  --fail-percent P    share of installs that end NG (0..100, default 0)\n"
    "  --shares LIST       the release's share at each step, rising (default 1,5,10,25,50,100)\n"
    "  --seed N            the fleet's draw (default 1)\n"
    "  --threads N         PCs asking at once (default 16); --report-threads N reporting (default 4)\n"
    "  --install-ms N      a PC reports within N ms of being offered (default 5000)\n"
    "  --cache-seconds N   wait after a change until no cached reply predates it (default 6)\n";

bool Number(const std::string& text, long low, long high, long* out) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
  *out = value;
  return true;
}

bool Parse(int argc, char** argv, Options* o) {
  std::string models;
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i], value;
    const size_t eq = key.find('=');
    if (eq != std::string::npos) {
      value = key.substr(eq + 1);
      key.resize(eq);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      std::fprintf(stderr, "fleet: %s needs a value\n", key.c_str());
      return false;
    }
    long n = 0;
    bool ok = true;
    if (key == "--front") {
      ok = Number(value, 1, 65535, &n), o->front_port = static_cast<int>(n);
    } else if (key == "--ca") {
      o->ca_file = value;
    } else if (key == "--direct") {
      ok = Number(value, 1, 65535, &n), o->direct_ports.push_back(static_cast<int>(n));
    } else if (key == "--fwserver") {
      o->fwserver = value;
    } else if (key == "--db") {
      o->db = value;
    } else if (key == "--data") {
      o->data = value;
    } else if (key == "--release") {
      const size_t colon = value.find(':');
      ok = colon != std::string::npos && colon > 0 && colon + 1 < value.size() && value.size() <= 128;
      if (ok) o->release = {value.substr(0, colon), value.substr(colon + 1)};
    } else if (key == "--models") {
      models = value;
    } else if (key == "--pcs") {
      ok = Number(value, 1, static_cast<long>(kMaxPcs), &n), o->pcs = static_cast<size_t>(n);
    } else if (key == "--fail-percent") {
      ok = Number(value, 0, 100, &n), o->fail_percent = static_cast<double>(n);
    } else if (key == "--shares") {
      o->shares.clear();
      size_t start = 0;
      while (ok && start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        ok = Number(value.substr(start, comma - start), 1, 100, &n) &&
             (o->shares.empty() || n > o->shares.back()) && o->shares.size() < 100;
        o->shares.push_back(static_cast<int>(n));
        start = comma + 1;
      }
    } else if (key == "--seed") {
      ok = Number(value, 0, 1L << 62, &n), o->seed = static_cast<uint64_t>(n);
    } else if (key == "--threads") {
      ok = Number(value, 1, 256, &n), o->threads = static_cast<int>(n);
    } else if (key == "--report-threads") {
      ok = Number(value, 1, 256, &n), o->report_threads = static_cast<int>(n);
    } else if (key == "--install-ms") {
      ok = Number(value, 0, 600000, &n), o->install_ms = static_cast<int>(n);
    } else if (key == "--cache-seconds") {
      ok = Number(value, 0, 600, &n), o->cache_seconds = static_cast<int>(n);
    } else {
      std::fprintf(stderr, "fleet: unknown option %s\n%s", key.c_str(), kUsage);
      return false;
    }
    if (!ok) {
      std::fprintf(stderr, "fleet: bad value for %s: %.100s\n", key.c_str(), value.c_str());
      return false;
    }
  }
  o->models = Models_Parse(models.empty() ? o->release.model : models);
  const bool release_in_fleet = std::any_of(
      o->models.begin(), o->models.end(), [&](const Model_Weight& m) { return m.model == o->release.model; });
  if (o->front_port == 0 || o->ca_file.empty() || o->direct_ports.empty() || o->fwserver.empty() ||
      o->db.empty() || o->data.empty() || o->release.model.empty() || !release_in_fleet) {
    std::fprintf(stderr, "fleet: %s\n%s",
                 o->models.empty()   ? "bad --models"
                 : !release_in_fleet ? "no PC of the fleet has the release's model"
                                     : "missing a required option",
                 kUsage);
    return false;
  }
  return true;
}

double Seconds_Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Quantile(std::vector<double> figures, double share) {
  if (figures.empty()) return 0;
  const size_t at = std::min(figures.size() - 1, static_cast<size_t>(share * figures.size()));
  std::nth_element(figures.begin(), figures.begin() + static_cast<long>(at), figures.end());
  return figures[at];
}

// Installs waiting to be reported, by when each report is due.
class Report_Queue {
 public:
  void Add(Clock::time_point due, size_t pc) {
    std::lock_guard lock(mutex_);
    due_.emplace(due, pc);
    ++pending_;
    wake_.notify_all();
  }
  // The next PC whose report is due; false once closed.
  bool Take(size_t* pc) {
    std::unique_lock lock(mutex_);
    while (true) {
      if (closed_) return false;
      if (!due_.empty() && due_.top().first <= Clock::now()) {
        *pc = due_.top().second;
        due_.pop();
        return true;
      }
      if (due_.empty())
        wake_.wait(lock);
      else
        wake_.wait_until(lock, due_.top().first);
    }
  }
  void Done() {
    std::lock_guard lock(mutex_);
    --pending_;
    wake_.notify_all();
  }
  // Until every report added so far was sent; false after limit.
  bool Drain(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, limit, [&] { return pending_ == 0; });
  }
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake_.notify_all();
  }

 private:
  using Item = std::pair<Clock::time_point, size_t>;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> due_;
  size_t pending_ = 0;
  bool closed_ = false;
};

struct Hold_Seen {
  bool seen = false;
  double at_s = 0;  // since the run began
  int share = 0;
  long reports = 0, ok = 0, ng = 0;  // answered 200 by then
  long offered = 0;                  // PCs offered the release by then
};

class Fleet_Run {
 public:
  explicit Fleet_Run(const Options& o)
      : o_(o),
        pcs_(Fleet_Make(o.pcs, o.models, o.fail_percent, o.seed)),
        state_(o.pcs),
        random_(o.seed + 1) {}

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
  void Row(const std::string& share, size_t expected, const Round& round, long ok_before, long ng_before,
           long errors_before, double seconds, const std::vector<double>& report_ms);

  const Options& o_;
  std::vector<Pc> pcs_;
  std::vector<std::atomic<bool>> state_;  // offered once: its install is under way or reported
  std::mt19937_64 random_;
  Report_Queue queue_;
  Clock::time_point start_ = Clock::now();

  std::atomic<long> ok_{0}, ng_{0}, report_errors_{0}, offered_pcs_{0}, probe_errors_{0};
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
    const auto kind = pc.fails ? quelta::Report_Kind::Failure : quelta::Report_Kind::Success;
    const Answer answer =
        client.Get(pc.address, quelta::Report_Url("", kind, "XP", pc.model, o_.release.version));
    if (answer.status == 200) {
      ++(pc.fails ? ng_ : ok_);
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
        hold_.ok = ok_;
        hold_.ng = ng_;
        hold_.reports = hold_.ok + hold_.ng;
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

void Fleet_Run::Row(const std::string& share, size_t expected, const Round& round, long ok_before,
                    long ng_before, long errors_before, double seconds,
                    const std::vector<double>& report_ms) {
  const long ok = ok_ - ok_before, ng = ng_ - ng_before;
  std::printf("%6s %8zu %8zu %6zu %8zu %8.0f %7.1f %7.1f %6zu %8ld %6ld %6ld %6ld %7.1f %7.1f\n",
              share.c_str(), round.offered, expected, round.fresh, round.answered,
              round.seconds > 0 ? static_cast<double>(round.answered) / round.seconds : 0.0,
              Quantile(round.ms, 0.5), Quantile(round.ms, 0.99), round.errors, ok + ng, ok, ng,
              report_errors_ - errors_before, seconds > 0 ? static_cast<double>(ok + ng) / seconds : 0.0,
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
      "), release %s %s, installs failing %.0f %%, %d PCs asking at once, through nginx (https,\n"
      "one address per PC) to %zu fwserver processes on one database\n",
      o_.release.model.c_str(), o_.release.version.c_str(), o_.fail_percent, o_.threads,
      o_.direct_ports.size());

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

  std::printf("%6s %8s %8s %6s %8s %8s %7s %7s %6s %8s %6s %6s %6s %7s %7s\n", "share", "offered", "expected",
              "new", "queries", "q/s", "p50 ms", "p99 ms", "q err", "reports", "OK", "NG", "r err", "r/s",
              "p99 ms");
  size_t mismatches = 0;
  auto step = [&](const std::string& label, size_t expected, bool after_hold) {
    const long ok_before = ok_, ng_before = ng_, errors_before = report_errors_;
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
    Row(label, expected, round, ok_before, ng_before, errors_before, Seconds_Since(started), report_ms);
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
  const long reports = ok_ + ng_;
  std::printf(
      "run: %.1f s, %ld PCs offered the release, %ld reports answered (%ld OK, %ld NG, NG %.1f %%), "
      "%ld report errors, %ld probe errors\n",
      run_s, offered_pcs_.load(), reports, ok_.load(), ng_.load(),
      reports ? 100.0 * static_cast<double>(ng_) / static_cast<double>(reports) : 0.0, report_errors_.load(),
      probe_errors_.load());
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
        "hold: seen %.1f s into the run at share %d %%, after %ld reports answered (%ld OK, %ld NG); "
        "%ld PCs had been offered the release by then\n",
        hold.at_s, hold.share, hold.reports, hold.ok, hold.ng, hold.offered);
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
      "new_after_hold_round=%ld mismatches=%zu query_errors=%zu report_errors=%ld ok=%ld ng=%ld\n",
      hold.seen ? 1 : 0, hold.reports, hold.offered, late.fresh, offered_after_round, fresh_after_round,
      mismatches, query_errors, report_errors_.load(), ok_.load(), ng_.load());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  Options options;
  if (!Parse(argc, argv, &options)) return 2;
  Fleet_Run run(options);
  return run.Run();
}
