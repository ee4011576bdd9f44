// pellix: the self-updater. The agent starts it with "queltafwup" when the server offers a
// newer file set; it brings the program's files up to date and starts the agent again.
#include <QApplication>
#include <QTimer>

#include "common/messages.h"
#include "common/process_utils.h"
#include "common/settings.h"
#include "platform/folders.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "platform/qt_messages.h"
#include "selfupdate/self_updater.h"

int main(int argc, char** argv) {
  using namespace quelta;
  platform::Qt_Messages_Filter();
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  if (!Same_Text(Trim(Command_Line_Of(argc, argv)), "queltafwup")) return 0;
  platform::Instance_Lock lock("pellix");
  if (!lock.Try_Acquire()) return 0;

  const std::string own = platform::Program_Folder();
  Sys_Folders_Get();
  Install_Folder_Load();
  Lang_Set(Ui_Lang_Get());
  app.setApplicationDisplayName(QString::fromStdString(Msg_Text(msg::title)));
  Self_Updater updater(own, New_Version_Take(Work_Folder()));
  QTimer::singleShot(100, &app, [&] {
    updater.Update_Run();
    app.quit();
  });
  return app.exec();
}
