#include "tools/privtest/group_word.h"

#include <algorithm>

namespace quelta::privtest {

std::string Group_Word(uid_t uid, const std::string& primary_group, const std::vector<std::string>& groups,
                       const std::function<platform::Polkit_Answer()>& polkit) {
  // Group names are case-sensitive on this system: "Sudo" is not "sudo".
  static const char* const kAdminGroups[] = {"sudo", "wheel", "admin"};
  const bool admin =
      uid == 0 || std::any_of(groups.begin(), groups.end(), [](const std::string& g) {
        return std::find(std::begin(kAdminGroups), std::end(kAdminGroups), g) != std::end(kAdminGroups);
      });
  if (admin) return kAdminWord;
  // A standard account installs with an administrator's password, where polkit would ask for
  // it; a session polkit refuses (remote, inactive) or no answer leaves the user refused.
  const platform::Polkit_Answer answer = polkit();
  if (answer == platform::Polkit_Answer::Yes || answer == platform::Polkit_Answer::Challenge)
    return kAdminWord;
  return primary_group;
}

}  // namespace quelta::privtest
