#include "install/run_list.h"

#include "common/setting_keys.h"
#include "common/settings.h"
#include "discovery/update_list.h"
#include "platform/events.h"

namespace quelta {

std::vector<Run_Item> Run_List_Get() {
  std::vector<Run_Item> run;
  const std::string update = Catalog_Read(kUpdateSection, catalog::update);
  if (update.empty()) return run;
  const std::vector<std::string> sections = Split(update, ',');
  const std::vector<std::string> seq = Split(Catalog_Read(kUpdateSection, catalog::up_seq), ',');
  for (size_t i = 0; i < sections.size(); ++i) {
    const std::string section = Trim(sections[i]);
    if (Catalog_Read(section, catalog::download) == "1" &&
        Catalog_Read(section, catalog::setupselect) == "1" && Catalog_Read(section, catalog::setup) == "0")
      run.push_back({section, i < seq.size() ? Trim(seq[i]) : std::string()});
    platform::Events_Pump();
  }
  return run;
}

}  // namespace quelta
