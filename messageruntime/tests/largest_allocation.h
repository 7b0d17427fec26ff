// The size of the largest single allocation since the last reset, for the fuzz tests that check
// that no hostile length in outside bytes becomes a large allocation. Linking
// largest_allocation.cpp replaces the program's operator new and delete: each fuzz test that
// uses it is a program of its own.
#pragma once

#include <cstddef>

namespace morrin {
namespace protobuf {
namespace testutil {

// What one parse of hostile bytes may allocate at once: far below any length such bytes claim.
constexpr size_t kHostileAllocationBound = 64 * 1024;

size_t LargestAllocation();
void ResetLargestAllocation();

}  // namespace testutil
}  // namespace protobuf
}  // namespace morrin
