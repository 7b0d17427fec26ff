/*
 * These tests pin down how wrapped callbacks behave when a registration, and not the wrapper the
 * caller holds, decides whether a call gets through. Wrap parks the callback in the factory under
 * an id and hands back a wrapper; Remove, a finished one-shot delivery or the end of the factory
 * turns later calls into no-ops. Counters captured by reference show what ran, and Tracked shows
 * when the parked state is destroyed. The last test covers calls from another thread, which are
 * logged and still delivered.
 */
#include "client/common/safe_callback_factory.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

const Location kHere("Test", "client/common/tests/safe_callback_factory_test", 1);

// Counts how many copies of a callback's captured state are still alive.
struct Tracked {
  explicit Tracked(int* alive) : alive(alive) { ++*alive; }
  // Declaring this copy constructor leaves the type without an implicit move, so a move of the
  // captured state also counts as a copy and the destructor's decrement always has its increment.
  Tracked(const Tracked& other) : alive(other.alive) { ++*alive; }
  ~Tracked() { --*alive; }
  int* alive;
};

TEST(SafeCallbackFactoryTest, IdsCountFromZeroAndAreWrittenOut) {
  SafeCallbackFactory factory;
  std::vector<int64_t> ids;
  // Both kinds draw from one sequence, so the repeatable wrapper in the middle takes id 1 and the
  // next one-shot takes 2.
  for (bool one_shot : {true, false, true}) {
    int64_t id = -1;
    factory.Wrap(kHere, std::function<void()>([] {}), one_shot, &id);
    ids.push_back(id);
  }
  EXPECT_EQ(ids, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(factory.next_id(), 3);
}

TEST(SafeCallbackFactoryTest, OneShotReachesTheCallerOnceWhateverCopyIsCalled) {
  SafeCallbackFactory factory;
  std::vector<int> got;
  auto wrapped = factory.Wrap(kHere, std::function<void(int)>([&](int v) { got.push_back(v); }),
                              /*remove_after_run=*/true);
  // The copy shares the registration with the original: after wrapped(1) is delivered, both
  // wrapped(2) and copy(3) find nothing to run.
  auto copy = wrapped;
  wrapped(1);
  wrapped(2);
  copy(3);
  EXPECT_EQ(got, std::vector<int>{1});
  EXPECT_EQ(factory.parked_count(), 0u);
}

TEST(SafeCallbackFactoryTest, RepeatableRunsEveryTimeUntilRemoved) {
  SafeCallbackFactory factory;
  int calls = 0;
  int64_t id = -1;
  auto wrapped =
      factory.Wrap(kHere, std::function<void()>([&] { ++calls; }), /*remove_after_run=*/false, &id);
  wrapped();
  wrapped();
  wrapped();
  EXPECT_EQ(calls, 3);
  factory.Remove(id);
  wrapped();
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(factory.IsRegistered(id));
  factory.Remove(id);  // unknown now: ignored
  factory.Remove(99);
}

TEST(SafeCallbackFactoryTest, RemoveDestroysTheCallbackUncalled) {
  SafeCallbackFactory factory;
  int alive = 0;
  bool called = false;
  int64_t id = -1;
  {
    Tracked tracked(&alive);
    // The returned wrapper is dropped at once and the local Tracked ends with the block, so the
    // one copy left is the factory's own.
    factory.Wrap(kHere, std::function<void()>([tracked, &called] { called = true; }), false, &id);
  }
  EXPECT_EQ(alive, 1);
  factory.Remove(id);
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(called);
}

TEST(SafeCallbackFactoryTest, DestroyedFactoryDropsEveryRegistrationUncalled) {
  int alive = 0;
  int calls = 0;
  std::vector<std::function<void(int)>> held;
  {
    SafeCallbackFactory factory;
    Tracked tracked(&alive);
    for (int i = 0; i < 10; ++i) {
      // Even rounds register one-shots and odd ones repeatable callbacks, five of each, so both
      // kinds are dropped with the factory.
      held.push_back(factory.Wrap(
          kHere, std::function<void(int)>([tracked, &calls](int) { ++calls; }), i % 2 == 0));
    }
  }
  // The ten wrappers in held still exist here, so a count of zero also proves that a wrapper does
  // not own the captured state.
  EXPECT_EQ(alive, 0);
  // Wrappers held elsewhere outlive the factory and do nothing.
  for (auto& callback : held) callback(7);
  EXPECT_EQ(calls, 0);
}

TEST(SafeCallbackFactoryTest, OneShotEntryIsErasedOnlyAfterItsCallbackReturns) {
  SafeCallbackFactory factory;
  int64_t id = -1;
  bool registered_inside = false;
  std::function<void()> wrapped;
  int calls = 0;
  // The lambda captures wrapped by reference, so it sees the wrapper assigned after Wrap returns
  // and can call itself again.
  wrapped = factory.Wrap(kHere, std::function<void()>([&] {
                           ++calls;
                           registered_inside = factory.IsRegistered(id);
                           wrapped();  // a nested call must not deliver again
                         }),
                         true, &id);
  wrapped();
  EXPECT_TRUE(registered_inside);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(factory.IsRegistered(id));
}

TEST(SafeCallbackFactoryTest, CallbackMayEndItsOwnRegistrationOrTheFactory) {
  // The owner of a registry may drop it from inside one of its answers.
  auto factory = std::make_unique<SafeCallbackFactory>();
  int alive = 0;
  bool finished = false;
  std::function<void()> wrapped;
  {
    Tracked tracked(&alive);
    wrapped = factory->Wrap(kHere, std::function<void()>([&, tracked] {
                              // This destroys the factory while its callback is on the stack. The
                              // delivery has to keep the callback alive until it returns, or the
                              // captures used on the next line would be gone.
                              factory.reset();
                              finished = alive == 1;  // still alive while running
                            }),
                            true);
  }
  wrapped();
  EXPECT_TRUE(finished);
  EXPECT_EQ(alive, 0);

  SafeCallbackFactory second;
  int64_t id = -1;
  int calls = 0;
  auto repeat = second.Wrap(kHere, std::function<void()>([&] {
                              ++calls;
                              // Reading id by reference works because Wrap has filled it in before
                              // the first call.
                              second.Remove(id);
                            }),
                            false, &id);
  repeat();
  repeat();
  EXPECT_EQ(calls, 1);
}

TEST(SafeCallbackFactoryTest, MovesOwnedResultsAndPassesMessagesByReference) {
  SafeCallbackFactory factory;
  std::unique_ptr<std::string> got;
  auto owned =
      factory.Wrap(kHere,
                   std::function<void(std::unique_ptr<std::string>)>(
                       [&](std::unique_ptr<std::string> value) { got = std::move(value); }),
                   true);
  // A unique_ptr cannot be copied, so this compiles and delivers only if the wrapper moves its
  // argument all the way through.
  owned(std::make_unique<std::string>("page"));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(*got, "page");

  std::string original = "message";
  const std::string* seen = nullptr;
  auto by_reference = factory.Wrap(
      kHere, std::function<void(const std::string&)>([&](const std::string& v) { seen = &v; }),
      true);
  by_reference(original);
  // Comparing addresses, not text, shows that no copy was made on the way.
  EXPECT_EQ(seen, &original);
}

TEST(SafeCallbackFactoryTest, WrongThreadIsLoggedAndTheWorkGoesOn) {
  testing::ScopedLogCapture capture;
  SafeCallbackFactory factory;
  int calls = 0;
  std::function<void()> wrapped;
  int64_t id = -1;
  std::thread other([&] {
    wrapped = factory.Wrap(kHere, std::function<void()>([&] { ++calls; }), false, &id);
    wrapped();
  });
  // The join orders the other thread's writes to wrapped, id and calls before the reads below, so
  // they need no lock.
  other.join();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(id, 0);
  int errors = 0;
  for (const auto& line : capture.sink().lines()) {
    if (line.level == ERROR && line.text.find("vs construction thread-ID") != std::string::npos)
      ++errors;
  }
  EXPECT_EQ(errors, 2);  // Wrap and the delivery
  wrapped();             // on the right thread: no new line
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(capture.sink().lines().size(), 2u);
}

}  // namespace
}  // namespace brannic
