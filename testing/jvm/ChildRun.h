// Runs one test of the calling test binary in a child process of its own, for a test that shows
// a check fails the run it guards: a planted fault (a DISABLED_ test, so the binary's own run
// leaves it out) must end its child with a failure.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ChildRun {
  int status = -1;     // the exit status, or 128 + the signal that ended it
  std::string output;  // standard output and error, interleaved
};

// Runs this binary with only `test` (a full name, disabled ones included). The child's
// environment is this one's without the variables named in `unset`, with those of `set`
// ("NAME=value") in their place; its argv[0] is `name` (a bare name stands for a binary run from
// PATH).
ChildRun runTestInChild(const std::string& test, const std::vector<std::string>& unset = {},
                        const std::string& name = "/proc/self/exe",
                        const std::vector<std::string>& set = {});

}  // namespace testsupport
