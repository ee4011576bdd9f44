#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/drive_queries.h"
#include "tests/support/sandbox.h"

namespace quelta::platform {
namespace {

// A FUSE file system that never answers: whatever looks inside it waits until it goes.
// It plays a drive (or driver) that hangs, which no machine offers on demand.
class Silent_Mount {
 public:
  explicit Silent_Mount(std::string folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    fuse_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse_ < 0) return;
    std::string options = "fd=" + std::to_string(fuse_) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("quelta-silent", folder_.c_str(), "fuse", 0, options.c_str()) != 0) {
      ::close(fuse_);
      fuse_ = -1;
    }
  }
  ~Silent_Mount() {
    if (fuse_ < 0) return;
    ::close(fuse_);  // ends the connection: whoever waits in it gets an error
    ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return fuse_ >= 0; }

 private:
  std::string folder_;
  int fuse_ = -1;
};

dev_t Device_Of(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 ? st.st_rdev : 0;
}

size_t Open_Descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Processes whose parent is this one.
std::vector<std::string> Children() {
  std::vector<std::string> children;
  const std::string self = std::to_string(::getpid());
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // pid (comm) state ppid ...: the name may hold blanks and parentheses, so from the last ')'
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self) children.push_back(name + " " + state);
  }
  return children;
}

TEST(DriveQueriesTest, EachNodeAnswersOrNotWithinTheLimit) {
  if (::geteuid() != 0) GTEST_SKIP() << "making device nodes and mounts needs root";
  test::Sandbox box;
  const dev_t loop0 = Device_Of("/dev/loop0"), loop1 = Device_Of("/dev/loop1");
  if (loop0 == 0 || loop1 == 0) GTEST_SKIP() << "no loop devices to stand for block devices";
  const std::string node = box.Path("loop-node");
  ASSERT_EQ(::mknod(node.c_str(), S_IFBLK | 0600, loop0), 0) << errno;
  const std::string link = box.Path("loop-link");
  std::filesystem::create_symlink(node, link);
  Silent_Mount silent(box.Path("silent"));
  if (!silent.Mounted()) GTEST_SKIP() << "no FUSE here";

  struct Case {
    const char* name;
    Drive_Query query;
    bool open_answered;
    int open_error;  // when answered; for a node that opened, the rest is asked
    bool finished;
  };
  // A loop device is a block device that knows none of the drive questions: it opens,
  // and each question is answered with an error.
  const Case cases[] = {
      {"block node", {node, loop0, false, true, true}, true, 0, true},
      {"link followed", {link, loop0, true, true, true}, true, 0, true},
      {"link refused", {link, loop0, false, true, true}, true, ELOOP, true},
      {"another device", {"/dev/loop0", loop1, true, true, true}, true, kNotThisDevice, true},
      {"not a block device",
       {"/dev/null", Device_Of("/dev/null"), true, true, true},
       true,
       kNotThisDevice,
       true},
      {"missing", {box.Path("missing"), loop0, true, true, true}, true, ENOENT, true},
      {"never answers", {box.Path("silent/sr0"), loop0, true, true, true}, false, 0, false},
  };
  std::vector<Drive_Query> queries;
  for (const auto& c : cases) queries.push_back(c.query);

  // A pipe of the caller's: the children must not hold it open while they wait.
  int caller[2];
  ASSERT_EQ(::pipe(caller), 0);
  const size_t descriptors = Open_Descriptors();
  auto replies = Drive_Queries_Run(queries, 1000);
  ::close(caller[1]);
  pollfd end{caller[0], POLLIN, 0};
  EXPECT_EQ(::poll(&end, 1, 0), 1) << "the caller's pipe is still held open";
  ::close(caller[0]);
  ASSERT_EQ(replies.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const auto& r = replies[i];
    EXPECT_EQ(r.finished, c.finished) << c.name;
    EXPECT_EQ(r.open.answered, c.open_answered) << c.name;
    if (c.open_answered) {
      EXPECT_EQ(r.open.error, c.open_error) << c.name;
    }
    const bool opened = c.open_answered && c.open_error == 0;
    for (const Drive_Reply* asked : {&r.status, &r.unit_serial, &r.ata_identify}) {
      EXPECT_EQ(asked->answered, opened) << c.name;
      if (opened) {
        EXPECT_NE(asked->error, 0) << c.name;
      }
      EXPECT_EQ(asked->data, "") << c.name;
    }
  }
  // Nothing of the run stays with this process: no descriptor, no child to reap.
  EXPECT_EQ(Open_Descriptors(), descriptors - 2);
  EXPECT_EQ(Children(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quelta::platform
