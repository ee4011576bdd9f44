#include "discovery/model_query.h"

#include <system_error>
#include <vector>

#include "common/activity_log.h"
#include "common/settings.h"
#include "discovery/catalog.h"
#include "discovery/drive_inventory.h"
#include "discovery/page_text.h"
#include "platform/profile.h"
#include "common/server_paths.h"

namespace quelta {

bool Reply_Is_Catalog(const std::string& text) { return Upper(text.substr(0, 6)) == "MODEL="; }

bool Write_File(const std::string& path, const std::string& text) {
  (void)Remove_Logged(path);
  return Write_Logged(path, text + "\r\n").ok;
}

void Srv_Model_Query(const std::string& site_address, Os_Code os_code, const Drive_Inventory& inventory) {
  std::vector<std::string> models;
  for (int slot = 1; slot <= kDriveSlots; ++slot) models.push_back(inventory.Slot(slot).model);
  const std::string url = Catalog_Query_Url(site_address, models, Os_Code_Text(os_code));

  // A reply that is no page counts as empty, and the log says why.
  auto fetch = [&url] {
    // A refused catalogue counts as no reply; the refusal has its own log line.
    Page_Fetch page = Page_Text_Fetch(url, kPageTimeoutMs, Page_Kind::Signed_Metadata);
    if (page.end == Page_Fetch::End::Failed || page.end == Page_Fetch::End::Too_Large)
      Log_Write("model query error = " + page.why);
    return page.text;
  };
  std::string text = fetch();
  if (!Reply_Is_Catalog(text)) text = fetch();
  Write_File(Work_Folder() + kCatalogReplyName, text);
}

}  // namespace quelta
