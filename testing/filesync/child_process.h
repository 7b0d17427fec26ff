// A child program a kill test runs and kills: started with a report pipe it writes lines to and a
// control pipe it reads, its standard error appended to a log file and its temporary files in a
// folder the test removes (a killed child cannot). One left behind by a failed assertion is
// killed and reaped.
#pragma once

#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace brannic::testing {

class ChildProcess {
 public:
  // Runs `program` with `arguments`, then the numbers of its report and control pipe ends. A
  // child that did not start has no pid.
  static std::unique_ptr<ChildProcess> Spawn(const std::string& program,
                                             const std::vector<std::string>& arguments,
                                             const std::string& temp_dir,
                                             const std::string& log_path) {
    std::unique_ptr<ChildProcess> child(new ChildProcess());
    int up[2];
    int down[2];
    if (pipe2(up, O_CLOEXEC) != 0) return child;
    if (pipe2(down, O_CLOEXEC) != 0) {
      close(up[0]);
      close(up[1]);
      return child;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      // The child's own ends stay open across exec.
      const int report = dup(up[1]);
      const int control = dup(down[0]);
      setenv("TMPDIR", temp_dir.c_str(), 1);
      const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (log >= 0) dup2(log, STDERR_FILENO);
      std::vector<std::string> all{program};
      all.insert(all.end(), arguments.begin(), arguments.end());
      all.push_back(std::to_string(report));
      all.push_back(std::to_string(control));
      std::vector<char*> argv;
      for (std::string& one : all) argv.push_back(one.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(up[1]);
    close(down[0]);
    child->pid_ = pid;
    child->reports_ = up[0];
    child->control_ = down[1];
    return child;
  }

  ~ChildProcess() {
    if (pid_ > 0) KillAndWait();
    if (reports_ >= 0) close(reports_);
    if (control_ >= 0) close(control_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // One line from the report pipe within `wait_ms`; false at its end or when none came.
  bool ReadLine(std::string* line, int wait_ms) {
    line->clear();
    for (;;) {
      pollfd ready{reports_, POLLIN, 0};
      if (poll(&ready, 1, wait_ms) <= 0) return false;
      char c;
      if (read(reports_, &c, 1) != 1) return false;
      if (c == '\n') return true;
      *line += c;
    }
  }

  // Writes one byte to the control pipe; false when the child is gone.
  bool Tell(char what) { return write(control_, &what, 1) == 1; }

  void KillAndWait() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  ChildProcess() = default;

  pid_t pid_ = -1;
  int reports_ = -1;
  int control_ = -1;
};

}  // namespace brannic::testing
