/*
 * Checks cancellation through each kind of token with counting targets. The updating token is
 * tested for replacement, for updates after a cancel and for a race between the two; the wrapping,
 * compound and empty tokens are tested for forwarding.
 */
#include <memory>
#include <thread>
#include <vector>

#include <graphkit/ServiceToken.h>
#include <gtest/gtest.h>

namespace {

using namespace velkor::mobile::graphstore;

class CountingToken : public ServiceToken {
 public:
  explicit CountingToken(int* cancels) : cancels_(cancels) {}
  void cancel() override { ++*cancels_; }

 private:
  int* cancels_;
};

TEST(ServiceTokenTest, UpdatingTokenCancelsItsCurrentTarget) {
  int first = 0;
  int second = 0;
  auto token = ServiceTokenUtil::updatingToken(std::make_unique<CountingToken>(&first));
  token->updateToken(std::make_unique<CountingToken>(&second));
  EXPECT_EQ(0, first);  // a replaced target is released, not cancelled
  token->cancel();
  EXPECT_EQ(0, first);
  EXPECT_EQ(1, second);
  EXPECT_TRUE(token->isCancelled());
  // The first cancel gave the target up, so a second one has nothing to reach and the count stays
  // 1.
  token->cancel();
  EXPECT_EQ(1, second);
}

TEST(ServiceTokenTest, UpdateAfterCancelCancelsTheNewTokenAtOnce) {
  int late = 0;
  auto token = ServiceTokenUtil::updatingToken(ServiceTokenUtil::emptyToken());
  token->cancel();
  token->updateToken(std::make_unique<CountingToken>(&late));
  EXPECT_EQ(1, late);
  // A null target after the cancel must be accepted too, not dereferenced.
  token->updateToken(nullptr);

  auto empty = ServiceTokenUtil::updatingToken(nullptr);
  empty->cancel();
  EXPECT_TRUE(empty->isCancelled());
}

TEST(ServiceTokenTest, CancelRacesWithUpdate) {
  // Many rounds give both orders a chance. If the cancel wins, it finds no target and updateToken
  // cancels the new one; if the update wins, the cancel takes the target from the token.
  for (int round = 0; round < 100; ++round) {
    int cancels = 0;
    auto token = ServiceTokenUtil::updatingToken(nullptr);
    std::thread canceller([&] { token->cancel(); });
    token->updateToken(std::make_unique<CountingToken>(&cancels));
    // The join orders the read of the plain int below after an increment made on the other thread.
    canceller.join();
    // Whichever came first, the target ends cancelled exactly once.
    EXPECT_EQ(1, cancels);
  }
}

TEST(ServiceTokenTest, WrappingCompoundAndEmptyTokens) {
  int shared = 0;
  std::shared_ptr<ServiceToken> target = std::make_shared<CountingToken>(&shared);
  auto wrapping = ServiceTokenUtil::wrappingToken(target);
  wrapping->cancel();
  EXPECT_EQ(1, shared);

  int a = 0;
  int b = 0;
  std::vector<std::unique_ptr<ServiceToken>> tokens;
  tokens.push_back(std::make_unique<CountingToken>(&a));
  // A null in the middle shows that the loop skips it and still reaches b.
  tokens.push_back(nullptr);
  // An empty token holds a place: cancelling it keeps none of the others from their cancel.
  tokens.push_back(ServiceTokenUtil::emptyToken());
  tokens.push_back(std::make_unique<CountingToken>(&b));
  auto compound = ServiceTokenUtil::compoundToken(std::move(tokens));
  compound->cancel();
  EXPECT_EQ(1, a);
  EXPECT_EQ(1, b);
}

}  // namespace
