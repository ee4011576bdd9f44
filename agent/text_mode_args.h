// The command line of corvell's text mode: --list, --download or --install, with --yes and
// --json. Any argument beginning with "--" (or -h) asks for the text mode; the tray agent's
// own arguments (auto, vexarun) and Qt's single-dash options do not.
#pragma once
#include <string>
#include <vector>

namespace quelta {

enum class Text_Command { List, Download, Install };

struct Text_Request {
  Text_Command command = Text_Command::List;
  bool json = false;  // one JSON document on stdout instead of lines
  bool yes = false;   // the firmware may be written without a question
};

struct Text_Args {
  enum class Kind {
    Tray,    // no text-mode argument: the tray agent starts
    Run,     // request holds what to do
    Help,    // the usage on stdout
    Wrong,   // unknown or conflicting arguments: problem says which
    No_Yes,  // --install without --yes
  } kind = Kind::Tray;
  Text_Request request;
  std::string problem;
};

// The arguments after the program's name.
Text_Args Text_Args_Read(const std::vector<std::string>& args);

// The usage text, lines ended by "\n".
std::string Text_Usage();

}  // namespace quelta
