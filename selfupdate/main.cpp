// pellix: the self-updater. The agent starts it with "queltafwup" when the server offers a
// newer file set; it brings the program's files up to date and starts the agent again.
#include <QApplication>
#include <QTimer>
#include <memory>

#include "common/messages.h"
#include "common/process_utils.h"
#include "common/settings.h"
#include "common/site.h"
#include "platform/display.h"
#include "platform/folders.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "platform/qt_messages.h"
#include "platform/termination.h"
#include "selfupdate/self_updater.h"
#include "common/program_context.h"

int main(int argc, char** argv) {
  using namespace quelta;
  platform::Qt_Messages_Filter();
  platform::Display_Platform_Choose();
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  if (!Same_Text(Trim(Command_Line_Of(argc, argv)), "queltafwup")) return 0;
  platform::Instance_Lock lock("pellix");
  if (!lock.Try_Acquire()) return 0;

  const std::string own = platform::Program_Folder();
  Program_Context ctx;
  ctx.System_Folders_Get();
  Install_Folder_Load(ctx);
  ctx.language = Ui_Lang_Get();
  app.setApplicationDisplayName(QString::fromStdString(Msg_Text(ctx, msg::title)));

  std::unique_ptr<Self_Updater> updater;
  // The session's request to end stops a run as closing the window does; before the run
  // nothing was touched and the program simply ends.
  platform::Termination_Watch watch;
  QObject::connect(&watch, &platform::Termination_Watch::requested, &app, [&] {
    if (updater && updater->Running())
      updater->Cancel();
    else
      QCoreApplication::exit(0);
  });
  auto begin = [&] {
    updater = std::make_unique<Self_Updater>(ctx, own, New_Version_Take(ctx));
    QObject::connect(updater.get(), &Self_Updater::finished, &app, [] { QCoreApplication::exit(0); });
    QTimer::singleShot(100, updater.get(), [&] { updater->Start(); });
  };
  // The agent writes the version file just before it starts us: it may be late once.
  if (File_Exists(ctx.work_folder + kVersionFileName))
    begin();
  else
    QTimer::singleShot(kVersionFileWaitMs, &app, begin);
  return app.exec();
}
