// A small arena allocator that takes its memory straight from memory mappings and calls no other
// allocator, so the synchronisation code and signal handlers may use it. Free blocks sit in a
// skip list ordered by address, so neighbours merge and a fit is found in logarithmic time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/FileSyncExport.h"

namespace ostra {

class FILESYNC_EXPORT LowLevelAlloc {
 public:
  struct Arena;

  enum ArenaFlags : uint32_t {
    kCallMallocHook = 0x1,   // the new and delete hooks see this arena's blocks
    kAsyncSignalSafe = 0x2,  // signals are blocked while the arena is locked
  };

  // Header in front of every block: size (header included), magic, arena, and padding that
  // keeps the body aligned. Its size on this machine sets the allocation unit.
  struct BlockHeader {
    intptr_t size;
    uintptr_t magic;
    Arena* arena;
    void* padding;
  };

  static constexpr uintptr_t kMagicAllocated = 0x4c833e95;
  static constexpr uintptr_t kMagicUnallocated = ~kMagicAllocated & 0xffffffff;
  static constexpr int kMaxLevel = 30;

  // Null for size 0.
  static void* Alloc(size_t request);
  static void* AllocWithArena(size_t request, Arena* arena);
  // Null does nothing.
  static void Free(void* block);

  static Arena* DefaultArena();
  static Arena* UnhookedArena();
  static Arena* UnhookedAsyncSigSafeArena();

  // The roundup unit and minimum block of the arenas on this machine.
  static size_t AllocationUnit();
  static size_t MinimumBlock();
  static int32_t AllocationCount(Arena* arena);
};

}  // namespace ostra
