#include "tools/fwserver/options.h"

#include <charconv>
#include <vector>

namespace fwserver {
namespace {

template <typename T>
bool Number(const std::string& text, T& out, T min, T max) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return false;
  out = value;
  return true;
}

}  // namespace

const char* Usage_Text() {
  return "usage: fwserver [options] <data folder>\n"
         "       fwserver --stats [--db FILE] <data folder>\n"
         "       fwserver --reports [--db FILE] <data folder>\n"
         "       fwserver --publish RELEASE [--version V] <data folder>\n"
         "       fwserver keygen DIR\n"
         "options:\n"
         "  --port N             listen on 127.0.0.1:N (default 0: any free port)\n"
         "  --db FILE            report store (default <data folder>/reports.sqlite)\n"
         "  --stats              print report counts per script, model and version, then exit\n"
         "  --reports            print every stored report, oldest first, then exit\n"
         "  --publish RELEASE    publish the program files of RELEASE below fwnewau/, then exit\n"
         "  --version V          with --publish: announce the release as version V (filever.dat)\n"
         "  --sign-key FILE      sign the catalogue, filever.dat, update.dat and filedate.ini\n"
         "                       with the secret key of FILE (made by keygen)\n"
         "  --tls-cert FILE      serve https with this certificate chain (PEM)...\n"
         "  --tls-key FILE       ...and its private key (PEM)\n"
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
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> folders;
  auto fail = [&](const std::string& why) {
    result.error = why;
    return result;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg.rfind("--", 0) != 0 || arg == "--") {
      folders.push_back(arg);
      continue;
    }
    std::string name = arg, value;
    bool has_value = false;
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    auto take_value = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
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
    } else if (name == "--publish") {
      if (!take_value() || value.empty()) return fail("--publish needs a release folder");
      opt.publish = value;
    } else if (name == "--version") {
      if (!take_value()) return fail("--version needs a version");
      opt.version = value;
    } else if (name == "--sign-key" || name == "--tls-cert" || name == "--tls-key") {
      if (!take_value() || value.empty()) return fail(name + " needs a file name");
      (name == "--sign-key" ? opt.sign_key : name == "--tls-cert" ? opt.tls_cert : opt.tls_key) = value;
    } else if (name == "--db") {
      if (!take_value() || value.empty()) return fail("--db needs a file name");
      opt.db_path = value;
    } else if (name == "--drop-after") {
      uint64_t n = 0;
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
      size_t eq = value.rfind('=');
      int code = 0;
      if (eq == std::string::npos || eq == 0 || value[0] != '/' ||
          !Number(value.substr(eq + 1), code, 200, 599))
        return fail("--status needs /PATH=CODE with a code from 200 to 599");
      opt.status_for_path[value.substr(0, eq)] = code;
    } else {
      return fail("unknown option " + name);
    }
  }
  if (folders.size() != 1) return fail("give exactly one data folder");
  if (opt.stats && opt.reports) return fail("give --stats or --reports, not both");
  if (!opt.publish.empty() && (opt.stats || opt.reports))
    return fail("--publish goes alone, without --stats or --reports");
  if (opt.version && opt.publish.empty()) return fail("--version goes with --publish");
  if (opt.tls_cert.empty() != opt.tls_key.empty()) return fail("--tls-cert and --tls-key go together");
  opt.data_folder = folders[0];
  if (opt.db_path.empty()) opt.db_path = opt.data_folder + "/reports.sqlite";
  result.options = opt;
  return result;
}

}  // namespace fwserver
