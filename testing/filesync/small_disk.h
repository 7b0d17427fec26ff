// A disk that fills for real: a test body run in a forked child whose folder is a small tmpfs of a
// mount namespace of its own, so a write the disk cannot take fails as on a full device. The
// child's exit code is the verdict; the tmpfs goes with the child.
#pragma once

#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brannic::testing {

// The child's exit code where no tmpfs can be mounted (a test skips then).
constexpr int kCannotMountSmallDisk = 77;

// Forks; the child mounts a tmpfs of `size` (as mount takes it: "1m") on `folder`, which must
// exist, and exits with what `body` answers. Answers the child's exit code, -1 when it did not
// exit. Requires: `body` ends in the child, by returning or by _exit.
inline int RunOnSmallDisk(const std::string& folder, const char* size,
                          const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const std::string options = std::string("size=") + size;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      _exit(kCannotMountSmallDisk);
    }
    _exit(body());
  }
  int wstatus = 0;
  if (waitpid(child, &wstatus, 0) != child || !WIFEXITED(wstatus)) return -1;
  return WEXITSTATUS(wstatus);
}

}  // namespace brannic::testing
