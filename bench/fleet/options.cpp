/*
 * Parses the fleet benchmark's command line into an Options, and on the first bad key or value
 * prints the reason on stderr and returns false. Each argument is either KEY=VALUE or KEY followed
 * by its value in the next argument. Numbers go through a range-checked helper. The model list is
 * built only after the loop, from --models or else from the release's model, so --models and
 * --release may come in either order. Last come the checks across options: required fields, the
 * two failure shares together, then the models.
 */
#include "bench/fleet/options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace quelta::fleet {

namespace {

const char* const kUsage =
    "usage: fleet_bench --front PORT --ca CERT --direct PORT [--direct PORT...]\n"
    "                   --fwserver PATH --db URL --data DIR --release MODEL:VERSION [options]\n"
    "  --front PORT        nginx's https port on 127.0.0.1, CERT its certificate\n"
    "  --direct PORT       an fwserver process behind it (plain http), asked straight for its state\n"
    "  --models LIST       the fleet's drive models, MODEL[:WEIGHT],... (default: the release's)\n"
    "  --pcs N             PCs (default 10000, at most 250000)\n"
    "  --fail-percent P    share of installs whose firmware fails (0..100, default 0)\n"
    "  --never-ran-percent P  share of installs whose package never runs, code 1010 (default 0)\n"
    "  --consent-percent P share of users whose failures go out with their code, put_fail_info\n"
    "                      (default 0: put_fail_count)\n"
    "  --shares LIST       the release's share at each step, rising (default 1,5,10,25,50,100)\n"
    "  --seed N            the fleet's draw (default 1)\n"
    "  --threads N         PCs asking at once (default 16); --report-threads N reporting (default 4)\n"
    "  --install-ms N      a PC reports within N ms of being offered (default 5000)\n"
    "  --cache-seconds N   wait after a change until no cached reply predates it (default 6)\n";

// Accepts only a whole decimal text in [low, high]. from_chars stops at the first non-digit, so
// "12x" leaves end short of the text's end and fails, as do an empty text and a value too large
// for long. On failure *out is left as it was.
bool Number(const std::string& text, long low, long high, long* out) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
  *out = value;
  return true;
}

}  // namespace

bool Options_Parse(int argc, char** argv, Options* o) {
  std::string models;
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i], value;
    const size_t eq = key.find('=');
    // "--pcs=500" splits into key "--pcs" and value "500". Without '=', the next argument is taken
    // as the value even if it begins with "--".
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
      // The comma operator stores n whether or not Number succeeded; when it failed, the parse
      // returns false below.
      ok = Number(value, 1, 65535, &n), o->front_port = static_cast<int>(n);
    } else if (key == "--ca") {
      o->ca_file = value;
    } else if (key == "--direct") {
      // Each --direct appends one more port, so repeating the option builds the list in order.
      ok = Number(value, 1, 65535, &n), o->direct_ports.push_back(static_cast<int>(n));
    } else if (key == "--fwserver") {
      o->fwserver = value;
    } else if (key == "--db") {
      o->db = value;
    } else if (key == "--data") {
      o->data = value;
    } else if (key == "--release") {
      const size_t colon = value.find(':');
      // Needs a non-empty model before the first colon and a non-empty version after it, 128
      // characters at most in all. "M:1.2:3" gives model "M" and version "1.2:3".
      ok = colon != std::string::npos && colon > 0 && colon + 1 < value.size() && value.size() <= 128;
      if (ok) o->release = {value.substr(0, colon), value.substr(colon + 1)};
    } else if (key == "--models") {
      models = value;
    } else if (key == "--pcs") {
      ok = Number(value, 1, static_cast<long>(kMaxPcs), &n), o->pcs = static_cast<size_t>(n);
    } else if (key == "--fail-percent") {
      ok = Number(value, 0, 100, &n), o->draw.failed = static_cast<double>(n);
    } else if (key == "--never-ran-percent") {
      ok = Number(value, 0, 100, &n), o->draw.never_ran = static_cast<double>(n);
    } else if (key == "--consent-percent") {
      ok = Number(value, 0, 100, &n), o->draw.consented = static_cast<double>(n);
    } else if (key == "--shares") {
      o->shares.clear();
      size_t start = 0;
      // The loop runs while start <= size, so a trailing comma leaves an empty piece, which Number
      // rejects. Tracing "5,20": n=5 and start=2, then comma falls back to size 4, n=20 and
      // start=5 ends the loop. Shares must rise strictly, so "1,5,5" fails.
      while (ok && start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        ok = Number(value.substr(start, comma - start), 1, 100, &n) &&
             (o->shares.empty() || n > o->shares.back()) && o->shares.size() < 100;
        o->shares.push_back(static_cast<int>(n));
        start = comma + 1;
      }
    } else if (key == "--seed") {
      // Seeds run from 0 up to 2^62.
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
  const char* wrong = nullptr;
  // front_port stays 0 unless given, since Number's lower bound of 1 keeps 0 out.
  if (o->front_port == 0 || o->ca_file.empty() || o->direct_ports.empty() || o->fwserver.empty() ||
      o->db.empty() || o->data.empty() || o->release.model.empty()) {
    wrong = "missing a required option";
  } else if (o->draw.failed + o->draw.never_ran > 100) {
    wrong = "--fail-percent and --never-ran-percent add up to more than 100";
  } else if (o->models = Models_Parse(models.empty() ? o->release.model : models); o->models.empty()) {
    wrong = "bad --models";
  } else if (std::none_of(o->models.begin(), o->models.end(),
                          [&](const Model_Weight& m) { return m.model == o->release.model; })) {
    wrong = "no PC of the fleet has the release's model";
  }
  if (wrong) {
    std::fprintf(stderr, "fleet: %s\n%s", wrong, kUsage);
    return false;
  }
  return true;
}

}  // namespace quelta::fleet
