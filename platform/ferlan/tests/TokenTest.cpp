/*
 * Drives a repeating forwarding token, whose child is swapped through updaters, and a weak token
 * that reaches it without owning it, then checks the header lookup helper. Each child is a
 * counting token that bumps an int in the test body, so the expectations can tell a missed cancel
 * from a repeated one.
 */
#include <gtest/gtest.h>

#include "ferlan/Ferlan.h"

namespace velkor::ferlan {
namespace {

class CountingToken : public FerlanRequestToken {
 public:
  explicit CountingToken(int* cancels) : cancels_(cancels) {}
  // Counts through a borrowed pointer, so the int has to outlive the token; the tests declare
  // their ints first for that reason.
  void cancel() override { ++*cancels_; }

 private:
  int* cancels_;
};

TEST(FerlanTokenTest, ForwardingReachesTheCurrentChildAndEveryLaterOne) {
  int first = 0;
  int second = 0;
  int third = 0;
  auto forwarding = std::make_shared<FerlanRepeatingForwardingRequestToken>(nullptr);
  forwarding->beginTokenUpdate().updateChildToken(std::make_unique<CountingToken>(&first));
  FerlanWeakRequestToken weak(forwarding);
  EXPECT_FALSE(forwarding->isCancelled());
  weak.cancel();
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(forwarding->isCancelled());

  // A child installed after the cancel, by an update under way or a later one, is cancelled.
  auto updater = forwarding->beginTokenUpdate();
  weak.cancel();
  // A cancelled child stays installed, so a second cancel reaches it again and the count goes from
  // 1 to 2.
  EXPECT_EQ(first, 2);
  updater.updateChildToken(std::make_unique<CountingToken>(&second));
  EXPECT_EQ(second, 1);
  forwarding->beginTokenUpdate().updateChildToken(std::make_unique<CountingToken>(&third));
  // Still 1: replacing a child does not cancel it.
  EXPECT_EQ(second, 1);
  EXPECT_EQ(third, 1);

  // The weak token does not keep its target alive; if it did, the next cancel would raise third to
  // 2.
  forwarding.reset();
  weak.cancel();  // the target is gone
  EXPECT_EQ(third, 1);
}

TEST(FerlanTokenTest, CancellingOnlyTheCurrentChildLeavesTheNextOneLive) {
  int first = 0;
  int second = 0;
  FerlanRepeatingForwardingRequestToken forwarding(nullptr);
  forwarding.cancelCurrentChild();  // no child yet: nothing to reach
  forwarding.beginTokenUpdate().updateChildToken(std::make_unique<CountingToken>(&first));
  forwarding.cancelCurrentChild();
  EXPECT_EQ(first, 1);
  // Only the child was cancelled, not the forwarding token, which is why the child installed next
  // starts live.
  EXPECT_FALSE(forwarding.isCancelled());
  forwarding.beginTokenUpdate().updateChildToken(std::make_unique<CountingToken>(&second));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

TEST(FerlanTokenTest, HeaderLookupIgnoresCaseAndTakesTheFirst) {
  // The two spellings of one name carry different values, so "a" proves that the first match wins.
  FerlanHeaders headers{{"content-length", "5"}, {"Last-Modified", "a"}, {"last-modified", "b"}};
  EXPECT_EQ(detail::findFirstHeaderByNameHelper(headers, "Content-Length").value(), "5");
  EXPECT_EQ(detail::findFirstHeaderByNameHelper(headers, "LAST-MODIFIED").value(), "a");
  EXPECT_FALSE(detail::findFirstHeaderByNameHelper(headers, "Range").hasValue());
}

}  // namespace
}  // namespace velkor::ferlan
