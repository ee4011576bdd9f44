// corvell: the tray agent, or with --list, --download or --install its text mode.
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "agent/program.h"
#include "agent/text_mode.h"
#include "agent/text_mode_args.h"
#include "common/process_utils.h"
#include "platform/display.h"
#include "platform/qt_messages.h"

// Reads the command line before any Qt application exists, so help, a wrong argument or an install
// without --yes print text and end at once. A text-mode run gets a QCoreApplication and never
// needs a display. Otherwise the display platform is chosen, the GUI application and the agent
// program are built, and the event loop runs until Agent_End makes it exit.
int main(int argc, char** argv) {
  quelta::platform::Qt_Messages_Filter();
  // Decided before any application object: the text mode needs no display.
  const quelta::Text_Args text = quelta::Text_Args_Read(std::vector<std::string>(argv + 1, argv + argc));
  switch (text.kind) {
    case quelta::Text_Args::Kind::Tray: break;
    case quelta::Text_Args::Kind::Help: std::fputs(quelta::Text_Usage().c_str(), stdout); return 0;
    case quelta::Text_Args::Kind::Wrong:
      std::fprintf(stderr, "corvell: %s\n\n%s", text.problem.c_str(), quelta::Text_Usage().c_str());
      return quelta::kTextExitFailed;
    case quelta::Text_Args::Kind::No_Yes:
      std::fputs("corvell: installing writes firmware to the drives: add --yes to go ahead\n", stderr);
      return quelta::kTextExitFailed;
    case quelta::Text_Args::Kind::Run: {
      QCoreApplication app(argc, argv);
      return quelta::Text_Mode_Run(text.request);
    }
  }
  quelta::platform::Display_Platform_Choose();
  QApplication app(argc, argv);
  // The agent's windows come and go while the main window stays hidden, so closing the last one
  // must not end the program.
  app.setQuitOnLastWindowClosed(false);
  quelta::Agent_Program program;
  // Start is false for another running copy or an unsupported system, and in both cases, as in one
  // that is already ending, the program returns 0 without entering the loop.
  if (!program.Start(quelta::Command_Line_Of(argc, argv)) || program.Ending()) return 0;
  return app.exec();
}
