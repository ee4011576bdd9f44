/*
 * Builds the end-of-run summary in one pass over the update list, reading each entry's runsetup,
 * setupresult and reboot flags from the catalogue.
 */
#include "install/install_summary.h"

#include "common/messages.h"
#include "common/settings.h"
#include "discovery/update_list.h"
#include "install/result_file.h"

namespace quelta {

Install_Summary Install_Summary_Scan(const Program_Context& ctx) {
  Install_Summary s;
  for (const std::string& entry : Update_List_Entries(ctx)) {
    const std::string model = Trim(entry);
    const Flag runsetup = Catalog_Flag(ctx, model, catalog::runsetup);
    // Off counts as never started; a value that is neither Off nor On is neither counted nor
    // examined further.
    if (runsetup == Flag::Off) {
      ++s.not_installed;
      s.not_installed_lines.push_back(Msg_Text(ctx, msg::desc1) + " : " + model + ", " +
                                      Msg_Text(ctx, msg::desc50) + " : " +
                                      Catalog_Read(ctx, model, catalog::ver));
    }
    if (runsetup != Flag::On) continue;
    s.any_run = true;
    const Install_Status result = Install_Status_Of(Catalog_Read(ctx, model, catalog::setupresult));
    if (result == Install_Status::Ng) {
      s.any_failure = true;
      // This is a case-blind substring test, so with KTV-12 already listed, KTV-1 is not added.
      if (Upper(s.failed_models).find(Upper(model)) == std::string::npos)
        s.failed_models += (s.failed_models.empty() ? "" : ", ") + model;
    }
    if (result == Install_Status::Ok) s.any_success = true;
    // The result depends on order: a reboot entry met before the first success does not set it.
    if (s.any_success && Catalog_Flag(ctx, model, catalog::reboot) == Flag::On) s.restart_wanted = true;
  }
  return s;
}

}  // namespace quelta
