/*
 * Turns the command line into Options for the server or into Sign_Release_Args, and supplies the
 * usage text. Options_Parse walks the arguments once, taking each option as "--name value" or
 * "--name=value" and collecting every other word as a folder. Each value is range-checked on the
 * spot, and the first bad one ends parsing with an error. Checks that involve several options run
 * only after the loop, so their order on the command line does not matter there. A failed parse
 * leaves options unset; --help sets help and returns at once.
 */
#include "tools/fwserver/options.h"

#include "tools/fwserver/admin_http.h"

#include <arpa/inet.h>

#include <charconv>
#include <vector>

namespace fwserver {
namespace {

// Parses the whole text as a base-10 integer of type T and accepts it only when every character
// was used and the value lies in [min, max]. On any failure out keeps its old value. For example,
// "65536" with max 65535 fails, and so does "80x".
template <typename T>
bool Number(const std::string& text, T& out, T min, T max) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return false;
  out = value;
  return true;
}

// "ADDR:PORT" with a numeric IPv4 address or an IPv6 one in brackets ("[::1]:8080").
bool Listen_Parse(const std::string& text, std::string& host, int& port) {
  size_t colon = text.rfind(':');
  // rfind takes the last colon, so an IPv6 address keeps its own colons. For "[::1]:8080" the
  // colon is at index 5, the port is 8080 and host is "[::1]". Port and host are written before
  // the address check, so a failed parse may still change them.
  if (colon == std::string::npos || !Number(text.substr(colon + 1), port, 0, 65535)) return false;
  host = text.substr(0, colon);
  // Brackets are stripped only around something, so "[]" stays as it is and fails below. An
  // unbracketed "::1:8080" also passes, as host "::1" with port 8080.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // The buffer is sized for in6_addr, the larger of the two, so it can hold the result of either
  // inet_pton call.
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

// A case-sensitive prefix test on both URL schemes. main uses it to keep a database address, which
// may carry a password, out of its error text.
bool Is_Postgres_Address(const std::string& db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

const char* Usage_Text() {
  return "usage: fwserver [options] <data folder>\n"
         "       fwserver --stats [--db FILE] <data folder>\n"
         "       fwserver --reports [--db FILE] <data folder>\n"
         "       fwserver --publish RELEASE [--version V] <data folder>\n"
         "       fwserver keygen [--release] DIR\n"
         "       fwserver sign-release --key FILE <data folder>\n"
         "Two keys with two jobs: the online key (keygen DIR) stays with the server and seals\n"
         "every metadata reply with when it was signed, until when it holds and its version; the\n"
         "release key (keygen --release DIR) stays off the server and signs, with sign-release,\n"
         "every firmware record into catalog.sig and the published program release into\n"
         "fwnewau/filedate.ini. A stolen online key can hold updates back, never install one.\n"
         "options:\n"
         "  --listen ADDR:PORT   listen there (default 127.0.0.1:0, port 0: any free port;\n"
         "                       an IPv6 address in brackets, e.g. [::1]:8080)\n"
         "  --port N             listen on port N of the --listen address\n"
         "  --db FILE|URL        report store: a SQLite file (default <data folder>/reports.sqlite)\n"
         "                       or a PostgreSQL database, postgresql://... (postgresql:// alone\n"
         "                       takes the PG* environment variables)\n"
         "  --max-age N          catalogue and manifest replies may be cached N s (default 300)\n"
         "  --max-header-bytes N request line and headers up to N bytes (default 16384)\n"
         "  --max-target N       request target up to N bytes (default 4096)\n"
         "  --max-connections N  at most N connections at once (default 1000)\n"
         "  --threads N          worker threads (default 8)\n"
         "  --client-timeout N   close a connection idle for N s (default 60)\n"
         "  --header-timeout N   end a connection whose request line and headers are not all\n"
         "                       there N s after they began, however slowly they come (default 30)\n"
         "  --max-connections-per-client N\n"
         "                       at most N connections from one client address (default 32;\n"
         "                       0: no bound, for a front such as nginx on the same machine)\n"
         "  --hold-min-reports N hold a release by itself once N reports of it count... (default 20)\n"
         "  --hold-ng-percent P  ...and more than P percent of them failed (default 10); only a\n"
         "                       person resumes it. Failures whose package never ran do not count\n"
         "  rollout [--db DB] <data folder> MODEL VERSION <percent>|hold|resume\n"
         "                       offer the release to that share of PCs (0 to 100), or hold or\n"
         "                       resume it, on every server of the store within a few seconds\n"
         "  --stats              print report counts per script, model and version, then exit\n"
         "  --reports            print every stored report, oldest first, then exit\n"
         "  --publish RELEASE    publish the program files of RELEASE below fwnewau/, then exit\n"
         "  --version V          with --publish: announce the release as version V (filever.dat,\n"
         "                       ;release=V in update.dat, [release] version=V in filedate.ini)\n"
         "  --sign-key FILE      seal the catalogue, filever.dat, update.dat and filedate.ini\n"
         "                       with the online secret key of FILE (made by keygen DIR)\n"
         "  --expires-after DAYS a seal holds DAYS days after signing, 1 to 366 (default 7); its\n"
         "                       version is the newest time of change, in seconds since 1970, of\n"
         "                       the files the reply is made from\n"
         "  --tls-cert FILE      serve https with this certificate chain (PEM)...\n"
         "  --tls-key FILE       ...and its private key (PEM)\n"
         "  --admin-listen ADDR:PORT  serve the maker's dashboard there (a port alone: on\n"
         "                       127.0.0.1); an address other than loopback needs --tls-cert\n"
         "  admin-user add NAME [--db DB] <data folder>\n"
         "                       add a dashboard user, password from standard input\n"
         "  --drop-after N       close the connection after N body bytes of a file\n"
         "  --stall-after N      after N body bytes of a file send nothing more, connection open\n"
         "  --ignore-range       answer file requests with 200 and the whole file\n"
         "  --no-content-length  send file bodies without Content-Length, until close\n"
         "  --status PATH=CODE   answer CODE for PATH (repeatable)\n"
         "  --delay N            wait N ms before every reply\n"
         "  --help               this text\n";
}

Parse_Result Options_Parse(int argc, char** argv) {
  Parse_Result result;
  Options opt;
  // Skips argv[0], the program name.
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> folders;
  // Returns a copy of result that has the error set and options still empty.
  auto fail = [&](const std::string& why) {
    result.error = why;
    return result;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // A bare "--" and any word not starting with "--" count as folders. That includes single-dash
    // words such as "-x".
    if (arg.rfind("--", 0) != 0 || arg == "--") {
      folders.push_back(arg);
      continue;
    }
    std::string name = arg, value;
    bool has_value = false;
    // Only the first '=' splits the argument, so "--status=/a=404" gives the name "--status" and
    // the value "/a=404".
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    // Without '=', the next argument is taken as the value whatever it looks like. For example,
    // "--version --stats" sets the version to "--stats".
    auto take_value = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    // Returns before the data folder and option combinations are checked. Options that failed
    // earlier have already returned an error.
    if (name == "--help") {
      result.help = true;
      return result;
    } else if (name == "--stats") {
      opt.stats = true;
    } else if (name == "--reports") {
      opt.reports = true;
    } else if (name == "--ignore-range") {
      opt.ignore_range = true;
    } else if (name == "--no-content-length") {
      opt.no_content_length = true;
    } else if (name == "--port") {
      if (!take_value() || !Number(value, opt.port, 0, 65535)) return fail("--port needs 0 to 65535");
    } else if (name == "--listen") {
      if (!take_value() || !Listen_Parse(value, opt.listen_host, opt.port))
        return fail("--listen needs ADDR:PORT with a numeric address, e.g. 127.0.0.1:8080 or [::1]:8080");
    } else if (name == "--max-age") {
      if (!take_value() || !Number(value, opt.max_age_s, 0, 31536000))
        return fail("--max-age needs 0 to 31536000 s");
    } else if (name == "--hold-min-reports") {
      // The u suffixes give the bounds the same unsigned type as the field, since T is deduced
      // from all three arguments.
      if (!take_value() || !Number(value, opt.hold_min_reports, 1u, 1000000000u))
        return fail("--hold-min-reports needs 1 to 1000000000");
    } else if (name == "--hold-ng-percent") {
      if (!take_value() || !Number(value, opt.hold_ng_percent, 0u, 100u))
        return fail("--hold-ng-percent needs 0 to 100");
    } else if (name == "--expires-after") {
      if (!take_value() || !Number(value, opt.expires_after_days, 1, 366))
        return fail("--expires-after needs a whole number of days, 1 to 366");
    } else if (name == "--max-header-bytes") {
      // T is spelled out because the int literals would not deduce size_t.
      if (!take_value() || !Number<size_t>(value, opt.limits.max_header_bytes, 1024, 1024 * 1024))
        return fail("--max-header-bytes needs 1024 to 1048576");
    } else if (name == "--max-target") {
      if (!take_value() || !Number<size_t>(value, opt.limits.max_target, 64, 65536))
        return fail("--max-target needs 64 to 65536");
    } else if (name == "--max-connections") {
      if (!take_value() || !Number(value, opt.limits.max_connections, 1u, 100000u))
        return fail("--max-connections needs 1 to 100000");
    } else if (name == "--threads") {
      if (!take_value() || !Number(value, opt.limits.threads, 1u, 256u))
        return fail("--threads needs 1 to 256");
    } else if (name == "--client-timeout") {
      if (!take_value() || !Number(value, opt.limits.client_timeout_s, 1u, 3600u))
        return fail("--client-timeout needs 1 to 3600 s");
    } else if (name == "--header-timeout") {
      if (!take_value() || !Number(value, opt.limits.header_timeout_s, 1u, 3600u))
        return fail("--header-timeout needs 1 to 3600 s");
    } else if (name == "--max-connections-per-client") {
      if (!take_value() || !Number(value, opt.limits.max_connections_per_client, 0u, 100000u))
        return fail("--max-connections-per-client needs 0 to 100000");
    } else if (name == "--publish") {
      if (!take_value() || value.empty()) return fail("--publish needs a release folder");
      opt.publish = value;
    } else if (name == "--version") {
      if (!take_value()) return fail("--version needs a version");
      opt.version = value;
    } else if (name == "--sign-key" || name == "--tls-cert" || name == "--tls-key") {
      // "--sign-key=" with nothing after it leaves the option unset, so a service's
      // settings file may leave it empty.
      if (!take_value() || (value.empty() && !has_value)) return fail(name + " needs a file name");
      (name == "--sign-key" ? opt.sign_key : name == "--tls-cert" ? opt.tls_cert : opt.tls_key) = value;
    } else if (name == "--admin-listen") {
      // A port alone listens on loopback.
      if (!take_value() ||
          !(Number(value, opt.admin_port, 0, 65535) || Listen_Parse(value, opt.admin_host, opt.admin_port)))
        return fail("--admin-listen needs ADDR:PORT with a numeric address, or a port");
    } else if (name == "--db") {
      // "--db=" leaves db_path empty, so the default below fills it in.
      if (!take_value() || (value.empty() && !has_value))
        return fail("--db needs a file name or a postgresql:// address");
      opt.db_path = value;
    } else if (name == "--drop-after") {
      uint64_t n = 0;
      // The full uint64_t range is allowed, and 0 drops or stalls before the first body byte.
      if (!take_value() || !Number<uint64_t>(value, n, 0, UINT64_MAX))
        return fail("--drop-after needs a byte count");
      opt.drop_after = n;
    } else if (name == "--stall-after") {
      uint64_t n = 0;
      if (!take_value() || !Number<uint64_t>(value, n, 0, UINT64_MAX))
        return fail("--stall-after needs a byte count");
      opt.stall_after = n;
    } else if (name == "--delay") {
      if (!take_value() || !Number(value, opt.delay_ms, 0, 600000))
        return fail("--delay needs 0 to 600000 ms");
    } else if (name == "--status") {
      if (!take_value()) return fail("--status needs PATH=CODE");
      // rfind lets the path itself contain '='. For example, "/a=b=404" gives the path "/a=b" and
      // code 404. When value is empty, eq is npos, so value[0] is never read.
      size_t eq = value.rfind('=');
      int code = 0;
      if (eq == std::string::npos || eq == 0 || value[0] != '/' ||
          !Number(value.substr(eq + 1), code, 200, 599))
        return fail("--status needs /PATH=CODE with a code from 200 to 599");
      // Giving the same path again replaces its code, so the last one wins.
      opt.status_for_path[value.substr(0, eq)] = code;
    } else {
      return fail("unknown option " + name);
    }
  }
  // The check needs exactly one folder, so zero folders and two folders both fail here.
  if (folders.size() != 1) return fail("give exactly one data folder");
  // Only one of --stats and --reports may be given.
  if (opt.stats && opt.reports) return fail("give --stats or --reports, not both");
  if (!opt.publish.empty() && (opt.stats || opt.reports))
    return fail("--publish goes alone, without --stats or --reports");
  // --version on its own is an error, because it only means something with --publish.
  if (opt.version && opt.publish.empty()) return fail("--version goes with --publish");
  // A certificate without its key, or a key without its certificate, is refused.
  if (opt.tls_cert.empty() != opt.tls_key.empty()) return fail("--tls-cert and --tls-key go together");
  // Passwords and session cookies cross the network only inside TLS.
  if (opt.admin_port >= 0 && !Is_Loopback(opt.admin_host) && opt.tls_cert.empty())
    return fail("--admin-listen on an address other than loopback needs --tls-cert and --tls-key");
  // Only the folder text as given is stored here; main makes it canonical and checks that it
  // exists.
  opt.data_folder = folders[0];
  // The default store sits inside the data folder and is joined with a plain "/".
  if (opt.db_path.empty()) opt.db_path = opt.data_folder + "/reports.sqlite";
  result.options = opt;
  return result;
}

// Takes only --key in either form, plus exactly one folder; any other "--" word is an error.
std::optional<Sign_Release_Args> Sign_Release_Parse(int argc, char** argv, std::string& error) {
  Sign_Release_Args args;
  std::vector<std::string> folders;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // When "--key" is the last argument it has no value, so it falls through to the error branch
    // below with its own message.
    if (arg == "--key" && i + 1 < argc) {
      args.key_file = argv[++i];
    } else if (arg.rfind("--key=", 0) == 0) {
      // 6 is the length of "--key=". "--key=" with nothing after it leaves key_file empty, which
      // the check below reports.
      args.key_file = arg.substr(6);
    } else if (arg.rfind("--", 0) == 0) {
      error = arg == "--key" ? "--key needs a file name" : "unknown option " + arg;
      return std::nullopt;
    } else {
      folders.push_back(arg);
    }
  }
  // Both checks run in turn, so when both fail the missing-key message overwrites the folder
  // message.
  if (folders.size() != 1) error = "give exactly one data folder";
  if (args.key_file.empty()) error = "sign-release needs --key FILE, the release secret key";
  if (!error.empty()) return std::nullopt;
  // Reached only with exactly one folder, so folders[0] exists.
  args.data_folder = folders[0];
  return args;
}

}  // namespace fwserver
