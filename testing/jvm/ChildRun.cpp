/*
 * Prepares the child's environment and arguments, spawns it with both output streams on one pipe,
 * and reads that pipe to its end before reaping the child for its status.
 */
#include "testing/jvm/ChildRun.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

ChildRun runTestInChild(const std::string& test, const std::vector<std::string>& unset,
                        const std::string& name, const std::vector<std::string>& set) {
  std::vector<std::string> dropped = unset;
  // "A=1" drops any inherited "A", so the child gets a single value for it.
  for (const std::string& entry : set) dropped.push_back(entry.substr(0, entry.find('=')));
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool keep = true;
    for (const std::string& name : dropped) {
      // The '=' test keeps longer names: dropping "PATH" leaves "PATHS=x" alone.
      if (std::strncmp(*entry, name.c_str(), name.size()) == 0 && (*entry)[name.size()] == '=') {
        keep = false;
      }
    }
    if (keep) environment.push_back(*entry);
  }
  environment.insert(environment.end(), set.begin(), set.end());
  std::vector<char*> envp;
  // These pointers lead into the strings of `environment`, which must stay unchanged until the
  // spawn.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=" + test;
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::string self = "/proc/self/exe";
  std::string program = name;
  char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, the read below would never meet the end of the output.
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("posix_spawn");
  }
  ChildRun run;
  char buffer[4096];
  // Reading comes before waitpid: a child blocked on a full pipe could never exit.
  for (;;) {
    const ssize_t got = read(pipe_fds[0], buffer, sizeof(buffer));
    if (got > 0) {
      run.output.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by SIGABRT (6) gives 134.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace testsupport
