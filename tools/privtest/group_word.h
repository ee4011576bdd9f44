// The word privtest writes for a user.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace quelta::privtest {

inline constexpr const char* kAdminWord = "ADMIN";

// "ADMIN" for root (uid 0) or a member of the sudo, wheel or admin group; else the
// primary group's name.
std::string Group_Word(uid_t uid, const std::string& primary_group, const std::vector<std::string>& groups);

}  // namespace quelta::privtest
