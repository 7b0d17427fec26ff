#include "client/sync/mutation_util.h"

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using fenwel::ds::LocalOnlyProperty;
using testing::ScopedLogCapture;

LocalOnlyProperty* AddBool(MutateItemRequest* request, const std::string& key, bool value) {
  LocalOnlyProperty* property = request->add_local_only_property();
  property->set_name(key);
  property->set_bool_value(value);
  return property;
}

TEST(ValidateMutateItemRequestTest, FirstBrokenRuleGives39AndItsText) {
  struct Case {
    const char* name;
    std::function<void(MutateItemRequest*)> build;
    const char* message;  // null: accepted
  };
  const std::vector<Case> cases = {
      {"parents two ways",
       [](MutateItemRequest* r) {
         r->set_type(MutateItemRequest::UPDATE);
         r->add_parent("a");
         r->add_remove_parent("b");
       },
       "Parents specified multiple ways. Specify parents as a single list or as a list of "
       "parents to remove and/or a list of parents to add."},
      {"create without title", [](MutateItemRequest* r) { r->set_type(MutateItemRequest::CREATE); },
       "Create requests must specify a non-empty item title."},
      {"create with empty title",
       [](MutateItemRequest* r) {
         r->set_type(MutateItemRequest::CREATE);
         r->set_title("");
       },
       "Create requests must specify a non-empty item title."},
      {"update to an empty title",
       [](MutateItemRequest* r) {
         r->set_type(MutateItemRequest::UPDATE);
         r->set_title("");
       },
       "Update requests cannot modify item title to be empty."},
      {"update without title", [](MutateItemRequest* r) { r->set_type(MutateItemRequest::UPDATE); },
       nullptr},
      {"property without value",
       [](MutateItemRequest* r) {
         r->set_type(MutateItemRequest::UPDATE);
         r->add_local_only_property()->set_name("k");
       },
       "Properties must have a value."},
      {"property with two values",
       [](MutateItemRequest* r) {
         r->set_type(MutateItemRequest::UPDATE);
         AddBool(r, "k", true)->set_int64_value(3);
       },
       "Properties must have a value."},
      {"one key changed and deleted",
       [](MutateItemRequest* r) {
         r->set_type(MutateItemRequest::UPDATE);
         AddBool(r, "k", true);
         r->add_delete_local_only_property_key("k");
       },
       "Mutations and deletions of properties can't happen on a same key."},
      {"a create with a title",
       [](MutateItemRequest* r) {
         r->set_type(MutateItemRequest::CREATE);
         r->set_title("New");
         AddBool(r, "k", true);
         r->add_delete_local_only_property_key("other");
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MutateItemRequest request;
    c.build(&request);
    const fenwel::ds::MutateItemResponse response = ValidateMutateItemRequest(request);
    if (c.message == nullptr) {
      EXPECT_EQ(response.status(), fenwel::ds::SUCCESS);
      EXPECT_FALSE(response.has_error_message());
    } else {
      EXPECT_EQ(static_cast<int>(response.status()), 39);
      EXPECT_EQ(response.error_message(), c.message);
    }
  }
}

TEST(MergeMutateRequestTest, ModifiedByMeMovesTheRecencyByItsRules) {
  constexpr int64_t kRecency = 1700000100000;
  struct Case {
    const char* name;
    bool has_recency;
    Item::RecencyReason reason;
    int64_t date;
    int64_t expected_date;
    Item::RecencyReason expected_reason;
  };
  const Case cases[] = {
      {"no recency yet", false, Item::VIEWED_BY_ME, kRecency - 99, kRecency - 99,
       Item::MODIFIED_BY_ME},
      {"a view 10 s later", true, Item::VIEWED_BY_ME, kRecency - 10000, kRecency - 10000,
       Item::MODIFIED_BY_ME},
      {"a view 15 s later", true, Item::VIEWED_BY_ME, kRecency - 15000, kRecency - 15000,
       Item::MODIFIED_BY_ME},
      {"a view 20 s later", true, Item::VIEWED_BY_ME, kRecency - 20000, kRecency,
       Item::VIEWED_BY_ME},
      {"same date, other reason", true, Item::MODIFIED, kRecency, kRecency, Item::MODIFIED_BY_ME},
      {"same date as the create", true, Item::CREATED_BY_ME, kRecency, kRecency,
       Item::CREATED_BY_ME},
      {"later", true, Item::CREATED_BY_ME, kRecency + 1, kRecency + 1, Item::MODIFIED_BY_ME},
      {"earlier", true, Item::MODIFIED, kRecency - 1, kRecency, Item::MODIFIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Item item;
    item.set_id("a");
    if (c.has_recency) {
      item.set_recency_date_millis(kRecency);
      item.set_recency_date_reason(c.reason);
    }
    MutateItemRequest request;
    request.set_id("a");
    request.set_modified_by_me_date_millis(c.date);
    ASSERT_TRUE(MergeMutateRequestIntoItem(request, &item));
    EXPECT_EQ(item.modified_by_me_date_millis(), c.date);
    EXPECT_EQ(item.recency_date_millis(), c.expected_date);
    EXPECT_EQ(item.recency_date_reason(), c.expected_reason);
  }
}

TEST(MergeMutateRequestTest, FieldsParentsAndLocalPropertiesMerge) {
  Item item;
  item.set_id("a");
  item.set_stable_id(6);
  item.add_parent("p1");
  item.add_parent("p2");
  item.add_parent_stable_id(2);
  auto* first = item.add_property();
  first->set_name("z");
  first->set_int64_value(1);
  auto* duplicate = item.add_property();
  duplicate->set_name("z");
  duplicate->set_int64_value(2);
  auto* kept = item.add_property();
  kept->set_name("b");
  kept->set_string_value("kept");

  MutateItemRequest other;
  other.set_id("a");
  other.set_stable_id(5);  // the stable ids decide
  other.set_title("never");
  EXPECT_FALSE(MergeMutateRequestIntoItem(other, &item));
  EXPECT_FALSE(item.has_title());

  MutateItemRequest two_ways;
  two_ways.set_id("a");
  two_ways.mutable_parent_stable_id()->Add(7);
  two_ways.add_add_parent_stable_id(8);
  two_ways.set_title("never");
  EXPECT_FALSE(MergeMutateRequestIntoItem(two_ways, &item));
  EXPECT_EQ(item.parent_size(), 2);
  EXPECT_FALSE(item.has_title());

  MutateItemRequest request;
  request.set_id("a");
  request.add_add_parent("p3");
  request.add_remove_parent("p1");
  request.add_add_parent("p4");
  request.add_remove_parent("p4");  // added and removed: removed
  request.mutable_parent_stable_id()->Add(9);
  request.set_title("New");
  request.set_trashed(true);
  request.set_restriction_2(true);
  request.add_spaces()->set_space(fenwel::ds::SpaceSpec::GLIMRA);
  AddBool(&request, kPinnedKey, true);
  AddBool(&request, "z", true);
  ASSERT_TRUE(MergeMutateRequestIntoItem(request, &item));
  EXPECT_EQ(std::vector<std::string>(item.parent().begin(), item.parent().end()),
            (std::vector<std::string>{"p2", "p3"}));
  EXPECT_EQ(std::vector<int64_t>(item.parent_stable_id().begin(), item.parent_stable_id().end()),
            std::vector<int64_t>{9});
  EXPECT_EQ(item.title(), "New");
  EXPECT_TRUE(item.trashed());
  EXPECT_TRUE(item.restrictions().disallow_fenwel_file_stream());
  EXPECT_FALSE(item.restrictions().has_domain_users_only());
  ASSERT_EQ(item.spaces_size(), 1);
  // Ascending keys; the mutation replaces the first "z" and the duplicate is gone.
  std::vector<std::string> keys;
  for (const auto& property : item.property()) keys.push_back(property.name());
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "pinned", "z"}));
  EXPECT_TRUE(FindLocalProperty("z", item)->bool_value());
  EXPECT_FALSE(FindLocalProperty("z", item)->has_int64_value());
  EXPECT_TRUE(item.offline_data().pinned() && item.offline_data().offline_flag());

  MutateItemRequest unpin;
  unpin.set_id("a");
  unpin.add_delete_local_only_property_key(kPinnedKey);
  ASSERT_TRUE(MergeMutateRequestIntoItem(unpin, &item));
  EXPECT_FALSE(HasLocalProperty(kPinnedKey, item));
  EXPECT_FALSE(item.offline_data().pinned() || item.offline_data().offline_flag());
}

