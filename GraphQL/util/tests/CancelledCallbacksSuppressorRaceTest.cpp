// The cancel and the callbacks on different threads: nothing that starts after the cancel is
// delivered.
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <omnil/executor/ThreadSerialExecutor.h>

#include "GraphQL/tests/ServiceFakes.h"
#include "GraphQL/util/CancelledCallbacksSuppressor.h"

namespace {

using namespace graphqltest;
using velkor::graphql::CancelledCallbacksSuppressor;
using velkor::mobile::omnil::executor::ThreadSerialExecutor;

TEST(SuppressorRaceTest, CancelWhileTheInnerServiceKeepsAnswering) {
  Graph graph;
  auto record = graph.user("1", "Ann");
  auto tree = std::make_shared<Tree>(record, sourceOf({record}), shapeOf({scalar("name")}));
  auto inner = std::make_shared<FakeService>();
  CancelledCallbacksSuppressor suppressor(inner);
  auto executor = std::make_shared<ThreadSerialExecutor>("answers");
  auto log = std::make_shared<EventLog>();
  auto token = suppressor.handleQuery(queryOf("Q"), recordInto(log), executor);

  std::atomic<bool> stop{false};
  // Answers are produced without pause on a second thread while the executor delivers them on its
  // own, so the cancel below lands in a running stream.
  std::thread answering([&] {
    while (!stop.load()) inner->answer(0, tree, summaryOf(1, false));
  });
  while (log->size() < 20) std::this_thread::yield();
  token->cancel();
  stop = true;
  answering.join();
  ASSERT_TRUE(executor->waitUntilIdle());
  // Counted only after the producer has ended and the executor is idle, since a callback that was
  // past its check at the cancel may still add an event.
  const size_t seen = log->size();

  // All 100 callbacks, 50 answers and 50 errors, start after the cancel, so the count must not
  // move.
  for (int i = 0; i < 50; ++i) {
    inner->answer(0, tree, summaryOf(1, true));
    inner->fail(0, FerlanError{1, "net", 1, "x"});
  }
  ASSERT_TRUE(executor->waitUntilIdle());
  EXPECT_EQ(log->size(), seen);
  EXPECT_EQ(*inner->call(0)->cancels, 1);
}

}  // namespace
