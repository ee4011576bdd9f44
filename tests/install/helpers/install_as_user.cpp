// One installer run as the agent makes it, for whoever starts this: the settings and the
// catalogue of that user, every drive question answered yes, no windows. A trial runs it as
// an ordinary user of the packaged install, so the real rights, elevation and records apply.
// Prints each run entry's result and error code; exits 0 once the run is over.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "common/activity_log.h"
#include "common/os_info.h"
#include "common/settings.h"
#include "discovery/drive_inventory.h"
#include "install/install_run.h"
#include "shell/agent_state.h"
#include "shell/quiet_shell.h"

int main(int argc, char** argv) {
  using namespace quelta;
  QCoreApplication app(argc, argv);
  Program_Context ctx;
  ctx.System_Folders_Get();
  Install_Folder_Load(ctx);
  Log_Folder_Make(ctx);
  Agent_State agent;
  agent.site_address = "http://127.0.0.1:9";  // the report fails at once; it is not tried here
  agent.os_code = Os_Code_Get();
  Drive_Inventory drives;
  Odd_Info_Load(ctx, drives);
  Quiet_Shell shell(/*yes=*/true);  // every drive question answered yes
  Install_Run run(ctx, agent, shell, drives);
  std::vector<Run_Item> items;
  QObject::connect(&run, &Install_Run::listed,
                   [&items](const std::vector<Run_Item>& listed) { items = listed; });
  QObject::connect(&run, &Install_Run::finished, &app, [&] {
    for (const Run_Item& item : items)
      std::printf("%s %s %s\n", item.section.c_str(),
                  Catalog_Read(ctx, item.section, catalog::setupresult).c_str(),
                  Catalog_Read(ctx, item.section, catalog::errcode).c_str());
    QCoreApplication::exit(0);
  });
  QTimer::singleShot(0, &run, [&run] { run.Start(); });
  return app.exec();
}
