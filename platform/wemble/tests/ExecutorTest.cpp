/*
 * Checks that an executor with one priority level runs prioritised work through its plain add, and
 * that request context guards nest, restore what they replaced and stay confined to their thread.
 * A recording executor queues tasks instead of running them, so the test decides when one runs.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "wemble/Executor.h"
#include "wemble/RequestContext.h"

namespace wemble {
namespace {

class RecordingExecutor : public Executor {
 public:
  void add(Func func) override { tasks.push_back(std::move(func)); }
  std::vector<Func> tasks;
};

TEST(ExecutorTest, SinglePriorityExecutorTakesPrioritisedTasksAsPlainOnes) {
  RecordingExecutor executor;
  EXPECT_EQ(executor.getNumPriorities(), 1);
  int ran = 0;
  executor.addWithPriority([&ran] { ++ran; }, Executor::HI_PRI);
  ASSERT_EQ(executor.tasks.size(), 1u);
  executor.tasks[0]();
  EXPECT_EQ(ran, 1);
}

TEST(RequestContextTest, GuardInstallsAndRestoresPerThread) {
  EXPECT_EQ(RequestContext::getStaticContext(), nullptr);
  auto outer = std::make_shared<RequestContext>();
  auto inner = std::make_shared<RequestContext>();
  {
    RequestContextScopeGuard outerGuard(outer);
    EXPECT_EQ(RequestContext::getStaticContext(), outer);
    {
      RequestContextScopeGuard innerGuard(inner);
      EXPECT_EQ(RequestContext::getStaticContext(), inner);
      // Starts out non-null so that the null check below can only pass if the new thread really
      // read its own, empty context.
      std::shared_ptr<RequestContext> seenElsewhere = outer;
      std::thread([&] { seenElsewhere = RequestContext::getStaticContext(); }).join();
      EXPECT_EQ(seenElsewhere, nullptr);
    }
    EXPECT_EQ(RequestContext::getStaticContext(), outer);
    {
      RequestContextScopeGuard fresh;
      EXPECT_NE(RequestContext::getStaticContext(), nullptr);
      EXPECT_NE(RequestContext::getStaticContext(), outer);
    }
  }
  EXPECT_EQ(RequestContext::getStaticContext(), nullptr);
  // setContext hands back the context it replaced, so the second call returns inner.
  EXPECT_EQ(RequestContext::setContext(inner), nullptr);
  EXPECT_EQ(RequestContext::setContext(nullptr), inner);
}

}  // namespace
}  // namespace wemble
