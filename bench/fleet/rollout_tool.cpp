#include "bench/fleet/rollout_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "bench/fleet/http.h"
#include "common/server_paths.h"

extern char** environ;

namespace quelta::fleet {

std::string Rollout_Set(const std::string& fwserver, const std::string& db, const std::string& data,
                        const Release& release, const std::string& share) {
  std::vector<std::string> args = {fwserver, "rollout",     "--db",          db,
                                   data,     release.model, release.version, share};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its standard output is the maker's confirmation; errors stay on standard error.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, fwserver.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return "cannot start " + fwserver;
  int status = 0;
  for (int waited_ms = 0;; waited_ms += 50) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return "lost fwserver rollout";
    if (waited_ms >= 60000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return "fwserver rollout did not end within 60 s";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "fwserver rollout " + share + " failed (status " + std::to_string(status) + ")";
  return {};
}

Offer Offered(int port, const Release& release, int bucket) {
  const Answer answer =
      Direct_Get(port, Catalog_Query_Url("", {release.model}, "XP") + "&u_bucket=" + std::to_string(bucket));
  if (answer.status != 200) return Offer::Error;
  return Offers(answer.body, release.model, release.version) ? Offer::Yes : Offer::No;
}

}  // namespace quelta::fleet
