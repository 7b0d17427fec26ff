/*
 * Covers the ownership rules of Function: it accepts move-only callables, keeps small ones inline
 * and larger ones on the heap, is empty after being moved from and destroys its callable once.
 * Calling an empty one throws std::bad_function_call.
 */
#include <array>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "wemble/Function.h"

namespace wemble {
namespace {

TEST(FunctionTest, EmptyCallThrowsBadFunctionCall) {
  Function<void()> empty;
  EXPECT_FALSE(empty);
  EXPECT_TRUE(empty == nullptr);
  EXPECT_THROW(empty(), std::bad_function_call);

  // A null function pointer or an empty std::function must give an empty Function, not one that
  // wraps a target which fails when called.
  void (*nullPointer)() = nullptr;
  Function<void()> fromNull(nullPointer);
  EXPECT_FALSE(fromNull);
  Function<void()> fromEmptyStd{std::function<void()>()};
  EXPECT_FALSE(fromEmptyStd);
}

TEST(FunctionTest, HoldsMoveOnlyCallablesAndPassesArguments) {
  auto owned = std::make_unique<int>(40);
  // The unique_ptr capture makes the lambda itself move-only. The captured 40 plus 1 plus the
  // pointed-to 1 gives 42.
  Function<int(int, std::unique_ptr<int>&&)> add =
      [owned = std::move(owned)](int a, std::unique_ptr<int>&& b) { return *owned + a + *b; };
  EXPECT_EQ(add(1, std::make_unique<int>(1)), 42);

  Function<int(int, std::unique_ptr<int>&&)> moved = std::move(add);
  EXPECT_FALSE(add);  // NOLINT: a moved-from function is empty
  EXPECT_EQ(moved(0, std::make_unique<int>(2)), 42);
}

TEST(FunctionTest, SmallCallablesStayInlineLargeOnesGoToTheHeap) {
  // Captures of exactly kInlineWords pointers still fit; one pointer more sends the callable to
  // the heap.
  std::array<void*, Function<void()>::kInlineWords> fits{};
  std::array<void*, Function<void()>::kInlineWords + 1> tooLarge{};
  Function<std::size_t()> small = [fits] { return fits.size(); };
  Function<std::size_t()> large = [tooLarge] { return tooLarge.size(); };
  EXPECT_FALSE(small.hasAllocatedMemory());
  EXPECT_TRUE(large.hasAllocatedMemory());
  EXPECT_EQ(small(), Function<void()>::kInlineWords);
  EXPECT_EQ(large(), Function<void()>::kInlineWords + 1);
}

TEST(FunctionTest, DestroysItsCallableExactlyOnce) {
  for (bool large : {false, true}) {
    auto witness = std::make_shared<int>(0);
    {
      std::array<char, 128> padding{};
      Function<void()> f;
      if (large) {
        f = [witness, padding] { (void)padding; };
      } else {
        f = [witness] {};
      }
      // One count is the local witness, the other the copy inside the callable. It must stay at 2
      // across both moves and fall to 1 when h is cleared.
      EXPECT_EQ(witness.use_count(), 2);
      Function<void()> g = std::move(f);
      Function<void()> h;
      h = std::move(g);
      EXPECT_EQ(witness.use_count(), 2) << "large=" << large;
      h = nullptr;
      EXPECT_EQ(witness.use_count(), 1) << "large=" << large;
    }
    EXPECT_EQ(witness.use_count(), 1);
  }
}

TEST(FunctionTest, ReturnsThroughConversionsAndDiscardsForVoid) {
  Function<std::string()> text = [] { return "text"; };
  EXPECT_EQ(text(), "text");
  int calls = 0;
  Function<void()> discarding = [&calls] { return ++calls; };
  discarding();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace wemble
