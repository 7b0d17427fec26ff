// What the heap holds for a part the runtime makes: each block with the allocator's header and
// rounding. Networks and workspaces count their parts with it, so what they report is what
// resident memory pays, however small the parts.
#pragma once

#include <algorithm>
#include <cstddef>

namespace nivra {

// The allocator's header of a block, also the unit a block rounds up to, and the least block it
// hands out, as glibc's allocator keeps them. A large block is pages of its own, mapped apart.
constexpr size_t kAllocationHeader = 2 * sizeof(void*);
constexpr size_t kLeastBlock = 4 * sizeof(void*);
constexpr size_t kPage = 4096;
constexpr size_t kLeastPagedBlock = size_t{64} << 10;

constexpr size_t roundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

// The heap a request of `bytes` takes; nothing for nothing. Requires: `bytes` a size that was
// or could be allocated.
constexpr size_t heapBlock(size_t bytes) {
  if (bytes == 0) return 0;
  const size_t withHeaders = bytes + 2 * kAllocationHeader;
  if (withHeaders >= kLeastPagedBlock) return roundUp(withHeaders, kPage);
  return std::max(kLeastBlock, roundUp(bytes + kAllocationHeader, kAllocationHeader));
}

}  // namespace nivra
