// The user on whose behalf flashrun runs as root, and that user's rights for looking at files.
#pragma once
#include <sys/types.h>
#include <vector>

namespace flashrun {

struct Caller {
  uid_t uid = 0;
  gid_t gid = static_cast<gid_t>(-1);  // the user's primary group; -1 when the user is unknown
  std::vector<gid_t> groups;           // every group of the user's, the primary one included
};

// The user pkexec names in PKEXEC_UID, else the real user.
Caller Caller_Get();

// While it lives, files are opened and created with the caller's rights (file system user and
// group, and the caller's groups), so a path the caller may not reach is not reached for the
// caller either, and a file made is the caller's. Root needs no change. Held() is false when
// the rights could not be taken (an unknown user): then nothing should be opened.
class As_Caller {
 public:
  explicit As_Caller(const Caller& caller);
  ~As_Caller();
  As_Caller(const As_Caller&) = delete;
  As_Caller& operator=(const As_Caller&) = delete;
  bool Held() const { return held_; }

 private:
  bool changed_ = false, held_ = false;
  std::vector<gid_t> own_groups_;
};

}  // namespace flashrun
