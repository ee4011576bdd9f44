/*
 * Sets a release's rollout share by running fwserver's rollout subcommand as a child process, and
 * asks one fwserver process directly whether it offers the release. Rollout_Set spawns the child
 * with stdout and stderr going to an unlinked temporary file, then polls it every 50 ms for up to
 * 60 s. It returns an empty string on success, or else a reason followed by up to 2048 bytes of
 * the child's output. Offered sends a catalog query for the release's model with the given bucket
 * and reads the reply.
 */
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

// posix_spawn is passed this, so the child inherits the current environment.
extern char** environ;

namespace quelta::fleet {

std::string Rollout_Set(const std::string& fwserver, const std::string& db, const std::string& data,
                        const Release& release, const std::string& share) {
  std::vector<std::string> args = {fwserver, "rollout",     "--db",          db,
                                   data,     release.model, release.version, share};
  std::vector<char*> argv;
  // These pointers point into args' strings, so args must outlive the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // What it says goes to a file of its own, shown only when it fails.
  char log_name[] = "/tmp/quelta-fleet-rollout.XXXXXX";
  // O_CLOEXEC closes only this descriptor at exec. The dup2 copies placed at stdout and stderr
  // stay open in the child.
  const int log = mkostemp(log_name, O_CLOEXEC);
  if (log < 0) return "cannot make a temporary file";
  // Unlinking at once leaves the file reachable only through the descriptor, so nothing is left in
  // /tmp after close.
  unlink(log_name);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, log, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, fwserver.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::string failure;
  int status = 0;
  if (spawned != 0) failure = "cannot start " + fwserver;
  // waited_ms counts only the 50 ms sleeps, so the 60 s limit is reached after about 1200 polls
  // plus the time the polls themselves take.
  for (int waited_ms = 0; failure.empty(); waited_ms += 50) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failure = "fwserver rollout " + share + " failed (status " + std::to_string(status) + ")";
      break;
    }
    if (done < 0) failure = "lost fwserver rollout";
    if (waited_ms >= 60000) {
      kill(pid, SIGKILL);
      // After the kill, a blocking wait reaps the child so no zombie is left.
      waitpid(pid, &status, 0);
      failure = "fwserver rollout did not end within 60 s";
    }
    if (failure.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!failure.empty()) {
    char said[2048];
    // pread at offset 0 reads from the start no matter how far the child's writes moved the file
    // position.
    const ssize_t got = pread(log, said, sizeof said, 0);
    if (got > 0) failure += ":\n" + std::string(said, static_cast<size_t>(got));
  }
  close(log);
  return failure;
}

Offer Offered(int port, const Release& release, int bucket) {
  const Answer answer =
      Direct_Get(port, Catalog_Query_Url("", {release.model}, "XP") + "&u_bucket=" + std::to_string(bucket));
  // A reply other than 200 is reported as Error, kept apart from a real No.
  if (answer.status != 200) return Offer::Error;
  return Offers(answer.body, release.model, release.version) ? Offer::Yes : Offer::No;
}

}  // namespace quelta::fleet
