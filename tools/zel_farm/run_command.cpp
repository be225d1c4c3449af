/*
 * Spawns a program, optionally gathers its output through a pipe, and waits for it. Failures to
 * start are returned as code -1 with a message in the output, not thrown. The pipe is drained
 * before the wait, since a child blocked on a full pipe would never exit.
 */
#include "tools/zel_farm/run_command.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char **environ;

namespace zel_farm {

CommandResult run_command(const std::vector<std::string> &argv, bool capture) {
  CommandResult result;
  if (argv.empty()) return result;
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture) {
    if (pipe(pipe_fds) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      result.output = argv[0] + ": cannot make a pipe: " + std::strerror(errno);
      return result;
    }
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    // The child keeps only the duplicates on its standard output and error.
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  }
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so errno is not consulted.
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this end open, the read loop would never see the end of the output.
  if (capture) close(pipe_fds[1]);
  if (failed != 0) {
    if (capture) close(pipe_fds[0]);
    result.output = argv[0] + ": cannot be started: " + std::strerror(failed);
    return result;
  }
  if (capture) {
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      result.output.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return result;
  // A program killed by a signal has no exit code and keeps the -1.
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  return result;
}

}  // namespace zel_farm
