// A disk that fills for real: a test body run in a forked child whose folder is a small tmpfs of a
// mount namespace of its own, so a write the disk cannot take fails as on a full device. The
// child's exit code is the verdict; the tmpfs goes with the child. For a disk that outlives the
// processes using it (clients killed and started again on it), a holder process keeps the
// namespace and the others reach the disk through the holder's root.
#pragma once

#include <csignal>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/filesync/fork_alone.h"

namespace brannic::testing {

// The child's exit code where no tmpfs can be mounted (a test skips then).
constexpr int kCannotMountSmallDisk = 77;

// Makes a mount namespace of the calling process's own and mounts a tmpfs of `options` ("size=1m")
// on `folder`, which must exist. Requires: a child that ends by _exit (it holds no threads).
inline bool MountSmallDiskInOwnNamespace(const char* folder, const char* options) {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", folder, "tmpfs", 0, options) == 0;
}

// Forks; the child mounts a tmpfs of `size` (as mount takes it: "1m") on `folder`, which must
// exist, and exits with what `body` answers. Answers the child's exit code, -1 when it did not
// exit or was not forked (see ForkAlone). Requires: `body` ends in the child, by returning or by
// _exit.
inline int RunOnSmallDisk(const std::string& folder, const char* size,
                          const std::function<int()>& body) {
  const std::string options = std::string("size=") + size;
  const pid_t child = ForkAlone();
  if (child < 0) return -1;
  if (child == 0) {
    if (!MountSmallDiskInOwnNamespace(folder.c_str(), options.c_str())) {
      _exit(kCannotMountSmallDisk);
    }
    _exit(body());
  }
  int wstatus = 0;
  if (waitpid(child, &wstatus, 0) != child || !WIFEXITED(wstatus)) return -1;
  return WEXITSTATUS(wstatus);
}

// A small tmpfs on `folder` (which must exist) in a mount namespace a holder process keeps for as
// long as this object lives; processes that join it share one small disk over their kills.
class SmallDiskHolder {
 public:
  SmallDiskHolder(const std::string& folder, const char* size) {
    const std::string options = std::string("size=") + size;
    int ready[2];
    if (pipe(ready) != 0) return;
    holder_ = fork();
    if (holder_ == 0) {
      close(ready[0]);
      const char mounted =
          MountSmallDiskInOwnNamespace(folder.c_str(), options.c_str()) ? 'y' : 'n';
      if (write(ready[1], &mounted, 1) != 1 || mounted != 'y') _exit(kCannotMountSmallDisk);
      for (;;) pause();  // until the holder is let go
    }
    close(ready[1]);
    char mounted = 'n';
    mounted_ = holder_ > 0 && read(ready[0], &mounted, 1) == 1 && mounted == 'y';
    close(ready[0]);
  }
  ~SmallDiskHolder() {
    if (holder_ <= 0) return;
    kill(holder_, SIGKILL);
    waitpid(holder_, nullptr, 0);
  }
  SmallDiskHolder(const SmallDiskHolder&) = delete;
  SmallDiskHolder& operator=(const SmallDiskHolder&) = delete;

  bool mounted() const { return mounted_; }
  // The path by which any process reaches `folder` (absolute) on the small disk: the holder's
  // root shows its namespace's mounts, so no process joins the namespace, which one with threads
  // of its own (an emulator's, a sanitizer's) cannot.
  std::string Reach(const std::string& folder) const {
    return "/proc/" + std::to_string(holder_) + "/root" + folder;
  }
  // Copies what the small disk's `folder` holds into `to` (outside it), as `cp -a` does; true
  // when the copy ended well.
  bool CopyOut(const std::string& folder, const std::string& to) const {
    const std::string from = Reach(folder) + "/.";
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
      execlp("cp", "cp", "-a", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
      _exit(3);
    }
    int wstatus = 0;
    return waitpid(child, &wstatus, 0) == child && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
  }

 private:
  pid_t holder_ = -1;
  bool mounted_ = false;
};

}  // namespace brannic::testing
