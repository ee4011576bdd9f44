#include "tools/flashrun/caller.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/fsuid.h>
#include <unistd.h>

#include "platform/text.h"

namespace flashrun {
namespace {

// The user's groups as the group database has them; only the primary one when the list
// cannot be had.
std::vector<gid_t> Groups_Of(const passwd& user) {
  std::vector<gid_t> groups;
  int count = 64;
  for (int attempt = 0; attempt < 4; ++attempt) {
    groups.resize(static_cast<size_t>(count));
    int n = count;
    if (::getgrouplist(user.pw_name, user.pw_gid, groups.data(), &n) >= 0) {
      groups.resize(static_cast<size_t>(n));
      return groups;
    }
    count = n > count ? n : count * 4;
  }
  return {user.pw_gid};
}

}  // namespace

Caller Caller_Get() {
  Caller caller;
  caller.uid = ::getuid();
  const std::string named = quelta::platform::Env("PKEXEC_UID");
  uid_t uid = 0;
  auto [end, ec] = std::from_chars(named.data(), named.data() + named.size(), uid);
  if (!named.empty() && ec == std::errc() && end == named.data() + named.size()) caller.uid = uid;
  if (const passwd* user = ::getpwuid(caller.uid)) {
    caller.gid = user->pw_gid;
    caller.groups = Groups_Of(*user);
  }
  return caller;
}

As_Caller::As_Caller(const Caller& caller) {
  if (caller.uid == 0) {
    held_ = true;
    return;
  }
  if (caller.gid == static_cast<gid_t>(-1)) {
    std::fprintf(stderr, "flashrun: user %u is unknown\n", static_cast<unsigned>(caller.uid));
    return;
  }
  const int count = ::getgroups(0, nullptr);
  own_groups_.resize(count > 0 ? static_cast<size_t>(count) : 0);
  if (count < 0 || ::getgroups(count, own_groups_.data()) != count) return;
  changed_ = true;
  if (::setgroups(caller.groups.size(), caller.groups.data()) != 0) return;
  ::setfsgid(caller.gid);
  ::setfsuid(caller.uid);
  // setfsuid and setfsgid say nothing of a failure: asking again tells what holds.
  held_ = ::setfsuid(static_cast<uid_t>(-1)) == static_cast<int>(caller.uid) &&
          ::setfsgid(static_cast<gid_t>(-1)) == static_cast<int>(caller.gid);
}

As_Caller::~As_Caller() {
  if (!changed_) return;
  ::setfsuid(0);
  ::setfsgid(0);
  // Going on with the caller's groups would let later steps reach what root alone should.
  if (::setgroups(own_groups_.size(), own_groups_.data()) != 0 || ::setfsuid(static_cast<uid_t>(-1)) != 0)
    std::abort();
}

}  // namespace flashrun
