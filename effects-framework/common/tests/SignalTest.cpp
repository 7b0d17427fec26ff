/*
 * Exercises a signal whose subscribers are called for as long as the Subscription returned by
 * subscribe lives: cancelling, destroying or overwriting it ends the calls. The tests record or
 * count the calls across cancellation before and during an emission, and cover a signal that dies
 * before its subscriptions, an empty callable and a very long list.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/Signal.h"

namespace plimo {
namespace {

TEST(SignalTest, SubscribersRunInSubscriptionOrderWithTheArguments) {
  Signal<int, std::string> signal;
  std::vector<std::string> calls;
  // The handles must be kept: dropping one would cancel its subscriber before the first emission.
  auto a = signal.subscribe(
      [&](int n, const std::string& s) { calls.push_back("a" + std::to_string(n) + s); });
  auto b = signal.subscribe(
      [&](int n, const std::string& s) { calls.push_back("b" + std::to_string(n) + s); });
  auto c = signal.subscribe(
      [&](int n, const std::string& s) { calls.push_back("c" + std::to_string(n) + s); });
  signal.emit(1, "x");
  signal.emit(2, "y");
  EXPECT_EQ(calls, (std::vector<std::string>{"a1x", "b1x", "c1x", "a2y", "b2y", "c2y"}));
}

TEST(SignalTest, CancelledEntriesStopAndAreUnlinkedAtTheNextEmission) {
  Signal<int> signal;
  std::vector<int> calls;
  auto first = signal.subscribe([&](int) { calls.push_back(1); });
  std::vector<Subscription> middle;
  middle.push_back(signal.subscribe([&](int) { calls.push_back(2); }));
  auto last = signal.subscribe([&](int) { calls.push_back(3); });
  middle.clear();  // cancels
  last.cancel();
  // Cancelled entries leave the count at once, before the next emission.
  EXPECT_EQ(signal.size(), 1u);
  signal.emit(0);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  // The tail went: a new subscriber must still be reached.
  auto again = signal.subscribe([&](int) { calls.push_back(4); });
  first.cancel();
  signal.emit(0);
  EXPECT_EQ(calls, (std::vector<int>{1, 4}));
  auto another = signal.subscribe([&](int) { calls.push_back(5); });
  signal.emit(0);
  EXPECT_EQ(calls, (std::vector<int>{1, 4, 4, 5}));
}

TEST(SignalTest, ASubscriberThatCancelsItselfFinishesItsCallAndTheOthersStillRun) {
  Signal<> signal;
  std::vector<std::string> calls;
  Subscription self;
  std::string captured = "alive";
  // `self` is declared before the subscription so that the lambda can refer to it. `captured` is a
  // copy inside the callable, so reading it after the cancel works only if emit keeps the callable
  // alive until the call returns.
  self = signal.subscribe([&, captured] {
    self.cancel();  // drops the callable that owns `captured`
    calls.push_back(captured);
  });
  auto after = signal.subscribe([&] { calls.push_back("after"); });
  signal.emit();
  signal.emit();
  EXPECT_EQ(calls, (std::vector<std::string>{"alive", "after", "after"}));
}

TEST(SignalTest, SubscriptionsMayOutliveTheSignalAndMoveCancelsTheOldOne) {
  Subscription kept;
  int calls = 0;
  {
    Signal<> signal;
    kept = signal.subscribe([&] { ++calls; });
    Subscription other = signal.subscribe([&] { calls += 10; });
    kept = std::move(other);  // cancels the first subscription
    signal.emit();
  }
  EXPECT_EQ(calls, 10);
  kept.cancel();  // the signal is gone: nothing to do
}

TEST(SignalTest, AnEmptyFunctionThrowsBadFunctionCall) {
  Signal<> signal;
  // Subscribing accepts the empty function; the error comes only when an emission calls it.
  auto subscription = signal.subscribe(std::function<void()>());
  EXPECT_THROW(signal.emit(), std::bad_function_call);
}

TEST(SignalTest, ALongListIsDestroyedWithoutDeepRecursion) {
  std::vector<Subscription> subscriptions;
  {
    Signal<> signal;
    // If each entry's destructor destroyed the next one, 200000 nested calls could overflow the
    // stack. The handles outlive the signal and are dropped afterwards.
    for (int i = 0; i < 200000; ++i) subscriptions.push_back(signal.subscribe([] {}));
  }
  subscriptions.clear();
  SUCCEED();
}

}  // namespace
}  // namespace plimo
