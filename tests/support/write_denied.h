// A folder or file nobody may write while the guard lives, the test user included.
#pragma once
#include <string>

namespace quelta::test {

// Root, whom modes do not stop, gets the immutable mark (no write, and the entry cannot be
// removed or renamed); another user a mode without write rights. Held() says whether a write
// is refused now: a file system without the mark lets root through.
class Write_Denied {
 public:
  explicit Write_Denied(std::string path);
  ~Write_Denied();
  Write_Denied(const Write_Denied&) = delete;
  Write_Denied& operator=(const Write_Denied&) = delete;
  bool Held() const { return held_; }

 private:
  std::string path_;
  bool root_ = false, folder_ = false, held_ = false;
};

}  // namespace quelta::test
