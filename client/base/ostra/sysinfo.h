// System facts of the synchronisation layer, computed once: processor count, spin budgets, the
// nominal processor frequency, and the cycle clock (monotonic nanoseconds, frequency 1e9).
#pragma once

#include <cstdint>

#include "client/FileSyncExport.h"

namespace ostra {

FILESYNC_EXPORT int NumCPUs();
// Test seam: from now on NumCPUs answers `count` (0 goes back to the system's count).
FILESYNC_EXPORT void SetNumCPUsForTesting(int count);
// Spins of Mutex::Lock before it queues: 1500 with several processors, else 0.
FILESYNC_EXPORT int MutexSpinIterations();
// Spins of the spin lock before it sleeps: 1000 with several processors, else 0.
FILESYNC_EXPORT int SpinLockAdaptiveSpinCount();
FILESYNC_EXPORT double NominalCPUFrequency();

struct FILESYNC_EXPORT CycleClock {
  static int64_t Now();
  static double Frequency() { return 1e9; }
};

// Sleeps for `nanos`, resuming after interruptions.
FILESYNC_EXPORT void SleepFor(int64_t nanos);

}  // namespace ostra
