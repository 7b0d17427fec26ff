// Dance cards on a clock the test moves: freshness at the 15-second edge, replacement of stale
// cards, lookup by title and parent, and the sweeps.
#include "client/sync/dance_card_manager.h"

#include <gtest/gtest.h>

#include "testing/filesync/fake_clock.h"
#include "testing/filesync/manual_task_runner.h"

namespace brannic {
namespace {

class DanceCardManagerTest : public ::testing::Test {
 protected:
  testing::FakeClock clock_;
  testing::ManualTaskRunner runner_;
  std::shared_ptr<DanceCardManager> manager_ = MakeDanceCardManager(&runner_, &clock_);
};

TEST_F(DanceCardManagerTest, TakeSucceedsUpToFifteenSecondsAndRemovesEitherWay) {
  struct {
    int64_t age_ms;
    Status taken;
  } const cases[] = {{0, SUCCESS}, {15000, SUCCESS}, {15001, kNoFreshDanceCard}};
  int64_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age_ms);
    ++id;
    ASSERT_EQ(manager_->AddDanceCard(id, "old", {1}), SUCCESS);
    clock_.AdvanceMillis(c.age_ms);
    EXPECT_EQ(manager_->TakeDanceCard(id), c.taken);
    EXPECT_EQ(manager_->TakeDanceCard(id), kNoFreshDanceCard);
  }
  // A card whose time lies ahead of the clock counts as fresh.
  ASSERT_EQ(manager_->AddDanceCard(50, "ahead", {1}), SUCCESS);
  clock_.SetWallMicros(clock_.WallMicros() - 60000000);
  EXPECT_TRUE(manager_->HasDanceCard(50));
}

TEST_F(DanceCardManagerTest, AFreshCardStaysAndAStaleOneIsReplaced) {
  EXPECT_EQ(manager_->AddDanceCard(7, "first", {1, 2}), SUCCESS);
  clock_.AdvanceMillis(10000);
  EXPECT_EQ(manager_->AddDanceCard(7, "second", {3}), kNoFreshDanceCard);
  int64_t found = 0;
  StableIdOrderedSet parents;
  EXPECT_TRUE(manager_->FindDanceCard("first", {9, 2}, &found, &parents));
  EXPECT_EQ(found, 7);
  EXPECT_EQ(parents, (StableIdOrderedSet{1, 2}));
  EXPECT_FALSE(manager_->FindDanceCard("second", {3}, &found, &parents));
  // Still the first card's time: stale 15 s after it was made, not after the refused add.
  clock_.AdvanceMillis(5001);
  EXPECT_EQ(manager_->AddDanceCard(7, "second", {3}), SUCCESS);
  EXPECT_TRUE(manager_->FindDanceCard("second", {3}, &found, &parents));
}

TEST_F(DanceCardManagerTest, StaleCardsAreFoundUntilSweptButNeverCountAsPresent) {
  manager_->AddDanceCard(1, "doc", {4});
  clock_.AdvanceMillis(16000);
  int64_t found = 0;
  StableIdOrderedSet parents;
  EXPECT_TRUE(manager_->FindDanceCard("doc", {4}, &found, &parents));
  EXPECT_FALSE(manager_->FindDanceCard("doc", {5}, &found, &parents));
  EXPECT_FALSE(manager_->FindDanceCard("Doc", {4}, &found, &parents));
  EXPECT_FALSE(manager_->HasDanceCard(1));
  // HasDanceCard dropped the stale card.
  EXPECT_FALSE(manager_->FindDanceCard("doc", {4}, &found, &parents));
  manager_->AddDanceCard(2, "gone", {4});
  manager_->RemoveDanceCard(2);
  EXPECT_FALSE(manager_->HasDanceCard(2));
}

TEST_F(DanceCardManagerTest, OneSweepPerTwoSecondsWhileCardsRemainAndNoneAfterTheManager) {
  for (int i = 0; i < 10; ++i) {
    manager_->AddDanceCard(i, "card", {1});
    clock_.AdvanceMillis(199);
  }
  ASSERT_EQ(runner_.posted.size(), 1u);
  EXPECT_EQ(runner_.posted[0].first, 15000u);
  clock_.AdvanceMillis(200);  // 2001 ms after the first
  manager_->AddDanceCard(10, "card", {1});
  ASSERT_EQ(runner_.posted.size(), 2u);

  // The first sweep, run 15 s later: only card 0 is stale; cards remain, so it posts again.
  clock_.AdvanceMillis(15000 - 2001 + 1);
  runner_.RunNext();
  EXPECT_FALSE(manager_->HasDanceCard(0));
  EXPECT_TRUE(manager_->HasDanceCard(1));
  EXPECT_EQ(runner_.posted.size(), 2u);
  // Everything stale: the sweeps empty the map and stop.
  clock_.AdvanceMillis(20000);
  runner_.RunAll();
  runner_.RunAll();
  EXPECT_TRUE(runner_.posted.empty());
  int64_t found = 0;
  StableIdOrderedSet parents;
  EXPECT_FALSE(manager_->FindDanceCard("card", {1}, &found, &parents));

  // A sweep still queued when the manager goes does nothing.
  manager_->AddDanceCard(20, "late", {1});
  ASSERT_EQ(runner_.posted.size(), 1u);
  manager_.reset();
  runner_.RunAll();
  EXPECT_TRUE(runner_.posted.empty());
}

}  // namespace
}  // namespace brannic
