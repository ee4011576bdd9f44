// norrid: the consent dialog. It shows the notice about sending the computer's configuration
// with failure reports, records the user's answer and starts the agent.
#include <QApplication>

#include "consent/consent_program.h"
#include "platform/display.h"
#include "platform/qt_messages.h"

int main(int argc, char** argv) {
  quelta::platform::Qt_Messages_Filter();
  quelta::platform::Display_Platform_Choose();
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  quelta::Consent_Program program;
  if (!program.Start()) return 0;
  return app.exec();
}
