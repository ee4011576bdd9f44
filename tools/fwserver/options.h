// Command line of fwserver.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace fwserver {

// Where and how much the server takes: every outside input has a bound.
struct Limits {
  size_t max_header_bytes = 16 * 1024;  // request line and header block; more gets 431
  size_t max_target = 4096;             // request target; longer gets 414
  unsigned max_connections = 1000;      // further connections are refused until one ends
  unsigned threads = 8;                 // worker threads, each serving many connections
  unsigned client_timeout_s = 60;       // a connection idle this long (slow client) is closed
  unsigned header_timeout_s = 30;       // a request not read whole this long after it began ends
  // Connections from one client address at once; 0: no bound.
  unsigned max_connections_per_client = 32;
};

struct Options {
  std::string data_folder;
  std::string listen_host = "127.0.0.1";  // numeric IPv4 or IPv6 address
  int port = 0;                           // 0: any free port
  Limits limits;
  int max_age_s = 300;                 // Cache-Control of catalogue and manifest replies
  int expires_after_days = 7;          // a signed reply holds this many days after signing
  bool stats = false;                  // print the report counts and exit
  bool reports = false;                // print every report and exit
  std::string db_path;                 // report store: SQLite file or postgresql:// address;
                                       // default <data folder>/reports.sqlite
  std::string publish;                 // publish this release folder into the data folder and exit
  std::optional<std::string> version;  // with publish: the release's version, its markers and filever.dat
  // The automatic hold: at least this many counted reports of a release, more than this
  // percent of them failed.
  unsigned hold_min_reports = 20;
  unsigned hold_ng_percent = 10;
  // Fault switches for tests.
  std::optional<uint64_t> drop_after;   // close the connection after this many body bytes
  std::optional<uint64_t> stall_after;  // after this many body bytes send nothing more, keep the line open
  bool ignore_range = false;            // answer 200 with the whole file
  bool no_content_length = false;       // send file bodies until close, without length
  std::map<std::string, int> status_for_path;  // answer this status for this path
  int delay_ms = 0;                            // wait before every reply
  std::string sign_key;                        // sign metadata replies with this secret key file
  std::string tls_cert, tls_key;               // serve https with this certificate and key
  // The dashboard's own listen address (--admin-listen); port -1: no dashboard.
  std::string admin_host = "127.0.0.1";
  int admin_port = -1;
};

// Whether the report store named by --db is a PostgreSQL database rather than a SQLite file.
bool Is_Postgres_Address(const std::string& db);

struct Parse_Result {
  std::optional<Options> options;  // empty on error or help
  bool help = false;
  std::string error;
};

Parse_Result Options_Parse(int argc, char** argv);

// "fwserver sign-release --key FILE <data folder>": the arguments after sign-release.
struct Sign_Release_Args {
  std::string key_file, data_folder;
};
std::optional<Sign_Release_Args> Sign_Release_Parse(int argc, char** argv, std::string& error);

const char* Usage_Text();

}  // namespace fwserver
