#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client/base/execution_context.h"

namespace brannic {
namespace {

// Bytes the process holds in memory.
int64_t ResidentBytes() {
  long pages = 0;
  long resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  return read == 2 ? static_cast<int64_t>(resident) * 4096 : -1;
}

// Flows that each yield and end, allocating on the way. Each allocation's stack is one the
// sanitizer records for good: with a switch unannounced, the frames a body left at its yield and
// at its end stayed on the thread's call stack, every later stack was deeper than the last, and a
// long run (the sync client's soak) used its memory up.
void RunFlows(ExecutionContextPool* pool, int flows) {
  for (int i = 0; i < flows; ++i) {
    ExecutionContextToken token;
    ExecutionContext* flow = nullptr;
    pool->Run([&](ExecutionContext* context) {
      flow = context;
      auto before = std::make_unique<std::string>(64, 'b');
      context->Yield(&token);
      auto after = std::make_unique<std::string>(64, 'a');
      ASSERT_EQ(before->size(), after->size());
    });
    ASSERT_NE(flow, nullptr);
    flow->Resume(&token);
  }
}

TEST(ExecutionContextFiberTest, ManyFlowsLeaveTheThreadSanitizersMemoryFlat) {
#if !defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer's own bookkeeping";
#endif
  ExecutionContextPool pool;
  RunFlows(&pool, 1000);
  const int64_t before = ResidentBytes();
  ASSERT_GT(before, 0);
  RunFlows(&pool, 5000);
  const int64_t grown = ResidentBytes() - before;
  EXPECT_LT(grown, int64_t{64} << 20)
      << "5,000 flows grew the process by " << (grown >> 20) << " MiB";
}

}  // namespace
}  // namespace brannic
