/*
 * Exercises flows that suspend in the middle of a function and continue later, and the pool that
 * lends them their contexts. A flow starts inside Run, gives control back at Yield and continues
 * inside the matching Resume, so the order of recorded steps shows where control went. Tokens pair
 * one Yield with one Resume, and in most tests they live outside the flow so that the test can
 * resume it. The rest covers context reuse, cancellation by Clear, stack layout and the misuse
 * that is logged or fatal.
 */
#include "client/base/execution_context.h"

#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/proto/status.pb.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

// The waiting protocol of the sync flows: start the operation, yield until its callback.
Status WaitForResult(ExecutionContext* context,
                     const std::function<void(std::function<void(Status)>)>& start) {
  // A cancelled context starts no new operation, as nothing would wait for its callback.
  if (context->cancelled()) return INTERRUPTED;
  // This value stands if Yield returns without the callback having run, which is how clearing the
  // pool reaches the caller.
  Status result = INTERRUPTED;
  ExecutionContextToken token;
  // The callback writes to locals on the flow's own stack. They exist until the Yield below has
  // returned, so the callback must not run later than that.
  start([&result, &token, context](Status status) {
    result = status;
    context->Resume(&token);
  });
  context->Yield(&token);
  return result;
}

TEST(ExecutionContextTest, YieldAndResumeRoundTrip) {
  ExecutionContextPool pool;
  std::vector<std::string> steps;
  ExecutionContext* flow = nullptr;
  ExecutionContextToken token;
  pool.Run([&](ExecutionContext* context) {
    flow = context;
    steps.push_back("start");
    context->Yield(&token, [&] { steps.push_back("continuation"); });
    steps.push_back("resumed");
  });
  steps.push_back("run returned");
  EXPECT_EQ(steps, (std::vector<std::string>{"start", "continuation", "run returned"}));
  // A suspended flow keeps its context, so the pool has no idle one until the flow has ended
  // inside Resume.
  EXPECT_EQ(pool.idle_count(), 0u);
  flow->Resume(&token);
  EXPECT_EQ(steps.back(), "resumed");
  EXPECT_EQ(pool.idle_count(), 1u);
}

TEST(ExecutionContextTest, ResumeBeforeYieldDoesNotSwitch) {
  ExecutionContextPool pool;
  std::vector<std::string> steps;
  pool.Run([&](ExecutionContext* context) {
    // Here Resume is called before Yield. The token remembers it, so Yield returns at once instead
    // of suspending a flow that nobody would wake.
    Status status = WaitForResult(context, [&](std::function<void(Status)> done) {
      done(SUCCESS);  // completes synchronously
    });
    steps.push_back(status == SUCCESS ? "success" : "other");
  });
  EXPECT_EQ(steps, (std::vector<std::string>{"success"}));
  EXPECT_EQ(pool.idle_count(), 1u);
}

TEST(ExecutionContextTest, FlowContinuesOnTheResumersStack) {
  ExecutionContextPool pool;
  std::function<void(Status)> pending;
  // Neither INTERRUPTED nor FILE_EXISTS, so the check after Run proves that the flow is still
  // waiting and has assigned nothing.
  Status seen = GENERIC_ERROR;
  pool.Run([&](ExecutionContext* context) {
    seen = WaitForResult(context, [&](std::function<void(Status)> done) { pending = done; });
  });
  ASSERT_TRUE(pending);
  EXPECT_EQ(seen, GENERIC_ERROR);
  pending(FILE_EXISTS);  // Resume returns when the flow has ended
  EXPECT_EQ(seen, FILE_EXISTS);
}

