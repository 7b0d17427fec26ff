/*
 * Hands out memory by moving a position forward inside blocks that belong to one thread, and gives
 * it all back at once. A request first tries the block cached for the calling thread, then the
 * shared hint, then the block list, and at last a new block that is linked in under the mutex.
 * Clean-up entries live in the same blocks and must run before the blocks are released. Each start
 * draws a new lifecycle id, which makes block pointers cached by threads in an earlier life void.
 */
#include "messageruntime/arena.h"

#include <algorithm>
#include <limits>

namespace morrin {
namespace protobuf {
namespace internal {

struct ArenaImpl::ThreadCache {
  int64_t last_lifecycle_id_seen = -1;
  Block* last_block_used = nullptr;
};

namespace {

std::atomic<int64_t> lifecycle_id_generator{0};

ArenaImpl::ThreadCache& CurrentThreadCache() {
  static thread_local ArenaImpl::ThreadCache cache;
  return cache;
}

}  // namespace

ArenaImpl::ArenaImpl(const ArenaOptions& options) : options_(options) { Init(); }

void ArenaImpl::Init() {
  // Ids come from one process-wide counter, so a thread cache filled before a Reset, or by another
  // arena, no longer matches and its block pointer is not followed.
  lifecycle_id_ = lifecycle_id_generator.fetch_add(1, std::memory_order_relaxed);
  blocks_.store(nullptr, std::memory_order_relaxed);
  hint_.store(nullptr, std::memory_order_relaxed);
  space_allocated_ = 0;
}

ArenaImpl::~ArenaImpl() {
  RunCleanups();
  FreeBlocks();
}

uint64_t ArenaImpl::Reset() {
  RunCleanups();
  uint64_t space = FreeBlocks();
  Init();
  return space;
}

void* ArenaImpl::Bump(Block* block, size_t n) {
  void* result = reinterpret_cast<char*>(block) + block->pos;
  block->pos += n;
  return result;
}

void* ArenaImpl::AllocateAligned(size_t n) { return Bump(GetBlock(n), n); }

void* ArenaImpl::AllocateAlignedAndAddCleanup(size_t n, void (*cleanup)(void*)) {
  Block* block = GetBlock(n);
  void* memory = Bump(block, n);
  AddCleanupInBlock(block, memory, cleanup);
  return memory;
}

void ArenaImpl::AddCleanup(void* object, void (*cleanup)(void*)) {
  // Zero bytes fit a block the thread already has, so this asks for a place to hold the entry and
  // not for memory.
  AddCleanupInBlock(GetBlock(0), object, cleanup);
}

ArenaImpl::Block* ArenaImpl::GetBlock(size_t n) {
  ThreadCache* me = &CurrentThreadCache();
  Block* my_block = nullptr;
  if (me->last_lifecycle_id_seen == lifecycle_id_) {
    my_block = me->last_block_used;
    if (my_block->avail() >= n) return my_block;
  }
  Block* hint = hint_.load(std::memory_order_acquire);
  if (hint != nullptr && hint->owner == me) {
    my_block = hint;
    if (my_block->avail() >= n) return my_block;
  }
  return GetBlockSlow(me, my_block, n);
}

ArenaImpl::Block* ArenaImpl::GetBlockSlow(ThreadCache* me, Block* my_full_block, size_t n) {
  Block* block = FindBlock(me);
  if (block == nullptr || block->avail() < n) {
    block = NewBlock(me, block, n);
    // Clean-up entries move along, so each stays reachable from exactly one block.
    if (my_full_block != nullptr) {
      block->cleanup = my_full_block->cleanup;
      my_full_block->cleanup = nullptr;
    }
    InsertBlock(block);
  }
  CacheBlock(me, block);
  return block;
}

ArenaImpl::Block* ArenaImpl::FindBlock(ThreadCache* me) {
  Block* block = blocks_.load(std::memory_order_acquire);
  while (block != nullptr && block->owner != me) block = block->next;
  return block;
}

ArenaImpl::Block* ArenaImpl::NewBlock(ThreadCache* me, Block* previous, size_t min_bytes) {
  // With the default options sizes double from 256 to 8192: 256, 512, 1024 and so on. A large
  // request overrides the ceiling: for min_bytes 20000 the block gets 20000 plus the header, and
  // the check below keeps that sum from wrapping.
  size_t size = previous == nullptr ? options_.start_block_size
                                    : std::min(2 * previous->size, options_.max_block_size);
  MORRIN_CHECK_LE(min_bytes, std::numeric_limits<size_t>::max() - kHeaderSize);
  size = std::max(size, kHeaderSize + min_bytes);
  Block* block = static_cast<Block*>(options_.block_alloc(size));
  block->owner = me;
  block->next = nullptr;
  block->cleanup = nullptr;
  block->pos = kHeaderSize;
  block->size = size;
  return block;
}

void ArenaImpl::InsertBlock(Block* block) {
  MutexLock lock(&blocks_lock_);
  block->next = blocks_.load(std::memory_order_relaxed);
  // The release store publishes a block whose fields and link are already set, since FindBlock and
  // SpaceUsed walk the list without the mutex.
  blocks_.store(block, std::memory_order_release);
  space_allocated_ += block->size;
}

void ArenaImpl::CacheBlock(ThreadCache* me, Block* block) {
  me->last_block_used = block;
  me->last_lifecycle_id_seen = lifecycle_id_;
  hint_.store(block, std::memory_order_release);
}

void ArenaImpl::AddCleanupInBlock(Block* block, void* object, void (*cleanup)(void*)) {
  CleanupChunk* chunk = block->cleanup;
  if (chunk == nullptr || chunk->len == chunk->size) {
    size_t entries =
        chunk == nullptr ? kFirstCleanupChunkSize : std::min(2 * chunk->size, kMaxCleanupChunkSize);
    size_t bytes = CleanupChunkBytes(entries);
    Block* home = block;
    // The chunk itself may need another block. The entries then continue there, and linking in
    // front of home's own list keeps the chunks that GetBlockSlow moved over.
    if (home->avail() < bytes) {
      home = GetBlockSlow(&CurrentThreadCache(), block, bytes);
    }
    CleanupChunk* fresh = static_cast<CleanupChunk*>(Bump(home, bytes));
    fresh->len = 0;
    fresh->size = entries;
    fresh->next = home->cleanup;
    home->cleanup = fresh;
    block = home;
    chunk = fresh;
  }
  chunk->nodes[chunk->len].object = object;
  chunk->nodes[chunk->len].cleanup = cleanup;
  ++chunk->len;
}

void ArenaImpl::RunCleanups() {
  for (Block* block = blocks_.load(std::memory_order_relaxed); block != nullptr;
       block = block->next) {
    for (CleanupChunk* chunk = block->cleanup; chunk != nullptr; chunk = chunk->next) {
      // Within a chunk the newest entry runs first.
      for (size_t i = chunk->len; i > 0; --i) {
        chunk->nodes[i - 1].cleanup(chunk->nodes[i - 1].object);
      }
    }
    block->cleanup = nullptr;
  }
}

uint64_t ArenaImpl::FreeBlocks() {
  uint64_t space = 0;
  Block* block = blocks_.load(std::memory_order_relaxed);
  while (block != nullptr) {
    // The link is part of the block, so it is read before the block is released.
    Block* next = block->next;
    space += block->size;
    options_.block_dealloc(block, block->size);
    block = next;
  }
  blocks_.store(nullptr, std::memory_order_relaxed);
  hint_.store(nullptr, std::memory_order_relaxed);
  return space;
}

uint64_t ArenaImpl::SpaceAllocated() const {
  MutexLock lock(const_cast<Mutex*>(&blocks_lock_));
  return space_allocated_;
}

uint64_t ArenaImpl::SpaceUsed() const {
  uint64_t used = 0;
  for (Block* block = blocks_.load(std::memory_order_acquire); block != nullptr;
       block = block->next) {
    used += block->pos;
  }
  return used;
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
