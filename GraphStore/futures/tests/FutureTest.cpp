/*
 * Exercises promises, futures, result holders and the spin lock through their public calls. Most
 * future tests attach a continuation, fulfil or drop the promise, and then inspect what the
 * continuation recorded. Without an executor the outcome is there as soon as the promise is set;
 * with a manual executor the test decides when posted work runs, which exposes the steps in
 * between. One test uses a real worker thread to race the two sides against each other.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omnil/executor/Eventually.h>
#include <omnil/executor/ManualSerialExecutor.h>
#include <omnil/executor/ThreadSerialExecutor.h>

#include "GraphStore/futures/Future.h"

namespace wemble {
namespace {

using ::testing::HasSubstr;
using velkor::mobile::omnil::executor::ManualSerialExecutor;
using velkor::mobile::omnil::executor::ThreadSerialExecutor;

// The slot stays empty until the continuation runs, so has_value tells whether a result has
// arrived at all. Taking the Try itself lets failures be recorded as well as values. The future
// that `then` returns is dropped at once, which leaves the continuation attached.
template <class T>
std::shared_ptr<std::optional<Try<T>>> capture(Future<T>&& future) {
  auto slot = std::make_shared<std::optional<Try<T>>>();
  future.then([slot](Try<T>&& t) { *slot = std::move(t); });
  return slot;
}

TEST(FutureTest, ValueSetBeforeAndAfterContinuation) {
  Promise<int> early;
  early.setValue(4);
  int seen = 0;
  early.getFuture().then([&](int v) { seen = v; });
  EXPECT_EQ(seen, 4);  // attached after the result: runs at once

  Promise<int> late;
  std::thread::id ranOn;
  late.getFuture().then([&](int v) {
    seen = v;
    ranOn = std::this_thread::get_id();
  });
  EXPECT_EQ(seen, 4);
  std::thread setter([&] { late.setValue(9); });
  // The id is read before join, after which the thread object no longer names a thread.
  std::thread::id setterId = setter.get_id();
  setter.join();
  EXPECT_EQ(seen, 9);
  EXPECT_EQ(ranOn, setterId);  // no executor: runs on the setter's thread
}

// Follows 7 through the chain: 14 becomes "14", then "14!", which makes the third continuation
// throw. The fourth takes a value and is skipped, so the error reaches the slot.
TEST(FutureTest, ThenChainsTransformAndSkipOnException) {
  Promise<int> promise;
  int skipped = 0;
  auto result = capture(promise.getFuture()
                            .then([](int v) { return std::to_string(v * 2); })
                            .then([](std::string s) { return s + "!"; })
                            .then([](std::string s) {
                              if (s == "14!") throw std::runtime_error("boom");
                              return s.size();
                            })
                            .then([&](size_t) {
                              ++skipped;
                              return 0;
                            }));
  promise.setValue(7);
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(skipped, 0);
  ASSERT_TRUE((*result)->hasException());
  EXPECT_EQ((*result)->exception().what(), "std::runtime_error: boom");

  Promise<Unit> unit;
  // A continuation that returns nothing yields a Future<Unit>, so its completion still shows up as
  // a value.
  auto done = capture(unit.getFuture().then([] {}));
  unit.setValue();
  ASSERT_TRUE(done->has_value());
  EXPECT_TRUE((*done)->hasValue());
}

TEST(FutureTest, OnErrorReplacesOnlyStdExceptions) {
  Promise<int> failing;
  // The handler returns the length of the message, so "four" becomes 4.
  auto recovered = capture(failing.getFuture().onError(
      [](const std::exception& e) { return static_cast<int>(std::string(e.what()).size()); }));
  failing.setException(std::logic_error("four"));
  EXPECT_EQ((*recovered)->value(), 4);

  Promise<int> fine;
  auto passed = capture(fine.getFuture().onError([](const std::exception&) { return -1; }));
  fine.setValue(3);
  EXPECT_EQ((*passed)->value(), 3);

  Promise<int> odd;
  auto unknown = capture(odd.getFuture().onError([](const std::exception&) { return -1; }));
  // An int is no std::exception, so get_exception gives null and onError passes the holder on
  // without calling the handler.
  odd.setWith([]() -> int { throw 42; });
  ASSERT_TRUE((*unknown)->hasException());
  EXPECT_EQ((*unknown)->exception().type(), typeid(exception_wrapper::Unknown));
  EXPECT_EQ((*unknown)->exception().class_name(), "<unknown exception>");
}

TEST(FutureTest, ViaRunsEveryLaterContinuationOnTheExecutor) {
  ManualSerialExecutor executor;
  Promise<int> promise;
  std::vector<std::string> steps;
  // Each `then` copies the executor of its own state to the next one, so a single `via` covers
  // both steps and the capture.
  auto last = capture(std::move(promise.getFuture().via(&executor))
                          .then([&](int v) {
                            steps.push_back("first");
                            return v + 1;
                          })
                          .then([&](int v) {
                            steps.push_back("second");
                            return v + 1;
                          }));
  promise.setValue(1);
  EXPECT_TRUE(steps.empty());  // nothing inline: posted to the executor
  // The first task fulfils the second future, whose continuation is posted as a new task instead
  // of running inside the first. That is why one run leaves the slot empty; the rest then gives 1
  // + 1 + 1 = 3.
  EXPECT_EQ(executor.runOne(), true);
  EXPECT_EQ(steps, std::vector<std::string>{"first"});
  EXPECT_FALSE(last->has_value());
  executor.runUntilIdle();
  EXPECT_EQ(steps, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ((*last)->value(), 3);
}

TEST(FutureTest, ContinuationRunsEvenWhenItsFutureIsDropped) {
  ManualSerialExecutor executor;
  bool ran = false;
  {
    // makeFuture(5) already holds its result, so `then` posts the task at once. When the scope
    // ends the promise and futures are gone, and the task's own hold keeps the state alive.
    auto dropped = makeFuture(5).via(&executor).then([&](int) { ran = true; });
  }
  executor.runUntilIdle();
  EXPECT_TRUE(ran);
}

TEST(FutureTest, DroppedTaskBreaksTheChainedPromise) {
  ManualSerialExecutor executor;
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watch = captured;
  auto result = capture(makeFuture(1).via(&executor).then([captured](int v) { return v; }));
  // With the test's own pointer gone, the weak pointer follows the copy inside the continuation.
  captured.reset();
  EXPECT_FALSE(watch.expired());
  // Only one task is pending, since the capture still waits for its result. Dropping it destroys
  // the continuation, then the chained promise, which breaks and posts the capture.
  EXPECT_EQ(executor.dropPending(), 1u);  // destroyed unrun
  EXPECT_TRUE(watch.expired());
  executor.runUntilIdle();  // the broken result reaches the capture on the same executor
  ASSERT_TRUE(result->has_value());
  ASSERT_TRUE((*result)->hasException());
  EXPECT_TRUE((*result)->exception().is_compatible_with<BrokenPromise>());
}

struct RefusingExecutor : Executor {
  void add(Func) override { throw std::runtime_error("full"); }
};

TEST(FutureTest, RefusingExecutorRunsContinuationInlineWithItsError) {
  RefusingExecutor executor;
  std::string seen;
  // The continuation takes the Try because a value-taking one would be skipped for the error. The
  // value 2 is replaced by the executor's exception before the call.
  makeFuture(2).via(&executor).then([&](Try<int>&& t) { seen = t.exception().what(); });
  EXPECT_EQ(seen, "std::runtime_error: full");
}

TEST(FutureTest, BrokenPromiseNamesTheType) {
  std::shared_ptr<std::optional<Try<int>>> result;
  {
    Promise<int> promise;
    // The capture is attached while the promise lives, so the promise's destructor stores the
    // failure and runs the capture inline.
    result = capture(promise.getFuture());
  }
  ASSERT_TRUE((*result)->hasException());
  EXPECT_EQ(std::string((*result)->exception().get_exception()->what()),
            std::string("Broken promise for type name `") + typeid(int).name() + "`");
  EXPECT_TRUE((*result)->exception().is_compatible_with<FutureException>());
}

TEST(FutureTest, MisuseErrors) {
  Promise<int> promise;
  auto future = promise.getFuture();
  EXPECT_THROW(
      {
        try {
          promise.getFuture();
        } catch (const FutureAlreadyRetrieved& e) {
          EXPECT_STREQ(e.what(), "Future already retrieved");
          throw;
        }
      },
      FutureAlreadyRetrieved);
  promise.setValue(1);
  try {
    // The promise checks for a result before it calls setResult, so this error appears and not the
    // core's logic_error.
    promise.setValue(2);
    ADD_FAILURE();
  } catch (const PromiseAlreadySatisfied& e) {
    EXPECT_STREQ(e.what(), "Promise already satisfied");
  }
  // The result is already set, so this runs at once and leaves the state Done. `then` does not
  // empty the future, so the second call gets as far as setCallback, which refuses it.
  future.then([](int) {});
  try {
    future.then([](int) {});
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "setCallback called twice");
  }

  Promise<int> moved;
  Promise<int> target(std::move(moved));
  try {
    moved.setValue(1);
    ADD_FAILURE();
  } catch (const NoState& e) {
    EXPECT_STREQ(e.what(), "No state");
  }
  auto taken = target.getFuture();
  auto other = std::move(taken);
  EXPECT_THROW(taken.then([](int) {}), NoState);
  // The validity check comes before the executor is used, so the null pointer plays no part here.
  EXPECT_THROW(std::move(taken).via(nullptr), NoState);
}

TEST(TryTest, HolderStates) {
  Try<int> nothing;
  EXPECT_THROW(nothing.value(), UsingUninitializedTry);
  try {
    nothing.exception();
    ADD_FAILURE();
  } catch (const TryException& e) {
    EXPECT_STREQ(e.what(), "exception(): Try does not contain an exception");
  }
  try {
    nothing.value();
  } catch (const UsingUninitializedTry& e) {
    EXPECT_STREQ(e.what(), "Using uninitialized try");
  }
  // The thrown object is kept with its own type, so value() rethrows an out_of_range and
  // get_exception can find it by that type.
  auto failed = makeTryWith([]() -> int { throw std::out_of_range("far"); });
  EXPECT_THROW(failed.value(), std::out_of_range);
  EXPECT_NE(failed.exception().get_exception<std::out_of_range>(), nullptr);
  auto unit = makeTryWith([] {});
  EXPECT_TRUE(unit.hasValue());

  // A value continuation given an empty holder fails its future.
  Promise<int> promise;
  auto result = capture(promise.getFuture().then([](int v) { return v; }));
  // An empty holder has no exception, so it is not passed on as a failure. The value() call inside
  // makeTryWith throws instead, and that becomes the result of the chained future.
  promise.setTry(Try<int>());
  EXPECT_TRUE((*result)->exception().is_compatible_with<UsingUninitializedTry>());
}

struct Marker : RequestContext {};

// The context is saved when `then` is called under the guard. The guard has ended by the time the
// value is set and the task runs, so seeing `mine` shows that the task reinstated it.
TEST(FutureTest, ContinuationSeesTheAttachingContext) {
  ManualSerialExecutor executor;
  auto mine = std::make_shared<Marker>();
  std::shared_ptr<RequestContext> seen;
  Promise<int> promise;
  {
    RequestContextScopeGuard guard(mine);
    std::move(promise.getFuture().via(&executor)).then([&](int) {
      seen = RequestContext::getStaticContext();
    });
  }
  promise.setValue(1);
  auto before = RequestContext::getStaticContext();
  executor.runUntilIdle();
  EXPECT_EQ(seen, mine);
  // The task's own guard has put the previous context back on this thread.
  EXPECT_EQ(RequestContext::getStaticContext(), before);
}

// Either side may arrive first in a round, and the 200 rounds give different interleavings a
// chance. Whichever order occurs, one step to Done allows one dispatch, so runs must be exactly 1.
TEST(FutureTest, ResultAndCallbackRaceDispatchOnce) {
  ThreadSerialExecutor executor("future-race");
  for (int round = 0; round < 200; ++round) {
    Promise<int> promise;
    auto future = promise.getFuture();
    std::atomic<int> runs{0};
    std::thread setter([&] { promise.setValue(round); });
    std::move(future).via(&executor).then([&](int) { ++runs; });
    // After the join both sides have arrived and the task has been posted, so waiting for idle
    // covers it. Both waits also come before `promise` and `runs`, which the lambdas hold by
    // reference, leave scope.
    setter.join();
    ASSERT_TRUE(executor.waitUntilIdle());
    ASSERT_EQ(runs.load(), 1);
  }
}

TEST(MicroSpinLockDeathTest, UnlockingAFreeLockIsFatal) {
  MicroSpinLock lock;
  lock.init();
  lock.lock();
  // try_lock reports a held lock without waiting, so the same thread can ask without hanging.
  EXPECT_FALSE(lock.try_lock());
  lock.unlock();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
  // The byte is already FREE, so the CHECK in unlock ends the process. The pattern escapes the
  // parentheses because it is a regular expression.
  EXPECT_DEATH(lock.unlock(), "Check failed: payload\\(\\)->load\\(\\) == LOCKED");
}

}  // namespace
}  // namespace wemble
