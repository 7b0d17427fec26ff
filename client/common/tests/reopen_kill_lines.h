// What the reopen-kill test and its child share: the file's title and the bytes its steps write.
#pragma once

#include <cstdint>
#include <string>

#include "testing/filesync/chunk_feed_store.h"

namespace brannic::testing {

constexpr char kReopenKillTitle[] = "reopened.bin";
constexpr char kReopenKillRootTitle[] = "My Fenwel";
constexpr int64_t kReopenKillMiB = int64_t{1} << 20;
constexpr int64_t kReopenKillCut = 2 * kReopenKillMiB;
constexpr int64_t kReopenKillCloudSize = 2000000;

inline std::string ReopenKillFirst() { return Pattern(3 * kReopenKillMiB, 11); }
inline std::string ReopenKillSecond() { return Pattern(kReopenKillMiB, 5000); }
// Short enough to stay in the client's write buffer until a save.
inline std::string ReopenKillBuffered() { return Pattern(1000, 9000); }

}  // namespace brannic::testing
