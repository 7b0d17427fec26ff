// Delivery of one transaction's change records: order, folding of one item's changes, flags.
#include "client/sync/notification_helper.h"

#include <string>
#include <unordered_map>
#include <vector>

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

// One reported change: item id, stable id, title, Team Fenwel id, and what keeps it from folding.
struct Reported {
  const char* id;
  int64_t stable_id;
  const char* title;
  const char* team_fenwel_id = "";
  enum { kPlain, kText5, kText6, kProperty, kEmpty } extra = kPlain;
};

TEST(NotificationHelperTest, DeliveryOrdersAndFoldsAsTheTableSays) {
  struct Case {
    const char* name;
    std::unordered_map<std::string, uint32_t> order;
    std::vector<Reported> reported;
    // "id:title", with "/team" after the id when a Team Fenwel id is present.
    std::vector<std::string> delivered;
  } const cases[] = {
      {"a local create updated with its cloud id is one change at the first place",
       {},
       {{"local-7", 7, "first"}, {"other", 8, "o"}, {"cloud7", 7, "newest"}},
       {"local-7:newest", "other:o"}},
      {"three reports of one item keep the first local id and the last state",
       {},
       {{"local-9", 9, "1"}, {"mid", 9, "2"}, {"cloud9", 9, "3"}},
       {"local-9:3"}},
      {"a local Team Fenwel id is kept too",
       {},
       {{"local-3", 3, "a", "local-3"}, {"tf3", 3, "b", "tf3"}},
       {"local-3/local-3:b"}},
      {"order map B, A puts unknown ids last, stably",
       {{"B", 0}, {"A", 1}},
       {{"A", 1, "a"}, {"C", 3, "c"}, {"D", 4, "d"}, {"B", 2, "b"}},
       {"B:b", "A:a", "C:c", "D:d"}},
      {"ordering comes before folding",
       {{"B", 0}},
       {{"A", 1, "a1"}, {"B", 2, "b"}, {"A", 1, "a2"}},
       {"B:b", "A:a2"}},
      {"changes with fields 5, 6 or 8 are delivered as reported",
       {},
       {{"X", 5, "x1"},
        {"X", 5, "x2", "", Reported::kText5},
        {"X", 5, "x3", "", Reported::kText6},
        {"X", 5, "x4", "", Reported::kProperty}},
       {"X:x1", "X:x2", "X:x3", "X:x4"}},
      {"an empty change is left alone and takes no item's place",
       {},
       {{"A", 1, "a"}, {"", 1, "", "", Reported::kEmpty}, {"B", 2, "b"}},
       {"A:a", ":", "B:b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Delivered delivered;
    NotificationHelper helper([&](const fenwel::ds::ListChangesResponse& response) {
      ++delivered.calls;
      delivered.last = response;
    });
    if (!c.order.empty()) helper.SetOrder(c.order);
    ItemChangeList changes;
    for (const Reported& r : c.reported) {
      auto change = Change(r.id, r.stable_id, r.title);
      if (r.extra == Reported::kEmpty) change->clear_item_id();
      if (*r.team_fenwel_id != '\0') change->set_team_fenwel_id(r.team_fenwel_id);
      if (r.extra == Reported::kText5) change->set_opaque_text_5("five");
      if (r.extra == Reported::kText6) change->set_opaque_text_6("six");
      if (r.extra == Reported::kProperty) change->add_local_only_property()->set_name("p");
      changes.push_back(std::move(change));
    }
    AppendItemsFlaggingMembers(&helper, std::move(changes));
    helper.Deliver();
    ASSERT_EQ(delivered.calls, 1);
    std::vector<std::string> got;
    for (const auto& change : delivered.last.item_change()) {
      std::string text = change.item_id();
      if (change.has_team_fenwel_id()) text += "/" + change.team_fenwel_id();
      got.push_back(text + ":" + change.item().title());
    }
    EXPECT_EQ(got, c.delivered);
    EXPECT_TRUE(helper.changes().empty());
  }
}

}  // namespace
}  // namespace brannic
