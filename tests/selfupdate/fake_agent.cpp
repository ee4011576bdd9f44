// Stands in for the agent in the install folder. Started with "resident" it runs until it is
// ended and then notes when (the file system's clock, in nanoseconds) in corvell.ended;
// started otherwise it notes its arguments as a line of corvell.args. Both go to the folder
// $QUELTA_FAKE_NOTES; corvell.ready says a resident copy is waiting.
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Append(const std::string& file, const std::string& text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const char* notes = std::getenv("QUELTA_FAKE_NOTES");
  if (!notes) return 2;
  const std::string folder = std::string(notes) + "/";
  if (argc > 1 && std::strcmp(argv[1], "resident") == 0) {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    Append(folder + "corvell.ready", "ready\n");
    int signal = 0;
    sigwait(&ending, &signal);
    // The coarse clock is the one file times are taken from.
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    Append(folder + "corvell.ended", std::to_string(now.tv_sec * 1000000000LL + now.tv_nsec) + "\n");
    return 0;
  }
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  Append(folder + "corvell.args", line + "\n");
  return 0;
}
