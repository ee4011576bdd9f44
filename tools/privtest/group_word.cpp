#include "tools/privtest/group_word.h"

#include <algorithm>

namespace quelta::privtest {

std::string Group_Word(uid_t uid, const std::string& primary_group, const std::vector<std::string>& groups) {
  // Group names are case-sensitive on this system: "Sudo" is not "sudo".
  static const char* const kAdminGroups[] = {"sudo", "wheel", "admin"};
  bool admin =
      uid == 0 || std::any_of(groups.begin(), groups.end(), [](const std::string& g) {
        return std::find(std::begin(kAdminGroups), std::end(kAdminGroups), g) != std::end(kAdminGroups);
      });
  return admin ? kAdminWord : primary_group;
}

}  // namespace quelta::privtest
