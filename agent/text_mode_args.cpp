/*
 * Decides from the arguments whether corvell runs in text mode, and with what request. Arguments
 * with no "--" word and no "-h" give the default Text_Args, which is the tray agent's case.
 * Otherwise each argument is read in turn, and an unknown one ends the reading as Wrong. Help wins
 * over every other mistake. The rules then allow one command word, --yes only with --install, and
 * mark --install without --yes as No_Yes.
 */
#include "agent/text_mode_args.h"

namespace quelta {
namespace {

// A single-dash word other than -h does not count, so "-x" on its own leaves text mode off.
bool Text_Mode_Argument(const std::string& arg) { return arg.rfind("--", 0) == 0 || arg == "-h"; }

Text_Args Wrong(const std::string& problem) {
  Text_Args read;
  read.kind = Text_Args::Kind::Wrong;
  read.problem = problem;
  return read;
}

}  // namespace

Text_Args Text_Args_Read(const std::vector<std::string>& args) {
  bool asked = false;
  for (const std::string& arg : args) asked = asked || Text_Mode_Argument(arg);
  if (!asked) return {};

  Text_Args read;
  read.kind = Text_Args::Kind::Run;
  std::vector<std::string> commands;
  for (const std::string& arg : args) {
    // Reading goes on after --help, so an unknown argument anywhere still gives Wrong.
    if (arg == "--help" || arg == "-h") {
      read.kind = Text_Args::Kind::Help;
    } else if (arg == "--list") {
      read.request.command = Text_Command::List;
      commands.push_back(arg);
    } else if (arg == "--download") {
      read.request.command = Text_Command::Download;
      commands.push_back(arg);
    } else if (arg == "--install") {
      read.request.command = Text_Command::Install;
      commands.push_back(arg);
    } else if (arg == "--yes") {
      read.request.yes = true;
    } else if (arg == "--json") {
      read.request.json = true;
    } else {
      return Wrong("unknown argument " + arg);
    }
  }
  if (read.kind == Text_Args::Kind::Help) return read;
  if (commands.empty()) return Wrong("say what to do: --list, --download or --install");
  // Repeating one command word is allowed. "--list --install" gives "--list and --install cannot
  // go together".
  for (const std::string& command : commands)
    if (command != commands.front())
      return Wrong(commands.front() + " and " + command + " cannot go together");
  if (read.request.yes && read.request.command != Text_Command::Install)
    return Wrong("--yes goes with --install only");
  // The request is still filled in, so the caller can tell that only --yes is missing.
  if (read.request.command == Text_Command::Install && !read.request.yes) read.kind = Text_Args::Kind::No_Yes;
  return read;
}

std::string Text_Usage() {
  return "Usage: corvell --list [--json]\n"
         "       corvell --download [--json]\n"
         "       corvell --install --yes [--json]\n"
         "\n"
         "Without these, corvell starts as the tray agent.\n"
         "\n"
         "  --list      show each optical drive and the firmware update the server offers\n"
         "              exit 0: all up to date, 2: updates available, 1: error\n"
         "  --download  the list, then download every offered update\n"
         "              exit 0: all downloaded, 1: otherwise\n"
         "  --install   the list, the downloads that are missing, then write the firmware\n"
         "              to each drive; needs --yes\n"
         "              exit 0: every drive ended OK, 1: otherwise\n"
         "  --yes       agree to writing firmware without a question\n"
         "  --json      write one JSON document on standard output instead of lines\n"
         "  --help      show this text\n";
}

}  // namespace quelta
