// Runs a program's command line through the shell and keeps the first line it prints, for tests
// of the demonstrations, which print what they produced.
#pragma once

#include <cstdio>
#include <string>

namespace testsupport {

// True when the command ran, exited with 0 and printed a line, which `line` then holds (with its
// newline).
inline bool firstLineOfProgram(const std::string& command, std::string& line) {
  FILE* program = popen(command.c_str(), "r");
  if (program == nullptr) return false;
  char buffer[4096] = {};
  const bool printed = fgets(buffer, sizeof buffer, program) != nullptr;
  const bool exited = pclose(program) == 0;
  line = buffer;
  return printed && exited;
}

}  // namespace testsupport
