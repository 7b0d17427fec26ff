#include <gtest/gtest.h>

#include "ferlan/Ferlan.h"

namespace velkor::ferlan {
namespace {

class CountingToken : public FerlanRequestToken {
 public:
  explicit CountingToken(int* cancels) : cancels_(cancels) {}
  void cancel() override { ++*cancels_; }

 private:
  int* cancels_;
};

TEST(FerlanTokenTest, ForwardingReachesTheCurrentChildAndKeepsACancelMadeDuringAnUpdate) {
  int first = 0;
  int second = 0;
  auto forwarding = std::make_shared<FerlanRepeatingForwardingRequestToken>(nullptr);
  forwarding->cancel();  // no child yet: nothing to reach
  forwarding->beginTokenUpdate().updateChildToken(std::make_unique<CountingToken>(&first));
  FerlanWeakRequestToken weak(forwarding);
  weak.cancel();
  EXPECT_EQ(first, 1);

  auto updater = forwarding->beginTokenUpdate();
  forwarding->cancel();
  updater.updateChildToken(std::make_unique<CountingToken>(&second));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  weak.cancel();
  EXPECT_EQ(second, 2);

  forwarding.reset();
  weak.cancel();  // the target is gone
  EXPECT_EQ(second, 2);
}

TEST(FerlanTokenTest, ACancelBetweenARestartCancelAndTheNextChildReachesTheNextChild) {
  int first = 0;
  int second = 0;
  FerlanRepeatingForwardingRequestToken forwarding(nullptr);
  forwarding.beginTokenUpdate().updateChildToken(std::make_unique<CountingToken>(&first));
  forwarding.cancelChildForUpdate();
  EXPECT_EQ(first, 1);
  forwarding.cancel();
  // The restart begins its own update; the cancel made meanwhile stays pending.
  forwarding.beginTokenUpdate().updateChildToken(std::make_unique<CountingToken>(&second));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);

  // Without a cancel in between, the next child stays live.
  int third = 0;
  forwarding.cancelChildForUpdate();
  EXPECT_EQ(second, 2);
  forwarding.beginTokenUpdate().updateChildToken(std::make_unique<CountingToken>(&third));
  EXPECT_EQ(third, 0);
}

TEST(FerlanTokenTest, HeaderLookupIgnoresCaseAndTakesTheFirst) {
  FerlanHeaders headers{{"content-length", "5"}, {"Last-Modified", "a"}, {"last-modified", "b"}};
  EXPECT_EQ(detail::findFirstHeaderByNameHelper(headers, "Content-Length").value(), "5");
  EXPECT_EQ(detail::findFirstHeaderByNameHelper(headers, "LAST-MODIFIED").value(), "a");
  EXPECT_FALSE(detail::findFirstHeaderByNameHelper(headers, "Range").hasValue());
}

}  // namespace
}  // namespace velkor::ferlan