TEST(ConvertUpdateTest, PinnedDatesAndFieldsCarryOver) {
  testing::FakeClock clock;
  fenwel::ds::UpdateItemRequest update;
  update.set_id("a");
  update.set_title("Renamed");
  update.set_trashed(true);
  update.set_pinned(false);
  for (int i = 0; i < 2; ++i) {
    auto* pinned = update.add_local_only_property();
    pinned->set_name(kPinnedKey);
    pinned->set_bool_value(true);
  }
  update.add_local_only_property()->set_name("other");
  update.set_opaque_value_23(44);
  update.set_confirmed(true);
  MutateItemRequest request = ConvertUpdateToMutateRequest(update, &clock);
  EXPECT_EQ(request.type(), MutateItemRequest::UPDATE);
  EXPECT_TRUE(request.explicitly_trashed());
  EXPECT_EQ(request.modified_date_millis(), clock.WallMicros() / 1000);
  EXPECT_EQ(request.modified_by_me_date_millis(), clock.WallMicros() / 1000);
  ASSERT_EQ(request.local_only_property_size(), 1);
  EXPECT_EQ(request.local_only_property(0).name(), "other");
  EXPECT_EQ(std::vector<std::string>(request.delete_local_only_property_key().begin(),
                                     request.delete_local_only_property_key().end()),
            std::vector<std::string>{kPinnedKey});
  EXPECT_EQ(request.opaque_value_48(), 44);
  EXPECT_TRUE(request.confirmed());

  update.set_pinned(true);
  update.set_modified_date_millis(5);
  request = ConvertUpdateToMutateRequest(update, &clock);
  EXPECT_EQ(request.modified_date_millis(), 5);
  EXPECT_EQ(request.modified_by_me_date_millis(), 5);
  ASSERT_EQ(request.local_only_property_size(), 2);
  EXPECT_EQ(request.local_only_property(1).name(), kPinnedKey);
  EXPECT_TRUE(request.local_only_property(1).bool_value());
  EXPECT_EQ(request.delete_local_only_property_key_size(), 0);

  // Starred alone is no reason to date the change.
  fenwel::ds::UpdateItemRequest starred;
  starred.set_id("a");
  starred.set_starred(true);
  EXPECT_FALSE(ConvertUpdateToMutateRequest(starred, &clock).has_modified_date_millis());
}

