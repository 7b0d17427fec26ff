// A child forked to run code of ours, not only to exec another program. Under AddressSanitizer,
// whose allocator takes no locks across a fork, a child forked while another thread held one of
// them waits for it for good; glibc's allocator and ThreadSanitizer's take theirs across a fork.
// So there a child is forked only from a process that runs no other thread, and a fork beside one
// fails at once, by name, where it would otherwise hang now and then.
#pragma once

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define BRANNIC_TESTING_FORK_NEEDS_ONE_THREAD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRANNIC_TESTING_FORK_NEEDS_ONE_THREAD 1
#endif
#endif

namespace brannic::testing {

// The threads this process runs; -1 when they cannot be counted.
inline int RunningThreads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

// fork(), refused (-1, EDEADLK) where a child beside other threads could hang: see above.
inline pid_t ForkAlone() {
#if defined(BRANNIC_TESTING_FORK_NEEDS_ONE_THREAD)
  // A thread just joined is still listed until the kernel has let it go, a moment later: that
  // is waited for, within a bound, while a live one keeps the count up for good.
  int threads = RunningThreads();
  for (int tries = 0; threads > 1 && tries < 2000; ++tries) {
    usleep(1000);
    threads = RunningThreads();
  }
  if (threads != 1) {
    std::fprintf(stderr, "a child is forked beside other threads (%d in all): it could hang\n",
                 threads);
    errno = EDEADLK;
    return -1;
  }
#endif
  return fork();
}

}  // namespace brannic::testing
