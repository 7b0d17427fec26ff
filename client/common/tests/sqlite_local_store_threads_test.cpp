// Clones of one store on their own threads share only the team-space cache; its used order,
// cache type and query times stay consistent while every clone reads and writes its own file
// connections.
#include <thread>

#include <gtest/gtest.h>

#include "client/common/tests/sqlite_store_fixture.h"

namespace brannic {
namespace {

using testing::StoreFixture;

class StoreThreadsTest : public StoreFixture {};

TEST_F(StoreThreadsTest, ClonesShareTheTeamSpaceCacheAcrossThreads) {
  Open();
  for (int i = 0; i < 4; ++i) {
    fenwel::ds::Item space = MakeItem("tf" + std::to_string(i), 60 + i, "Space");
    space.set_team_fenwel_id(space.id());
    space.set_team_fenwel_stable_id(space.stable_id());
    SetLocalOnlyInt64Property(kTfLastUsedKey, i, &space);
    ASSERT_EQ(Persist(space), SUCCESS);
  }
  std::shared_ptr<TeamFenwelCache> cache = store_->team_fenwel_cache();
  auto work = [&](int seed) {
    auto clone = std::static_pointer_cast<SqliteStoreImpl>(
        std::make_shared<SqliteStoreImpl>("", nullptr, nullptr, nullptr, cache));
    Status status = UNKNOWN_STATUS;
    clone->Initialize(options_, {}, &delegate_, 0, [&](Status s) { status = s; });
    ASSERT_EQ(status, SUCCESS);
    for (int round = 0; round < 200; ++round) {
      clone->ListTeamFenwelIdsByMostRecentlyUsed(
          4,
          [](Status, std::vector<std::pair<std::string, bool>> ids) { EXPECT_LE(ids.size(), 4u); });
      int64_t last_used = 0;
      cache->Touch("tf" + std::to_string((round + seed) % 4), &last_used);
      clone->GetCacheType(clone->query_db());
      cache->RecordQueryStored(round, seed);
      if (round % 50 == 0) cache->Clear();
    }
    clone->Shutdown();
  };
  std::thread first(work, 1);
  std::thread second(work, 2);
  first.join();
  second.join();
  EXPECT_LE(cache->GetMostRecentlyUsed(10).size(), 4u);
  EXPECT_NE(cache->GetQueryStoredTime(199), 0);
}

}  // namespace
}  // namespace brannic