TEST(LocalOnlyUpdateTest, OnlyPropertyChangesNeedNoCloudOperation) {
  MutateItemRequest request;
  request.set_type(MutateItemRequest::UPDATE);
  request.set_id("a");
  request.set_stable_id(4);
  AddBool(&request, kPinnedKey, true);
  request.add_delete_local_only_property_key("x");
  EXPECT_TRUE(IsLocalOnlyUpdate(request));
  request.set_starred(true);
  EXPECT_FALSE(IsLocalOnlyUpdate(request));
}

TEST(ConversionTest, EachRequestBecomesOneMutation) {
  ScopedLogCapture capture;
  fenwel::ds::CreateItemRequest create;
  create.set_mime_type("text/plain");
  create.add_parent("p");
  create.set_do_not_upload(true);
  MutateItemRequest request = ConvertCreateToMutateRequest(create);
  EXPECT_EQ(request.type(), MutateItemRequest::CREATE);
  EXPECT_FALSE(request.has_title());
  EXPECT_FALSE(request.has_do_not_upload());
  EXPECT_TRUE(request.subscribed());
  EXPECT_TRUE(capture.sink().Contains("Unsupported field do_not_upload set on create request."));

  fenwel::ds::CopyItemRequest copy;
  copy.set_source_id("s");
  request = ConvertCopyToMutateRequest(copy);
  EXPECT_EQ(request.type(), MutateItemRequest::COPY);
  EXPECT_EQ(request.source_id(), "s");
  EXPECT_FALSE(request.has_id());

  fenwel::ds::DeleteItemRequest remove;
  remove.set_id("d");
  EXPECT_FALSE(ConvertDeleteToMutateRequest(remove).has_is_tombstone());
  remove.set_is_tombstone(false);
  EXPECT_TRUE(ConvertDeleteToMutateRequest(remove).has_is_tombstone());

  fenwel::ds::DeleteTeamFenwelRequest remove_space;
  remove_space.set_id("tf");
  EXPECT_TRUE(ConvertDeleteTeamFenwelToMutateRequest(remove_space).is_team_fenwel());

  fenwel::ds::CreateTeamFenwelRequest create_space;
  create_space.set_title("Team");
  request = ConvertCreateTeamFenwelToMutateRequest(create_space);
  EXPECT_EQ(request.mime_type(), kFolderMimeType);
  EXPECT_TRUE(request.is_team_fenwel());
  EXPECT_EQ(request.title(), "Team");

  fenwel::ds::UpdateTeamFenwelRequest update_space;
  update_space.set_id("tf");
  update_space.set_team_members_only(true);
  request = ConvertUpdateTeamFenwelToMutateRequest(update_space);
  EXPECT_TRUE(request.has_team_fenwel_text());  // always, empty here
  EXPECT_TRUE(request.restriction_4());
  EXPECT_FALSE(request.has_restriction_1());
}

