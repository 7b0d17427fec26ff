// The process's memory as the kernel tells it: the figures of /proc/self/status, a reset of the
// peak resident memory, and the peak a piece of work adds when it runs in a child process of its
// own, where no memory another piece freed can serve it unseen.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// A figure of /proc/self/status ("VmRSS", "VmHWM", "VmSize") in bytes, or -1.
inline int64_t statusBytes(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  int64_t kilobytes = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      kilobytes = std::atoll(line + length + 1);
    }
  }
  std::fclose(status);
  return kilobytes < 0 ? -1 : kilobytes * 1024;
}

// Peak resident memory starts again from what is resident now, which it returns.
inline int64_t resetPeakResident() {
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
  return statusBytes("VmRSS");
}

// The resident memory `work` adds at its peak, run in a child process once the free memory the
// parent left resident is returned; -1 when it cannot be measured or `work` throws.
inline int64_t peakOfChild(const std::function<void()>& work) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    int64_t peak = -1;
    try {
      malloc_trim(0);
      const int64_t before = resetPeakResident();
      work();
      peak = statusBytes("VmHWM") - before;
    } catch (...) {
    }
    const ssize_t written = write(ends[1], &peak, sizeof peak);
    _exit(written == sizeof peak ? 0 : 1);
  }
  close(ends[1]);
  int64_t peak = -1;
  if (child < 0 || read(ends[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(ends[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return peak;
}

}  // namespace testsupport
