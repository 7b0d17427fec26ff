// Region allocator of the message runtime: objects are carved out of large blocks and released
// all at once; objects that need destruction register a clean-up entry instead of being deleted
// one by one. Each thread allocates only from blocks it owns, so allocation needs no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <typeinfo>
#include <utility>

#include "client/FileSyncExport.h"
#include "messageruntime/stubs/common.h"

namespace morrin {
namespace protobuf {

struct ArenaOptions {
  // First block size, and the ceiling that doubling block sizes stop at.
  size_t start_block_size = 256;
  size_t max_block_size = 8192;
  void* (*block_alloc)(size_t) = &DefaultBlockAlloc;
  void (*block_dealloc)(void*, size_t) = &DefaultBlockDealloc;

  static void* DefaultBlockAlloc(size_t size) { return ::operator new(size); }
  static void DefaultBlockDealloc(void* block, size_t /*size*/) { ::operator delete(block); }
};

namespace internal {

inline size_t AlignUpTo8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

class FILESYNC_EXPORT ArenaImpl {
 public:
  explicit ArenaImpl(const ArenaOptions& options);
  // Runs every clean-up entry once and releases every block.
  ~ArenaImpl();
  ArenaImpl(const ArenaImpl&) = delete;
  ArenaImpl& operator=(const ArenaImpl&) = delete;

  // Requires: n is a multiple of 8.
  void* AllocateAligned(size_t n);
  void* AllocateAlignedAndAddCleanup(size_t n, void (*cleanup)(void*));
  // Registers a clean-up for an object allocated elsewhere on the arena.
  void AddCleanup(void* object, void (*cleanup)(void*));

  uint64_t SpaceAllocated() const;
  // Bytes in use in all blocks (headers included).
  uint64_t SpaceUsed() const;
  // Releases everything and starts over; returns the space that was allocated.
  uint64_t Reset();

  struct ThreadCache;

 private:
  struct CleanupNode {
    void* object;
    void (*cleanup)(void*);
  };
  struct CleanupChunk {
    size_t len;
    size_t size;
    CleanupChunk* next;
    CleanupNode nodes[1];
  };
  struct Block {
    ThreadCache* owner;
    Block* next;
    CleanupChunk* cleanup;
    size_t pos;
    size_t size;
    size_t avail() const { return size - pos; }
  };
  static constexpr size_t kHeaderSize = (sizeof(Block) + 7) & ~static_cast<size_t>(7);
  static constexpr size_t kMaxCleanupChunkSize = 64;
  static constexpr size_t kFirstCleanupChunkSize = 8;

  static size_t CleanupChunkBytes(size_t entries) {
    return AlignUpTo8(offsetof(CleanupChunk, nodes) + sizeof(CleanupNode) * entries);
  }
  static void* Bump(Block* block, size_t n);

  Block* GetBlock(size_t n);
  Block* GetBlockSlow(ThreadCache* me, Block* my_full_block, size_t n);
  Block* FindBlock(ThreadCache* me);
  Block* NewBlock(ThreadCache* me, Block* previous, size_t min_bytes);
  void InsertBlock(Block* block);
  void CacheBlock(ThreadCache* me, Block* block);
  void AddCleanupInBlock(Block* block, void* object, void (*cleanup)(void*));
  void RunCleanups();
  uint64_t FreeBlocks();
  void Init();

  std::atomic<Block*> blocks_;
  std::atomic<Block*> hint_;
  uint64_t space_allocated_;
  Mutex blocks_lock_;
  int64_t lifecycle_id_;
  ArenaOptions options_;

  friend class ArenaTestPeer;
};

}  // namespace internal

class FILESYNC_EXPORT Arena {
 public:
  // Called, when installed, before each allocation of a message, string or array.
  using AllocHook = void (*)(const std::type_info* type, uint64_t size, void* cookie);

  Arena() : Arena(ArenaOptions()) {}
  explicit Arena(const ArenaOptions& options) : impl_(options) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void SetAllocHook(AllocHook hook, void* cookie) {
    hook_ = hook;
    hook_cookie_ = cookie;
  }
  void* hook_cookie() const { return hook_cookie_; }
  void OnArenaAllocation(const std::type_info* type, size_t n) const {
    if (hook_ != nullptr) hook_(type, static_cast<uint64_t>(n), hook_cookie_);
  }

  void* AllocateAligned(size_t n) { return impl_.AllocateAligned(internal::AlignUpTo8(n)); }
  void* AllocateAlignedAndAddCleanup(size_t n, void (*cleanup)(void*)) {
    return impl_.AllocateAlignedAndAddCleanup(internal::AlignUpTo8(n), cleanup);
  }
  void AddCleanup(void* object, void (*cleanup)(void*)) { impl_.AddCleanup(object, cleanup); }

  // The arena deletes the heap object when it is destroyed; nothing for null.
  template <typename T>
  void Own(T* object) {
    if (object != nullptr) impl_.AddCleanup(object, &DeleteObject<T>);
  }

  // On an arena: constructed in arena memory, destroyed with the arena. Without: on the heap.
  template <typename T, typename... Args>
  static T* Create(Arena* arena, Args&&... args) {
    if (arena == nullptr) return new T(std::forward<Args>(args)...);
    if (arena->hook_cookie_ != nullptr) arena->OnArenaAllocation(nullptr, sizeof(T));
    void* memory = arena->AllocateAlignedAndAddCleanup(sizeof(T), &DestroyObject<T>);
    return new (memory) T(std::forward<Args>(args)...);
  }

  // A full-runtime message: on an arena it is built in arena memory with the arena as its
  // owner and no clean-up entry (its parts register their own); the hook learns only the size.
  template <typename T>
  static T* CreateMessage(Arena* arena) {
    if (arena == nullptr) return new T;
    arena->OnArenaAllocation(nullptr, internal::AlignUpTo8(sizeof(T)));
    void* memory = arena->AllocateAligned(sizeof(T));
    return new (memory) T(arena);
  }

  uint64_t SpaceAllocated() const { return impl_.SpaceAllocated(); }
  uint64_t SpaceUsed() const { return impl_.SpaceUsed(); }
  uint64_t Reset() { return impl_.Reset(); }

 private:
  template <typename T>
  static void DeleteObject(void* object) {
    delete static_cast<T*>(object);
  }
  template <typename T>
  static void DestroyObject(void* object) {
    static_cast<T*>(object)->~T();
  }

  internal::ArenaImpl impl_;
  AllocHook hook_ = nullptr;
  void* hook_cookie_ = nullptr;
};

}  // namespace protobuf
}  // namespace morrin