TEST(ItemFromCreateTest, NewItemsAndTheirRefusals) {
  testing::FakeClock clock;
  MutateItemRequest create;
  create.set_type(MutateItemRequest::CREATE);
  create.set_mime_type("text/plain");
  create.set_title("Notes");
  create.add_parent("p");
  create.add_parent("p");
  struct Case {
    const char* name;
    std::function<void(MutateItemRequest*)> change;
    const char* message;
  };
  const std::vector<Case> refusals = {
      {"mime type", [](MutateItemRequest* r) { r->clear_mime_type(); },
       "Create request has no mime type."},
      {"title", [](MutateItemRequest* r) { r->set_title(""); }, "Create request has no title."},
      {"parents", [](MutateItemRequest* r) { r->clear_parent(); },
       "Create request has no parents."},
      {"do not upload", [](MutateItemRequest* r) { r->set_do_not_upload(false); },
       "Unsupported field do_not_upload set on mutate request."},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture capture;
    MutateItemRequest request = create;
    c.change(&request);
    Item item;
    item.set_id("untouched");
    EXPECT_FALSE(ItemFromCreateRequest(request, "local-1", &item, &clock));
    EXPECT_EQ(item.id(), "untouched");
    EXPECT_TRUE(capture.sink().Contains(c.message));
  }
  Item item;
  ASSERT_TRUE(ItemFromCreateRequest(create, "local-1", &item, &clock));
  EXPECT_EQ(item.id(), "local-1");
  EXPECT_EQ(item.parent_size(), 2);  // duplicates kept
  EXPECT_TRUE(item.owned_by_me() && item.editable() && item.subscribed());
  EXPECT_FALSE(item.restrictions().team_members_only());
  EXPECT_TRUE(item.restrictions().has_team_members_only());
  EXPECT_EQ(item.recency_date_millis(), clock.WallMicros() / 1000);
  EXPECT_EQ(item.recency_date_reason(), Item::CREATED_BY_ME);
  ASSERT_EQ(item.spaces_size(), 1);
  EXPECT_EQ(item.spaces(0).space(), fenwel::ds::SpaceSpec::FENWEL);

  const Item space = ItemFromCreateTeamFenwelRequest(
      ConvertCreateTeamFenwelToMutateRequest(fenwel::ds::CreateTeamFenwelRequest()), "tf-1",
      &clock);
  EXPECT_EQ(space.team_fenwel_id(), space.id());
  EXPECT_FALSE(space.has_owned_by_me());
  EXPECT_FALSE(space.has_title());
}

TEST(ItemChangeFromResponseTest, AnsweredItemsBecomeChanges) {
  fenwel::ds::MutateItemResponse response;
  fenwel::ds::ItemChange change;
  response.set_status(fenwel::ds::PERMISSION_DENIED);
  EXPECT_FALSE(ItemChangeFromMutateResponse(response, &change));
  response.set_status(fenwel::ds::SUCCESS);
  response.mutable_revision();
  EXPECT_FALSE(ItemChangeFromMutateResponse(response, &change));
  response.clear_revision();

  response.set_item_id("cloud-9");
  response.set_opaque_text_11("eleven");
  ASSERT_TRUE(ItemChangeFromMutateResponse(response, &change));
  EXPECT_TRUE(change.deleted());
  EXPECT_EQ(change.item_id(), "cloud-9");
  EXPECT_EQ(change.opaque_text_5(), "eleven");

  Item* space = response.mutable_item();
  space->set_id("tf");
  space->set_team_fenwel_id("tf");
  ASSERT_TRUE(ItemChangeFromMutateResponse(response, &change));
  EXPECT_FALSE(change.has_deleted());
  EXPECT_EQ(change.team_fenwel_id(), "cloud-9");
  EXPECT_FALSE(change.has_item_id());
  // Stable ids, when both are there, decide over the ids.
  space->set_stable_id(3);
  space->set_team_fenwel_stable_id(4);
  ASSERT_TRUE(ItemChangeFromMutateResponse(response, &change));
  EXPECT_EQ(change.item_id(), "cloud-9");
}

TEST(LocalContentPropertiesTest, SizeAndBothDates) {
  Item item;
  SetLocalContentProperties(120, 777, &item);
  EXPECT_EQ(GetLocalContentSize(item), 120);
  EXPECT_EQ(GetLocalContentModifiedDate(item), 777);
  EXPECT_EQ(FindLocalProperty(kModifiedDateKey, item)->int64_value(), 777);
}

}  // namespace
}  // namespace brannic
