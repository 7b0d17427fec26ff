// Delivery of one transaction's change records: order, folding of one item's changes, flags.
#include "client/sync/notification_helper.h"

#include <gtest/gtest.h>

namespace brannic {
namespace {

std::unique_ptr<fenwel::ds::ItemChange> Change(const std::string& id, int64_t stable_id,
                                               const std::string& title = "") {
  auto change = std::make_unique<fenwel::ds::ItemChange>();
  change->set_item_id(id);
  change->set_stable_id(stable_id);
  if (!title.empty()) change->mutable_item()->set_title(title);
  return change;
}

struct Delivered {
  int calls = 0;
  fenwel::ds::ListChangesResponse last;
  std::vector<std::string> Ids() const {
    std::vector<std::string> ids;
    for (const auto& change : last.item_change()) ids.push_back(change.item_id());
    return ids;
  }
};

TEST(NotificationHelperTest, NewestStateOfALocalItemTakesThePlaceOfItsFirstReport) {
  Delivered delivered;
  NotificationHelper helper([&](const fenwel::ds::ListChangesResponse& response) {
    ++delivered.calls;
    delivered.last = response;
  });
  ItemChangeList changes;
  changes.push_back(Change("local-7", 7, "first"));
  changes.push_back(Change("other", 8));
  changes.push_back(Change("cloud7", 7, "newest"));
  auto opaque = Change("cloud7", 7, "kept");
  opaque->set_opaque_text_5("x");
  changes.push_back(std::move(opaque));
  AppendItemsFlaggingMembers(&helper, std::move(changes));
  helper.Deliver();
  ASSERT_EQ(delivered.calls, 1);
  EXPECT_EQ(delivered.Ids(), (std::vector<std::string>{"local-7", "other", "cloud7"}));
  EXPECT_EQ(delivered.last.item_change(0).item().title(), "newest");
  EXPECT_EQ(delivered.last.item_change(2).item().title(), "kept");
  EXPECT_TRUE(delivered.last.item_change(1).opaque_flag_11());  // no watch set: all flagged
  EXPECT_TRUE(delivered.last.opaque_flag_8());                  // mode 0
  // Delivered once: the list is empty afterwards and a second delivery says nothing.
  helper.Deliver();
  EXPECT_EQ(delivered.calls, 1);
}

TEST(NotificationHelperTest, OrderMapSortsStablyUnknownIdsLastAndMutedOrEmptySaysNothing) {
  Delivered delivered;
  NotificationHelper helper(
      [&](const fenwel::ds::ListChangesResponse& response) {
        ++delivered.calls;
        delivered.last = response;
      },
      1);
  helper.SetOrder({{"B", 0}, {"A", 1}});
  helper.WatchStableIds({2});
  ItemChangeList changes;
  changes.push_back(Change("A", 1));
  changes.push_back(Change("C", 3));
  changes.push_back(Change("B", 2));
  AppendItemsFlaggingMembers(&helper, std::move(changes));
  EXPECT_FALSE(helper.changes()[0]->opaque_flag_11());
  EXPECT_TRUE(helper.changes()[2]->opaque_flag_11());
  helper.Deliver();
  EXPECT_EQ(delivered.Ids(), (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_FALSE(delivered.last.opaque_flag_8());

  helper.Deliver();
  helper.set_muted(true);
  ItemChangeList more;
  more.push_back(Change("A", 1));
  AppendItemsFlaggingMembers(&helper, std::move(more));
  helper.Deliver();
  EXPECT_EQ(delivered.calls, 1);
}

}  // namespace
}  // namespace brannic
