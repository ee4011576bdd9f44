// Command line of fwserver.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace fwserver {

struct Options {
  std::string data_folder;
  int port = 0;                        // 0: any free port
  bool stats = false;                  // print the report counts and exit
  bool reports = false;                // print every report and exit
  std::string db_path;                 // report store; default <data folder>/reports.sqlite
  std::string publish;                 // publish this release folder into the data folder and exit
  std::optional<std::string> version;  // with publish: the release's version for filever.dat
  // Fault switches for tests.
  std::optional<uint64_t> drop_after;   // close the connection after this many body bytes
  std::optional<uint64_t> stall_after;  // after this many body bytes send nothing more, keep the line open
  bool ignore_range = false;            // answer 200 with the whole file
  bool no_content_length = false;       // send file bodies until close, without length
  std::map<std::string, int> status_for_path;  // answer this status for this path
  int delay_ms = 0;                            // wait before every reply
  std::string sign_key;                        // sign metadata replies with this secret key file
  std::string tls_cert, tls_key;               // serve https with this certificate and key
};

struct Parse_Result {
  std::optional<Options> options;  // empty on error or help
  bool help = false;
  std::string error;
};

Parse_Result Options_Parse(int argc, char** argv);

const char* Usage_Text();

}  // namespace fwserver
