// Runs a program's command line through the shell and keeps what it prints, for tests of the
// demonstrations and of programs built outside the tree.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace testsupport {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not run or did not exit
  std::string out;  // all it printed on standard output
};

inline ProgramRun runProgram(const std::string& command) {
  ProgramRun run;
  FILE* program = popen(command.c_str(), "r");
  if (program == nullptr) return run;
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, program)) > 0) run.out.append(buffer, count);
  const int status = pclose(program);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// True when the command ran, exited with 0 and printed a line, which `line` then holds (with its
// newline).
inline bool firstLineOfProgram(const std::string& command, std::string& line) {
  const ProgramRun run = runProgram(command);
  const size_t end = run.out.find('\n');
  line = end == std::string::npos ? run.out : run.out.substr(0, end + 1);
  return run.status == 0 && !line.empty();
}

}  // namespace testsupport
