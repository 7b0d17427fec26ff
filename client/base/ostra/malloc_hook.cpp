#include "client/base/ostra/malloc_hook.h"

#include <cerrno>
#include <limits>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "client/base/ostra/call_once.h"
#include "client/base/ostra/raw_logging.h"
#include "client/base/ostra/spinlock.h"

namespace ostra {

namespace {

SpinLock hook_lock;

void InitialNewHook(const void* pointer, size_t size);
void InitialPreMmapHook(const void* start, size_t size, int protection, int flags, int fd,
                        int64_t offset);
void InitialPreSbrkHook(ptrdiff_t increment);

// Constant-initialised, so they are valid before any load-time code runs.
HookList<MallocHook::NewHook> new_hooks{{1}, {{InitialNewHook}}};
HookList<MallocHook::DeleteHook> delete_hooks{{0}, {}};
HookList<MallocHook::PreMmapHook> premmap_hooks{{1}, {{InitialPreMmapHook}}};
HookList<MallocHook::MmapHook> mmap_hooks{{0}, {}};
HookList<MallocHook::MmapReplacement> mmap_replacement{{0}, {}};
HookList<MallocHook::MunmapHook> munmap_hooks{{0}, {}};
HookList<MallocHook::MunmapReplacement> munmap_replacement{{0}, {}};
HookList<MallocHook::MremapHook> mremap_hooks{{0}, {}};
HookList<MallocHook::PreSbrkHook> presbrk_hooks{{1}, {{InitialPreSbrkHook}}};

std::atomic<uint32_t> initial_hooks_once{kOnceInit};

void RemoveInitialHooksOnce() {
  if (!new_hooks.Remove(&InitialNewHook)) {
    RawLog(kRawFatal, __FILE__, __LINE__, "Check %s failed: %s",
           "MallocHook::RemoveNewHook(&InitialNewHook)", "");
  }
  if (!premmap_hooks.Remove(&InitialPreMmapHook)) {
    RawLog(kRawFatal, __FILE__, __LINE__, "Check %s failed: %s",
           "MallocHook::RemovePreMmapHook(&InitialPreMmapHook)", "");
  }
  if (!presbrk_hooks.Remove(&InitialPreSbrkHook)) {
    RawLog(kRawFatal, __FILE__, __LINE__, "Check %s failed: %s",
           "MallocHook::RemovePreSbrkHook(&InitialPreSbrkHook)", "");
  }
}

// Removes the three initial hooks, once per process; then start-up initialisers would run. A
// concurrent first caller waits until the removal is done, so no caller sees an initial hook
// again (which would call itself through its own list).
void RemoveInitialHooksAndCallInitializers() {
  LowLevelCallOnce(&initial_hooks_once, RemoveInitialHooksOnce);
}

template <typename Hook, typename... Args>
void InvokeAll(const HookList<Hook>& list, Args... args) {
  Hook hooks[kHookListMaxValues];
  int count = list.Traverse(hooks, kHookListMaxValues);
  for (int i = 0; i < count; ++i) hooks[i](args...);
}

void InitialNewHook(const void* pointer, size_t size) {
  RemoveInitialHooksAndCallInitializers();
  InvokeAll(new_hooks, pointer, size);
}

void InitialPreMmapHook(const void* start, size_t size, int protection, int flags, int fd,
                        int64_t offset) {
  RemoveInitialHooksAndCallInitializers();
  InvokeAll(premmap_hooks, start, size, protection, flags, fd, offset);
}

void InitialPreSbrkHook(ptrdiff_t increment) {
  RemoveInitialHooksAndCallInitializers();
  InvokeAll(presbrk_hooks, increment);
}

}  // namespace

template <typename Hook>
bool HookList<Hook>::Remove(Hook hook) {
  if (hook == nullptr) return false;
  SpinLockHolder lock(&hook_lock);
  int end = static_cast<int>(priv_end.load(std::memory_order_relaxed));
  int index = 0;
  while (index < end && priv_data[index].load(std::memory_order_relaxed) != hook) ++index;
  if (index == end) return false;
  priv_data[index].store(nullptr, std::memory_order_release);
  while (end > 0 && priv_data[end - 1].load(std::memory_order_relaxed) == nullptr) --end;
  priv_end.store(end, std::memory_order_release);
  return true;
}

HookList<MallocHook::NewHook>& MallocHook::NewHooks() { return new_hooks; }
HookList<MallocHook::DeleteHook>& MallocHook::DeleteHooks() { return delete_hooks; }
HookList<MallocHook::PreMmapHook>& MallocHook::PreMmapHooks() { return premmap_hooks; }
HookList<MallocHook::MmapHook>& MallocHook::MmapHooks() { return mmap_hooks; }
HookList<MallocHook::MmapReplacement>& MallocHook::MmapReplacements() { return mmap_replacement; }
HookList<MallocHook::MunmapHook>& MallocHook::MunmapHooks() { return munmap_hooks; }
HookList<MallocHook::MunmapReplacement>& MallocHook::MunmapReplacements() {
  return munmap_replacement;
}
HookList<MallocHook::MremapHook>& MallocHook::MremapHooks() { return mremap_hooks; }
HookList<MallocHook::PreSbrkHook>& MallocHook::PreSbrkHooks() { return presbrk_hooks; }

void MallocHook::InvokeNewHook(const void* pointer, size_t size) {
  InvokeAll(new_hooks, pointer, size);
}

void MallocHook::InvokeDeleteHook(const void* pointer) { InvokeAll(delete_hooks, pointer); }

void* UnhookedMmap(void* start, size_t size, int protection, int flags, int fd, int64_t offset) {
  static const int64_t page_size = sysconf(_SC_PAGESIZE);
  if (offset < 0 || offset % page_size != 0) {
    errno = EINVAL;
    return MAP_FAILED;
  }
#ifdef SYS_mmap2
  // The 32-bit call: its offset counts 4096-byte units and must fit in one register.
  constexpr int64_t kMmap2Unit = 4096;
  if (offset % kMmap2Unit != 0 ||
      offset / kMmap2Unit > static_cast<int64_t>(std::numeric_limits<unsigned long>::max())) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  return reinterpret_cast<void*>(syscall(SYS_mmap2, start, size, protection, flags, fd,
                                         static_cast<unsigned long>(offset / kMmap2Unit)));
#else
  return reinterpret_cast<void*>(
      syscall(SYS_mmap, start, size, protection, flags, fd, static_cast<long>(offset)));
#endif
}

void* HookedMmap(void* start, size_t size, int protection, int flags, int fd, int64_t offset) {
  InvokeAll(premmap_hooks, start, size, protection, flags, fd, offset);
  void* result = nullptr;
  MallocHook::MmapReplacement replacement = mmap_replacement.GetSingular();
  if (replacement == nullptr || !replacement(start, size, protection, flags, fd, offset, &result)) {
    result = UnhookedMmap(start, size, protection, flags, fd, offset);
  }
  InvokeAll(mmap_hooks, result, start, size, protection, flags, fd, offset);
  return result;
}

int HookedMunmap(void* start, size_t size) {
  InvokeAll(munmap_hooks, start, size);
  int result = 0;
  MallocHook::MunmapReplacement replacement = munmap_replacement.GetSingular();
  if (replacement == nullptr || !replacement(start, size, &result)) {
    result = static_cast<int>(syscall(SYS_munmap, start, size));
  }
  return result;
}

void* HookedMremap(void* old_address, size_t old_size, size_t new_size, int flags,
                   void* new_address) {
  void* result = reinterpret_cast<void*>(
      syscall(SYS_mremap, old_address, old_size, new_size, flags, new_address));
  InvokeAll(mremap_hooks, result, old_address, old_size, new_size, flags, new_address);
  return result;
}

MallocExtension::~MallocExtension() = default;

MallocExtension* MallocExtension::instance() {
  static MallocExtension* extension = new MallocExtension();
  return extension;
}

bool MallocExtension::GetNumericProperty(const char*, size_t*) { return false; }
bool MallocExtension::SetNumericProperty(const char*, size_t) { return false; }
size_t MallocExtension::GetEstimatedAllocatedSize(size_t) { return 0; }

namespace {
void WriteUnsupportedProfile(const char* name, std::string* output) {
  output->append(name);
  output->append(": profiles are not supported by this process's allocator\n");
}
}  // namespace

void MallocExtension::GetHeapSample(std::string* output) {
  WriteUnsupportedProfile("heapprof", output);
}
void MallocExtension::GetHeapGrowthStacks(std::string* output) {
  WriteUnsupportedProfile("growthprof", output);
}
void MallocExtension::GetFragmentationProfile(std::string* output) {
  WriteUnsupportedProfile("fragprof", output);
}
void MallocExtension::MarkThreadBusy() {}
void MallocExtension::MarkThreadIdle() {}

}  // namespace ostra
