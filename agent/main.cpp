// corvell: the tray agent.
#include <QApplication>

#include "agent/program.h"
#include "common/process_utils.h"
#include "platform/qt_messages.h"

int main(int argc, char** argv) {
  quelta::platform::Qt_Messages_Filter();
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  quelta::Agent_Program program;
  if (!program.Start(quelta::Command_Line_Of(argc, argv)) || program.Ending()) return 0;
  return app.exec();
}
