#include "client/base/ostra/low_level_alloc.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include "client/base/ostra/call_once.h"
#include "client/base/ostra/malloc_hook.h"
#include "client/base/ostra/raw_logging.h"
#include "client/base/ostra/spinlock.h"

namespace ostra {

namespace {

constexpr size_t kRegionPages = 16;

struct AllocList {
  LowLevelAlloc::BlockHeader header;
  int levels;  // the body of a free block: its levels and next pointers
  AllocList* next[LowLevelAlloc::kMaxLevel];
};

constexpr size_t RoundUpPowerOfTwo(size_t value) {
  size_t unit = 1;
  while (unit < value) unit <<= 1;
  return unit;
}

constexpr size_t kRoundUp = RoundUpPowerOfTwo(sizeof(LowLevelAlloc::BlockHeader));
constexpr size_t kMinSize = 2 * kRoundUp;

inline uintptr_t Magic(uintptr_t magic, const LowLevelAlloc::BlockHeader* header) {
  return magic ^ reinterpret_cast<uintptr_t>(header);
}

inline size_t CheckedAdd(size_t a, size_t b) {
  size_t sum = a + b;
  if (sum < a) RawLog(kRawFatal, __FILE__, __LINE__, "LowLevelAlloc arithmetic overflow");
  return sum;
}

// `value` rounded up to a multiple of `align` (a power of two); a result past the largest size
// is fatal, never a wrap to a small block.
inline size_t RoundUp(size_t value, size_t align) {
  return CheckedAdd(value, align - 1) & ~(align - 1);
}

}  // namespace

struct LowLevelAlloc::Arena {
  explicit Arena(uint32_t arena_flags) : flags(arena_flags) {
    freelist.header.size = 0;
    freelist.header.magic = Magic(kMagicUnallocated, &freelist.header);
    freelist.header.arena = this;
    freelist.levels = 0;
    for (AllocList*& next : freelist.next) next = nullptr;
  }

  SpinLock lock;
  AllocList freelist;
  int32_t allocation_count = 0;
  uint32_t flags;
  size_t page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  uint32_t random = 0;
};

namespace {

alignas(LowLevelAlloc::Arena) unsigned char default_storage[sizeof(LowLevelAlloc::Arena)];
alignas(LowLevelAlloc::Arena) unsigned char unhooked_storage[sizeof(LowLevelAlloc::Arena)];
alignas(LowLevelAlloc::Arena) unsigned char signal_safe_storage[sizeof(LowLevelAlloc::Arena)];
std::atomic<uint32_t> arenas_once{kOnceInit};

void CreateArenas() {
  new (default_storage) LowLevelAlloc::Arena(LowLevelAlloc::kCallMallocHook);
  new (unhooked_storage) LowLevelAlloc::Arena(0);
  new (signal_safe_storage) LowLevelAlloc::Arena(LowLevelAlloc::kAsyncSignalSafe);
}

LowLevelAlloc::Arena* ArenaAt(unsigned char* storage) {
  LowLevelCallOnce(&arenas_once, &CreateArenas);
  return reinterpret_cast<LowLevelAlloc::Arena*>(storage);
}

// Holds the arena's spin lock; the async-signal-safe arena also blocks every signal meanwhile.
class ArenaLock {
 public:
  explicit ArenaLock(LowLevelAlloc::Arena* arena) : arena_(arena) {
    if ((arena->flags & LowLevelAlloc::kAsyncSignalSafe) != 0) {
      sigset_t all;
      sigfillset(&all);
      mask_valid_ = pthread_sigmask(SIG_BLOCK, &all, &mask_) == 0;
    }
    arena->lock.Lock();
    locked_ = true;
  }
  ~ArenaLock() {
    if (locked_) Leave();
  }
  void Leave() {
    arena_->lock.Unlock();
    if (mask_valid_) pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    mask_valid_ = false;
    locked_ = false;
  }
  void Enter() {
    if ((arena_->flags & LowLevelAlloc::kAsyncSignalSafe) != 0) {
      sigset_t all;
      sigfillset(&all);
      mask_valid_ = pthread_sigmask(SIG_BLOCK, &all, &mask_) == 0;
    }
    arena_->lock.Lock();
    locked_ = true;
  }

