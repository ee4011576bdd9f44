// The user on whose behalf flashrun runs as root.
#pragma once
#include <sys/types.h>

namespace flashrun {

struct Caller {
  uid_t uid = 0;
  gid_t gid = static_cast<gid_t>(-1);  // the user's primary group; -1 when the user is unknown
};

// The user pkexec names in PKEXEC_UID, else the real user.
Caller Caller_Get();

}  // namespace flashrun
