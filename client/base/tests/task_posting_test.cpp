/*
 * Follows closures from the moment they are posted until they run or are dropped. Four of the
 * cases wait for RunAll on a ManualTaskRunner, which keeps queued work in `posted`, so state can
 * be checked before and after the run. The stop cases raise the runner's cancel_flag and use a
 * weak_ptr to see whether a dropped closure released its captures. The last case uses a real
 * Thread and compares thread ids to show where a bound callback arrives.
 */
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "client/base/bind_to_task_runner.h"
#include "client/base/data_buffer.h"
#include "client/base/task_runner.h"
#include "client/base/thread.h"
#include "client/proto/item.pb.h"
#include "client/proto/status.pb.h"
#include "testing/filesync/manual_task_runner.h"

namespace brannic {
namespace {

using testing::ManualTaskRunner;

constexpr char kLogPath[] = "client/base/tests/task_posting_test";

Location Here() { return Location("TaskPostingTest", kLogPath, 1); }

// A bound argument whose destruction the test can see.
struct Watched {
  std::weak_ptr<int> alive;
  explicit Watched(const std::shared_ptr<int>& token) : alive(token) {}
};

TEST(TaskPostingTest, AStoppedRunnerDropsItsTracedTasksAndFreesWhatTheyHold) {
  // Posted before the flag is set and after: neither runs once the flag is up.
  for (bool stop_before_posting : {false, true}) {
    SCOPED_TRACE(stop_before_posting ? "posted after the stop" : "posted before the stop");
    ManualTaskRunner runner;
    auto held = std::make_shared<std::string>("argument");
    // After the move into the closure nothing else owns the string, so this expires exactly when
    // the closure is destroyed.
    std::weak_ptr<std::string> watch = held;
    bool ran = false;
    if (stop_before_posting) runner.cancel_flag()->store(true);
    runner.PostTask(Here(), [&ran, held = std::move(held)] { ran = !held->empty(); });
    // In the second pass the flag is already up and this changes nothing; in the first it stops a
    // task that is already queued.
    runner.cancel_flag()->store(true);
    EXPECT_FALSE(watch.expired());  // still queued
    runner.RunAll();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(runner.posted.empty());
    // Skipping the task is not enough: RunAll must also destroy the closure, or the string would
    // still be alive here.
    EXPECT_TRUE(watch.expired());
  }
}

TEST(TaskPostingTest, ATracedTaskOfARunningRunnerRunsOnceWithItsArguments) {
  ManualTaskRunner runner;
  std::string seen;
  runner.PostTask(Here(), [&seen, text = std::string("payload")] { seen += text; });
  ASSERT_EQ(runner.posted.size(), 1u);
  EXPECT_EQ(runner.posted[0].first, 0u);
  runner.RunAll();
  // The task appends, so a second run would show as "payloadpayload".
  EXPECT_EQ(seen, "payload");
}

TEST(BindToTaskRunnerTest, NeverRunsTheCallbackInsideTheCall) {
  auto runner = std::make_shared<ManualTaskRunner>();
  int answers = 0;
  // Differs from the value passed below, so SUCCESS can only have come through the callback.
  Status got = GENERIC_ERROR;
  std::function<void(Status)> bound =
      BindToTaskRunner(Here(), runner, std::function<void(Status)>([&](Status status) {
                         ++answers;
                         got = status;
                       }));
  bound(SUCCESS);  // on the runner's own thread
  EXPECT_EQ(answers, 0);
  ASSERT_EQ(runner->posted.size(), 1u);
  runner->RunAll();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(got, SUCCESS);
}

TEST(BindToTaskRunnerTest, StoresCopiesOfMessagesAndTakesOwnedResults) {
  auto runner = std::make_shared<ManualTaskRunner>();
  std::string title;
  std::unique_ptr<int> owned_seen;
  int64_t size_seen = 0;
  auto bound = BindToTaskRunner(
      Here(), runner,
      std::function<void(const fenwel::ds::Item&, std::unique_ptr<int>, DataBuffer)>(
          [&](const fenwel::ds::Item& item, std::unique_ptr<int> owned, DataBuffer buffer) {
            title = item.title();
            owned_seen = std::move(owned);
            size_seen = buffer.size();
          }));
  fenwel::ds::Item item;
  item.set_title("before");
  DataBuffer buffer;
  buffer.Resize(5);
  bound(item, std::make_unique<int>(7), std::move(buffer));
  // The call is still queued at this point. Had the binding kept a reference to the item instead
  // of a copy, the callback would see this title.
  item.set_title("changed after the call");
  runner->RunAll();
  EXPECT_EQ(title, "before");
  ASSERT_NE(owned_seen, nullptr);
  EXPECT_EQ(*owned_seen, 7);
  EXPECT_EQ(size_seen, 5);
}

TEST(BindToTaskRunnerTest, ACallDroppedByTheStopFlagFreesItsArguments) {
  auto runner = std::make_shared<ManualTaskRunner>();
  auto token = std::make_shared<int>(1);
  bool ran = false;
  auto bound = BindToTaskRunner(
      Here(), runner,
      std::function<void(std::shared_ptr<Watched>)>([&](std::shared_ptr<Watched>) { ran = true; }));
  auto watched = std::make_shared<Watched>(token);
  std::weak_ptr<Watched> watch = watched;
  // Hands over the last strong reference, leaving the queued call as the sole owner.
  bound(std::move(watched));
  // The flag goes up after the call was queued, so it is the run that has to drop the call along
  // with its argument.
  runner->cancel_flag()->store(true);
  runner->RunAll();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());
}

TEST(BindToTaskRunnerTest, AnswersFromAnyThreadArriveOnTheRunnersThread) {
  Thread thread("bound_runner", nullptr);
  std::promise<uint64_t> runner_thread;
  // Learns the runner's thread id from inside one of its tasks, to compare with the id the
  // callback sees.
  thread.PostTask(Here(), [&] { runner_thread.set_value(GetCurrentThreadId()); });
  std::promise<std::pair<int, uint64_t>> answered;
  auto bound =
      BindToTaskRunner(Here(), thread.task_runner(), std::function<void(int)>([&](int answer) {
                         answered.set_value({answer, GetCurrentThreadId()});
                       }));
  // Calls from a third thread. The join waits for the call to return, not for the answer; that
  // wait is the get() on the future below.
  std::thread other([&] { bound(42); });
  other.join();
  auto answer = answered.get_future().get();
  EXPECT_EQ(answer.first, 42);
  EXPECT_EQ(answer.second, runner_thread.get_future().get());
}

}  // namespace
}  // namespace brannic
