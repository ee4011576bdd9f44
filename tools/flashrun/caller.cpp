#include "tools/flashrun/caller.h"

#include <charconv>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "platform/text.h"

namespace flashrun {

Caller Caller_Get() {
  Caller caller;
  caller.uid = ::getuid();
  const std::string named = quelta::platform::Env("PKEXEC_UID");
  uid_t uid = 0;
  auto [end, ec] = std::from_chars(named.data(), named.data() + named.size(), uid);
  if (!named.empty() && ec == std::errc() && end == named.data() + named.size()) caller.uid = uid;
  if (const passwd* user = ::getpwuid(caller.uid)) caller.gid = user->pw_gid;
  return caller;
}

}  // namespace flashrun
