// Malloc-hook lists (seven atomic slots per kind; nothing in this system adds a hook) and the
// hooked mapping calls through which execution-context stacks and allocator regions are mapped.
// The new, pre-mmap and pre-sbrk lists start with an initial hook that removes itself on first use.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "client/FileSyncExport.h"

namespace ostra {

constexpr int kHookListMaxValues = 7;

// A list of hooks of one kind; changed under the hook spin lock, read without it.
template <typename Hook>
struct HookList {
  // Copies up to `n` non-null hooks in slot order; returns how many.
  int Traverse(Hook* output, int n) const {
    int end = static_cast<int>(priv_end.load(std::memory_order_acquire));
    int count = 0;
    for (int i = 0; i < end && n > 0; ++i) {
      if (Hook hook = priv_data[i].load(std::memory_order_acquire)) {
        *output++ = hook;
        ++count;
        --n;
      }
    }
    return count;
  }
  bool empty() const { return priv_end.load(std::memory_order_acquire) == 0; }
  Hook GetSingular() const {
    Hook hook[1];
    return Traverse(hook, 1) == 1 ? hook[0] : nullptr;
  }
  // Clears the hook's slot; false when it is not in the list.
  bool Remove(Hook hook);
  // Only for lists made before load-time initialisation (the initial hooks).
  void FixedInitialHook(Hook hook) {
    priv_data[0].store(hook, std::memory_order_relaxed);
    priv_end.store(1, std::memory_order_relaxed);
  }

  std::atomic<intptr_t> priv_end;
  std::atomic<Hook> priv_data[kHookListMaxValues];
};

struct FILESYNC_EXPORT MallocHook {
  using NewHook = void (*)(const void* pointer, size_t size);
  using DeleteHook = void (*)(const void* pointer);
  // Map offsets are 64-bit on every target.
  using PreMmapHook = void (*)(const void* start, size_t size, int protection, int flags, int fd,
                               int64_t offset);
  using MmapHook = void (*)(const void* result, const void* start, size_t size, int protection,
                            int flags, int fd, int64_t offset);
  using MmapReplacement = bool (*)(const void* start, size_t size, int protection, int flags,
                                   int fd, int64_t offset, void** result);
  using MunmapHook = void (*)(const void* start, size_t size);
  using MunmapReplacement = bool (*)(const void* start, size_t size, int* result);
  using MremapHook = void (*)(const void* result, const void* old_address, size_t old_size,
                              size_t new_size, int flags, const void* new_address);
  using PreSbrkHook = void (*)(ptrdiff_t increment);

  static HookList<NewHook>& NewHooks();
  static HookList<DeleteHook>& DeleteHooks();
  static HookList<PreMmapHook>& PreMmapHooks();
  static HookList<MmapHook>& MmapHooks();
  static HookList<MmapReplacement>& MmapReplacements();
  static HookList<MunmapHook>& MunmapHooks();
  static HookList<MunmapReplacement>& MunmapReplacements();
  static HookList<MremapHook>& MremapHooks();
  static HookList<PreSbrkHook>& PreSbrkHooks();

  static void InvokeNewHook(const void* pointer, size_t size);
  static void InvokeDeleteHook(const void* pointer);
};

// mmap / munmap / mremap with the hooks around them. A map offset that is not a multiple of the
// page size fails with EINVAL.
FILESYNC_EXPORT void* HookedMmap(void* start, size_t size, int protection, int flags, int fd,
                                 int64_t offset);
FILESYNC_EXPORT int HookedMunmap(void* start, size_t size);
FILESYNC_EXPORT void* HookedMremap(void* old_address, size_t old_size, size_t new_size, int flags,
                                   void* new_address);
// The plain system call, for the async-signal-safe arena: the page-offset map call where the
// target has one (mmap2 on 32-bit targets), else the byte-offset one.
FILESYNC_EXPORT void* UnhookedMmap(void* start, size_t size, int protection, int flags, int fd,
                                   int64_t offset);

// The allocator extension of a process without a profiling allocator: it knows no statistics.
class FILESYNC_EXPORT MallocExtension {
 public:
  virtual ~MallocExtension();
  static MallocExtension* instance();

  virtual bool GetNumericProperty(const char* name, size_t* value);
  virtual bool SetNumericProperty(const char* name, size_t value);
  virtual size_t GetEstimatedAllocatedSize(size_t size);
  virtual void GetHeapSample(std::string* output);
  virtual void GetHeapGrowthStacks(std::string* output);
  virtual void GetFragmentationProfile(std::string* output);
  virtual void MarkThreadBusy();
  virtual void MarkThreadIdle();
};

}  // namespace ostra
