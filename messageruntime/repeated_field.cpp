/*
 * Holds the growing, gap-closing and swapping code that pointer fields share, working on bare void
 * pointers. No element is created, copied or freed here; only the pointer block changes.
 */
#include "messageruntime/repeated_field.h"

namespace morrin {
namespace protobuf {
namespace internal {

// Requires a positive amount, since a fresh field has no block to point into.
void** RepeatedPtrFieldBase::InternalExtend(int extend_amount) {
  int new_size = current_size_ + extend_amount;
  if (total_size_ >= new_size) return &rep_->elements[current_size_];
  Rep* old_rep = rep_;
  // The 64-bit arithmetic keeps doubling from wrapping. Capacity 4 with 5 needed gives 8.
  int64_t wanted = std::max<int64_t>(new_size, 2 * static_cast<int64_t>(total_size_));
  wanted = std::max<int64_t>(wanted, 4);
  constexpr size_t kMaxElements =
      (std::numeric_limits<size_t>::max() - kRepHeaderSize) / sizeof(old_rep->elements[0]);
  MORRIN_LOG_IF(FATAL, static_cast<uint64_t>(wanted) > kMaxElements ||
                           wanted > std::numeric_limits<int>::max())
      << "CHECK failed: (new_size) <= ((std::numeric_limits<size_t>::max() - kRepHeaderSize) / "
         "sizeof(old_rep->elements[0])): "
      << "Requested size is too large to fit into size_t.";
  size_t bytes = kRepHeaderSize + sizeof(old_rep->elements[0]) * static_cast<size_t>(wanted);
  if (arena_ == nullptr) {
    rep_ = static_cast<Rep*>(::operator new(bytes));
  } else {
    if (arena_->hook_cookie() != nullptr) arena_->OnArenaAllocation(nullptr, bytes);
    rep_ = static_cast<Rep*>(arena_->AllocateAligned(AlignUpTo8(bytes)));
  }
  total_size_ = static_cast<int>(wanted);
  if (old_rep != nullptr && old_rep->allocated_size > 0) {
    // Copies up to allocated_size, not current_size_, so cleared elements kept for reuse survive
    // growth.
    memcpy(rep_->elements, old_rep->elements, old_rep->allocated_size * sizeof(void*));
    rep_->allocated_size = old_rep->allocated_size;
  } else {
    rep_->allocated_size = 0;
  }
  // An old arena block is left to its arena.
  if (arena_ == nullptr) ::operator delete(old_rep);
  return &rep_->elements[current_size_];
}

void RepeatedPtrFieldBase::Reserve(int new_size) {
  if (new_size > current_size_) InternalExtend(new_size - current_size_);
}

void RepeatedPtrFieldBase::CloseGap(int start, int num) {
  if (rep_ == nullptr) return;
  // With 6 allocated, 4 in use, start 1 and num 2, slots 3 to 5 move to 1 to 3, leaving 4 and 2.
  for (int i = start + num; i < rep_->allocated_size; ++i) {
    rep_->elements[i - num] = rep_->elements[i];
  }
  current_size_ -= num;
  rep_->allocated_size -= num;
}

void RepeatedPtrFieldBase::SwapElements(int index1, int index2) {
  std::swap(rep_->elements[index1], rep_->elements[index2]);
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
