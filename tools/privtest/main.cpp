// privtest: writes [LOGON] GROUP of the settings file: "ADMIN" for an administrator or a
// user polkit lets install firmware, else the user's primary group name.
#include <QCoreApplication>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/settings.h"
#include "tools/privtest/group_word.h"

namespace {

std::string Group_Name(gid_t gid) {
  if (const group* g = ::getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);  // a group without an entry is named by its number
}

// The user's groups as the group database has them (a membership granted since the
// login counts too); the process's own groups when the user has no entry.
std::vector<gid_t> Group_Ids(uid_t uid, gid_t primary) {
  std::vector<gid_t> ids;
  if (const passwd* pw = ::getpwuid(uid)) {
    int count = 64;
    for (int attempt = 0; attempt < 4; ++attempt) {
      ids.resize(static_cast<size_t>(count));
      int n = count;
      if (::getgrouplist(pw->pw_name, primary, ids.data(), &n) >= 0) {
        ids.resize(static_cast<size_t>(n));
        return ids;
      }
      count = n > count ? n : count * 4;
    }
  }
  int n = ::getgroups(0, nullptr);
  ids.assign(n > 0 ? static_cast<size_t>(n) : 0, 0);
  if (n > 0 && ::getgroups(n, ids.data()) < 0) ids.clear();
  ids.push_back(primary);
  return ids;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // pkcheck runs as a process of Qt's
  uid_t uid = ::getuid();
  gid_t primary = ::getgid();
  if (const passwd* pw = ::getpwuid(uid)) primary = pw->pw_gid;
  std::vector<std::string> names;
  for (gid_t id : Group_Ids(uid, primary)) names.push_back(Group_Name(id));

  namespace platform = quelta::platform;
  const std::string word = quelta::privtest::Group_Word(uid, Group_Name(primary), names, [] {
    return platform::Polkit_Check(platform::kInstallerAction, platform::kPolkitCheckMs);
  });
  quelta::Program_Context ctx;
  ctx.System_Folders_Get();
  if (!quelta::Setting_Write(ctx, "LOGON", "GROUP", word)) {
    std::fprintf(stderr, "privtest: cannot write %s\n", quelta::Settings_File(ctx).c_str());
    return 1;
  }
  return 0;
}
