/*
 * Builds one report address from how the run ended and whether the user consented, then hands it
 * to a page fetch that sends it on its own and deletes itself when done.
 */
#include "server/usage_report.h"

#include "common/activity_log.h"
#include "common/never_ran.h"
#include "common/settings.h"
#include "common/server_paths.h"
#include "server/system_profile.h"

namespace quelta {

Page_Text_Job* Count_Put(const Program_Context& ctx, const std::string& site_address, Os_Code os,
                         Report_Kind kind, const std::string& model, const std::string& current_slot,
                         const Drive_Inventory& drives) {
  const std::string ver = Catalog_Read(ctx, model, catalog::ver);
  const std::string os_code = Os_Code_Text(os);
  std::string url;
  // A success carries no error code and no profile, whatever the consent.
  if (kind == Report_Kind::Success) {
    url = Report_Url(site_address, Report_Kind::Success, os_code, model, ver);
  } else if (Consent_Given(ctx)) {
    url = Report_Url(site_address, Report_Kind::Failure_Info, os_code, model, ver,
                     Catalog_Read(ctx, model, catalog::errcode), Profile_Query(model, current_slot, drives));
  } else {
    // A package that never ran is named as such, or a staged release would be held for it.
    const std::string code = Catalog_Read(ctx, model, catalog::errcode);
    // Without consent the error code goes along only when it marks a package that never ran; any
    // other code is left out.
    url = Report_Url(site_address, Report_Kind::Failure, os_code, model, ver,
                     Error_Code_Never_Ran(code) ? code : std::string());
  }
  auto* report = new Page_Text_Job(ctx, url, kReportWaitMs);
  // ctx is captured by reference, so the context must outlive the request; report is also the
  // receiver, so the connection goes with it.
  QObject::connect(report, &Page_Text_Job::finished, report, [&ctx, report](const Page_Fetch& sent) {
    if (sent.end != Page_Fetch::End::Page) Log_Write(ctx, "count put error = " + sent.why);
    // deleteLater rather than delete, since the job is still emitting finished when this runs.
    report->deleteLater();
  });
  return report;
}

}  // namespace quelta
