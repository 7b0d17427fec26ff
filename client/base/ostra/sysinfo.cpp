/*
 * Answers questions about the processors and the clock for code that spins or sleeps. The
 * processor count decides both spin budgets, and a forced count is looked at first on each call,
 * so changing it takes effect at once even after the real count has been cached.
 */
#include "client/base/ostra/sysinfo.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <time.h>
#include <unistd.h>

namespace ostra {

namespace {

// Leaves *hertz untouched on failure, so the caller can go on to another source.
bool ReadKiloHertz(const char* path, double* hertz) {
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return false;
  long long kilohertz = 0;
  bool ok = std::fscanf(file, "%lld", &kilohertz) == 1;
  std::fclose(file);
  if (ok) *hertz = static_cast<double>(kilohertz) * 1000.0;
  return ok;
}

std::atomic<int> cpu_count_for_testing{0};

}  // namespace

int NumCPUs() {
  int forced = cpu_count_for_testing.load(std::memory_order_relaxed);
  if (forced > 0) return forced;
  static const int count = [] {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    // A failed query counts as 0 processors, which makes both spin budgets 0.
    return online < 0 ? 0 : static_cast<int>(online);
  }();
  return count;
}

void SetNumCPUsForTesting(int count) {
  cpu_count_for_testing.store(count, std::memory_order_relaxed);
}

// Spinning helps only if the holder can run on another processor meanwhile.
int MutexSpinIterations() { return NumCPUs() > 1 ? 1500 : 0; }

int SpinLockAdaptiveSpinCount() { return NumCPUs() > 1 ? 1000 : 0; }

double NominalCPUFrequency() {
  static const double frequency = [] {
    double hertz = 1.0;
    if (ReadKiloHertz("/sys/devices/system/cpu/cpu0/tsc_freq_khz", &hertz)) return hertz;
    if (ReadKiloHertz("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", &hertz)) {
      return hertz;
    }
    return 1.0;
  }();
  return frequency;
}

int64_t CycleClock::Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SleepFor(int64_t nanos) {
  constexpr int64_t kMaxSeconds = std::numeric_limits<time_t>::max();
  while (nanos > 0) {
    int64_t seconds = nanos / 1000000000;
    // Capped for a time_t narrower than 64 bits; the outer loop then sleeps the rest in further
    // pieces.
    timespec piece{static_cast<time_t>(seconds < kMaxSeconds ? seconds : kMaxSeconds),
                   static_cast<long>(nanos % 1000000000)};
    // Subtracted before sleeping, because an interrupted nanosleep overwrites piece with the time
    // left.
    nanos -= static_cast<int64_t>(piece.tv_sec) * 1000000000 + piece.tv_nsec;
    while (nanosleep(&piece, &piece) != 0 && errno == EINTR) {
    }
  }
}

}  // namespace ostra
