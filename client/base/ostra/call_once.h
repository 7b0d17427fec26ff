// One-time initialisation that allocates nothing, for the lowest layers of the base library.
#pragma once

#include <atomic>
#include <cstdint>

#include "client/FileSyncExport.h"

namespace ostra {

constexpr uint32_t kOnceInit = 0;
constexpr uint32_t kOnceRunning = 0x65C2937B;
constexpr uint32_t kOnceWaiter = 0x05A308D2;
constexpr uint32_t kOnceDone = 0x3F2D8AB0;

// Runs `function` once per flag; concurrent callers wait until it has finished.
FILESYNC_EXPORT void LowLevelCallOnce(std::atomic<uint32_t>* flag, void (*function)());

}  // namespace ostra
