/*
 * Replaces the global allocation functions with malloc and free and keeps the largest size
 * requested in one atomic, which the test functions read and reset.
 */
#include "messageruntime/tests/largest_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> largest_allocation{0};

}  // namespace

void* operator new(size_t size) {
  size_t seen = largest_allocation.load();
  // A failed exchange reloads seen, so the loop ends once another thread has recorded a larger
  // size.
  while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
  }
  // malloc(0) may return null, which would look like a failure.
  void* memory = malloc(size != 0 ? size : 1);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    // Goes through the throwing form so that these requests are recorded too.
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* memory) noexcept { free(memory); }
void operator delete(void* memory, size_t) noexcept { free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { free(memory); }

namespace morrin {
namespace protobuf {
namespace testutil {

size_t LargestAllocation() { return largest_allocation.load(); }
void ResetLargestAllocation() { largest_allocation = 0; }

}  // namespace testutil
}  // namespace protobuf
}  // namespace morrin
