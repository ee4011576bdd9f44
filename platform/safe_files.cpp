#include "platform/safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quelta::platform {

bool Is_Symlink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int File_Open_No_Follow(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool Folder_Make_No_Follow(const std::string& path, bool& removed_link) {
  removed_link = false;
  if (Is_Symlink(path)) {
    if (::unlink(path.c_str()) != 0) return false;
    removed_link = true;
  }
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Error_Text(int error) { return std::strerror(error); }

}  // namespace quelta::platform