TEST(ExecutionContextTest, FinishCallbackRunsWithTheContextBackInThePool) {
  ExecutionContextPool pool;
  std::vector<uint64_t> generations;
  ExecutionContext* first = nullptr;
  pool.Run([&](ExecutionContext* context) {
    first = context;
    generations.push_back(context->generation());
    // The finish callback runs once the context is idle again, so it can start another flow. That
    // flow gets the same context with its generation raised from 1 to 2, and the pool never needs
    // a second one.
    context->SetFinishCallback([&] {
      EXPECT_EQ(pool.idle_count(), 1u);
      // The same context serves the next flow.
      pool.Run([&](ExecutionContext* next) {
        EXPECT_EQ(next, first);
        generations.push_back(next->generation());
      });
    });
  });
  EXPECT_EQ(generations, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(pool.context_count(), 1u);
}

TEST(ExecutionContextTest, ConcurrentFlowsUseTwoContextsReusedInReturnOrder) {
  ExecutionContextPool pool;
  ExecutionContext* a = nullptr;
  ExecutionContext* b = nullptr;
  ExecutionContextToken token_a, token_b;
  pool.Run([&](ExecutionContext* context) {
    a = context;
    context->Yield(&token_a);
  });
  pool.Run([&](ExecutionContext* context) {
    b = context;
    context->Yield(&token_b);
  });
  ASSERT_NE(a, b);
  // The context returned first is the first to be lent again, so b then a come back as b then a; a
  // last-in, first-out pool would give a then b.
  b->Resume(&token_b);  // b is returned first
  a->Resume(&token_a);
  std::vector<ExecutionContext*> reused;
  ExecutionContextToken t1, t2;
  pool.Run([&](ExecutionContext* context) {
    reused.push_back(context);
    context->Yield(&t1);
  });
  pool.Run([&](ExecutionContext* context) {
    reused.push_back(context);
    context->Yield(&t2);
  });
  EXPECT_EQ(reused, (std::vector<ExecutionContext*>{b, a}));
  EXPECT_EQ(pool.context_count(), 2u);
  // The second pair of flows is still suspended and is run to its end before the tokens go out of
  // scope.
  reused[0]->Resume(&t1);
  reused[1]->Resume(&t2);
}

TEST(ExecutionContextTest, ClearingThePoolInterruptsSuspendedFlows) {
  // Declared outside the block because the flow writes to it while Clear runs.
  std::vector<Status> results;
  bool finish_ran = false;
  {
    ExecutionContextPool pool;
    pool.Run([&](ExecutionContext* context) {
      context->SetFinishCallback([&] { finish_ran = true; });
      // The start function drops the callback, so nothing but Clear can end this wait. The wait
      // after it returns from the cancelled() check without yielding, which gives the second
      // INTERRUPTED.
      results.push_back(WaitForResult(context, [](std::function<void(Status)>) {}));
      // Every later wait returns at once.
      results.push_back(WaitForResult(context, [](std::function<void(Status)>) {}));
    });
    EXPECT_TRUE(results.empty());
    pool.Clear();
    EXPECT_EQ(pool.context_count(), 0u);
  }
  EXPECT_EQ(results, (std::vector<Status>{INTERRUPTED, INTERRUPTED}));
  // An interrupted flow runs to its end, yet its finish callback is skipped.
  EXPECT_FALSE(finish_ran);
}

TEST(ExecutionContextTest, StacksAreWholePagesWithAnInaccessibleGuard) {
  ExecutionContextPool pool;
  EXPECT_EQ(pool.stack_size() % pool.page_size(), 0u);
  // 131072 bytes rounded down to whole pages: 32 pages of 4096 bytes, or 8 of 16384.
  EXPECT_EQ(pool.stack_size(), 131072u / pool.page_size() * pool.page_size());
  uintptr_t local_address = 0;
  pool.Run([&](ExecutionContext*) {
    int local = 0;
    local_address = reinterpret_cast<uintptr_t>(&local);
  });
  // The flow's locals live on the context's own stack, not on this thread's.
  int here = 0;
  // The addresses are unsigned and either may be the larger, so the smaller is subtracted to avoid
  // wrapping around.
  uintptr_t distance = local_address > reinterpret_cast<uintptr_t>(&here)
                           ? local_address - reinterpret_cast<uintptr_t>(&here)
                           : reinterpret_cast<uintptr_t>(&here) - local_address;
  EXPECT_GT(distance, pool.stack_size());
}

TEST(ExecutionContextTest, ResumeOnAnotherThreadIsReported) {
  testing::ScopedLogCapture capture;
  ExecutionContextPool pool;
  ExecutionContext* flow = nullptr;
  ExecutionContextToken token;
  pool.Run([&](ExecutionContext* context) {
    flow = context;
    context->Yield(&token);
  });
  // The flow was started on the test's thread and is resumed on another. This is logged rather
  // than fatal, and the message names the thread the context belongs to. The join ensures that the
  // log is complete before it is searched.
  std::thread other([&] { flow->Resume(&token); });
  other.join();
  EXPECT_TRUE(capture.sink().Contains("execution_context:"));
  EXPECT_TRUE(capture.sink().Contains("vs construction thread-ID: " +
                                      std::to_string(GetCurrentThreadId())));
}

int Recurse(int depth) {
  // volatile keeps the array from being optimised away, so each call takes at least 1 KiB and 128
  // calls exhaust a stack of 131072 bytes.
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  // Adding frame[0] after the call keeps it from becoming a tail call that reuses one frame. The
  // depth limit gives the recursion an end but lies far beyond what the stack holds.
  return depth > 1000000 ? frame[0] : Recurse(depth + 1) + frame[0];
}

using ExecutionContextDeathTest = ::testing::Test;

TEST(ExecutionContextDeathTest, StackOverflowHitsTheGuardPage) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  auto overflow = [] {
    ExecutionContextPool pool;
    pool.Run([](ExecutionContext*) { Recurse(0); });
  };
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_DEATH(overflow(), "");  // the sanitizer reports the fault itself
#else
  // The process has to die of the fault itself: running past the stack must hit the guard page and
  // not overwrite neighbouring memory.
  EXPECT_EXIT(overflow(), ::testing::KilledBySignal(SIGSEGV), "");
#endif
}

TEST(ExecutionContextDeathTest, StaleTokenAborts) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // By the last Resume, the context that old_token was made for is serving a second flow.
  // Resetting completed makes the token look unused, so the abort cannot depend on that flag.
  EXPECT_DEATH(
      {
        ExecutionContextPool pool;
        ExecutionContext* flow = nullptr;
        ExecutionContextToken old_token;
        pool.Run([&](ExecutionContext* context) {
          flow = context;
          context->Yield(&old_token);
        });
        flow->Resume(&old_token);  // the flow ends; the context is recycled
        ExecutionContextToken fresh;
        pool.Run([&](ExecutionContext* context) { context->Yield(&fresh); });
        old_token.completed = false;
        flow->Resume(&old_token);
      },
      "");
}

}  // namespace
}  // namespace brannic
