// The word privtest writes for a user.
#pragma once
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/elevation.h"

namespace quelta::privtest {

inline constexpr const char* kAdminWord = "ADMIN";

// "ADMIN" for root (uid 0) or a member of the sudo, wheel or admin group, without asking
// polkit; else "ADMIN" when polkit, asked then, lets the user run the firmware installer, at
// once or once an administrator's password is given; else the primary group's name.
std::string Group_Word(uid_t uid, const std::string& primary_group, const std::vector<std::string>& groups,
                       const std::function<platform::Polkit_Answer()>& polkit);

}  // namespace quelta::privtest