 private:
  LowLevelAlloc::Arena* arena_;
  sigset_t mask_;
  bool mask_valid_ = false;
  bool locked_ = false;
};

int IntLog2(size_t size, size_t base) {
  int result = 0;
  for (size_t i = size; i > base; i >>= 1) ++result;
  return result;
}

int RandomLevels(uint32_t* state) {
  uint32_t r = *state;
  int result = 1;
  while ((((r = r * 1103515245 + 12345) >> 30) & 1) == 0) ++result;
  *state = r;
  return result;
}

int SkiplistLevels(size_t size, size_t base, uint32_t* random) {
  size_t max_fit = (size - offsetof(AllocList, next)) / sizeof(AllocList*);
  int level = IntLog2(size, base) + (random != nullptr ? RandomLevels(random) : 1);
  if (static_cast<size_t>(level) > max_fit) level = static_cast<int>(max_fit);
  if (level > LowLevelAlloc::kMaxLevel - 1) level = LowLevelAlloc::kMaxLevel - 1;
  OSTRA_RAW_CHECK(level >= 1, "block not big enough for even one level");
  return level;
}

AllocList* SkiplistSearch(AllocList* head, AllocList* e, AllocList** prev) {
  AllocList* p = head;
  for (int level = head->levels - 1; level >= 0; --level) {
    for (AllocList* n; (n = p->next[level]) != nullptr && n < e; p = n) {
    }
    prev[level] = p;
  }
  return head->levels == 0 ? nullptr : prev[0]->next[0];
}

void SkiplistInsert(AllocList* head, AllocList* e, AllocList** prev) {
  SkiplistSearch(head, e, prev);
  for (; head->levels < e->levels; ++head->levels) prev[head->levels] = head;
  for (int i = 0; i != e->levels; ++i) {
    e->next[i] = prev[i]->next[i];
    prev[i]->next[i] = e;
  }
}

void SkiplistDelete(AllocList* head, AllocList* e, AllocList** prev) {
  AllocList* found = SkiplistSearch(head, e, prev);
  OSTRA_RAW_CHECK(e == found, "element not in freelist");
  for (int i = 0; i != e->levels && prev[i]->next[i] == e; ++i) prev[i]->next[i] = e->next[i];
  while (head->levels > 0 && head->next[head->levels - 1] == nullptr) --head->levels;
}

AllocList* Next(int i, AllocList* prev, LowLevelAlloc::Arena* arena) {
  OSTRA_RAW_CHECK(i < prev->levels, "too few levels in Next()");
  AllocList* next = prev->next[i];
  if (next != nullptr) {
    OSTRA_RAW_CHECK(next->header.magic == Magic(LowLevelAlloc::kMagicUnallocated, &next->header),
                    "bad magic number in Next()");
    OSTRA_RAW_CHECK(next->header.arena == arena, "bad arena pointer in Next()");
    if (prev != &arena->freelist) {
      OSTRA_RAW_CHECK(prev < next, "unordered freelist");
      OSTRA_RAW_CHECK(
          reinterpret_cast<char*>(prev) + prev->header.size < reinterpret_cast<char*>(next),
          "malformed freelist");
    }
  }
  return next;
}

void Coalesce(AllocList* a) {
  AllocList* n = a->next[0];
  if (n != nullptr && reinterpret_cast<char*>(a) + a->header.size == reinterpret_cast<char*>(n)) {
    LowLevelAlloc::Arena* arena = a->header.arena;
    a->header.size += n->header.size;
    n->header.magic = 0;
    n->header.arena = nullptr;
    AllocList* prev[LowLevelAlloc::kMaxLevel];
    SkiplistDelete(&arena->freelist, n, prev);
    SkiplistDelete(&arena->freelist, a, prev);
    a->levels = SkiplistLevels(a->header.size, kMinSize, &arena->random);
    SkiplistInsert(&arena->freelist, a, prev);
  }
}

void AddToFreelist(void* body, LowLevelAlloc::Arena* arena) {
  auto* f =
      reinterpret_cast<AllocList*>(static_cast<char*>(body) - sizeof(LowLevelAlloc::BlockHeader));
  OSTRA_RAW_CHECK(f->header.magic == Magic(LowLevelAlloc::kMagicAllocated, &f->header),
                  "bad magic number in AddToFreelist()");
  OSTRA_RAW_CHECK(f->header.arena == arena, "bad arena pointer in AddToFreelist()");
  f->levels = SkiplistLevels(f->header.size, kMinSize, &arena->random);
  AllocList* prev[LowLevelAlloc::kMaxLevel];
  SkiplistInsert(&arena->freelist, f, prev);
  f->header.magic = Magic(LowLevelAlloc::kMagicUnallocated, &f->header);
  Coalesce(f);        // with the following block
  Coalesce(prev[0]);  // the preceding block with this one
}

}  // namespace

LowLevelAlloc::Arena* LowLevelAlloc::DefaultArena() { return ArenaAt(default_storage); }
LowLevelAlloc::Arena* LowLevelAlloc::UnhookedArena() { return ArenaAt(unhooked_storage); }
LowLevelAlloc::Arena* LowLevelAlloc::UnhookedAsyncSigSafeArena() {
  return ArenaAt(signal_safe_storage);
}

size_t LowLevelAlloc::AllocationUnit() { return kRoundUp; }
size_t LowLevelAlloc::MinimumBlock() { return kMinSize; }

int32_t LowLevelAlloc::AllocationCount(Arena* arena) {
  ArenaLock lock(arena);
  return arena->allocation_count;
}

void* LowLevelAlloc::Alloc(size_t request) {
  void* block = AllocWithArena(request, DefaultArena());
  if (block != nullptr && !MallocHook::NewHooks().empty()) {
    MallocHook::InvokeNewHook(block, request);
  }
  return block;
}

void* LowLevelAlloc::AllocWithArena(size_t request, Arena* arena) {
  OSTRA_RAW_CHECK(arena != nullptr, "must pass a valid arena");
  if (request == 0) return nullptr;
  AllocList* s;
  ArenaLock section(arena);
  size_t needed = RoundUp(CheckedAdd(request, sizeof(s->header)), kRoundUp);
  for (;;) {
    int i = SkiplistLevels(needed, kMinSize, nullptr) - 1;
    if (i < arena->freelist.levels) {
      AllocList* before = &arena->freelist;
      while ((s = Next(i, before, arena)) != nullptr &&
             static_cast<size_t>(s->header.size) < needed) {
        before = s;
      }
      if (s != nullptr) break;
    }
    section.Leave();
    size_t region_size = RoundUp(needed, arena->page_size * kRegionPages);
    void* region;
    if ((arena->flags & kAsyncSignalSafe) != 0) {
      region = UnhookedMmap(nullptr, region_size, PROT_WRITE | PROT_READ,
                            MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
    } else {
      region = HookedMmap(nullptr, region_size, PROT_WRITE | PROT_READ, MAP_ANONYMOUS | MAP_PRIVATE,
                          -1, 0);
    }
    if (region == MAP_FAILED) RawLog(kRawFatal, __FILE__, __LINE__, "mmap error: %d", errno);
    section.Enter();
    s = static_cast<AllocList*>(region);
    s->header.size = static_cast<intptr_t>(region_size);
    s->header.magic = Magic(kMagicAllocated, &s->header);
    s->header.arena = arena;
    AddToFreelist(&s->levels, arena);
  }
  AllocList* prev[kMaxLevel];
  SkiplistDelete(&arena->freelist, s, prev);
  if (CheckedAdd(needed, kMinSize) <= static_cast<size_t>(s->header.size)) {
    auto* n = reinterpret_cast<AllocList*>(needed + reinterpret_cast<char*>(s));
    n->header.size = s->header.size - static_cast<intptr_t>(needed);
    n->header.magic = Magic(kMagicAllocated, &n->header);
    n->header.arena = arena;
    s->header.size = static_cast<intptr_t>(needed);
    AddToFreelist(&n->levels, arena);
  }
  s->header.magic = Magic(kMagicAllocated, &s->header);
  ++arena->allocation_count;
  return &s->levels;
}

void LowLevelAlloc::Free(void* block) {
  if (block == nullptr) return;
  auto* f =
      reinterpret_cast<AllocList*>(static_cast<char*>(block) - sizeof(LowLevelAlloc::BlockHeader));
  OSTRA_RAW_CHECK(f->header.magic == Magic(kMagicAllocated, &f->header),
                  "bad magic number in Free()");
  Arena* arena = f->header.arena;
  if ((arena->flags & kCallMallocHook) != 0 && !MallocHook::DeleteHooks().empty()) {
    MallocHook::InvokeDeleteHook(block);
  }
  ArenaLock section(arena);
  AddToFreelist(block, arena);
  OSTRA_RAW_CHECK(arena->allocation_count > 0, "nothing in arena to free");
  --arena->allocation_count;
}

}  // namespace ostra
