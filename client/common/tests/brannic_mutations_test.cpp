// The client core's write side over a real store: what a removal becomes, when a team space may
// be deleted, how the trash is emptied, and what a client without an engine answers.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/tests/brannic_client_fixture.h"

namespace brannic::testing {
namespace {

using fenwel::ds::ItemQueryRequest;
using fenwel::ds::MutateItemResponse;
using fenwel::ds::UpdateItemRequest;

// SetUp starts the client before each test body, so tests that need a client which was never
// started derive from BrannicClientFixture directly instead.
class BrannicMutationsTest : public BrannicClientFixture {
 protected:
  void SetUp() override { Start(); }

  // A subscribed folder whose listings the store answers completely.
  void StoreFolder(const std::string& id, int64_t stable_id, const ItemQueryRequest& listing) {
    // The folder's own item and the listing are separate records: the item describes the folder,
    // while the listing passed in is the query whose answer the store may give without the cloud.
    fenwel::ds::Item folder = MakeItem(id, stable_id);
    folder.set_mime_type(kFolderMimeType);
    folder.set_subscribed(true);
    folder.set_primary_sync_parent_id("root-folder");
    Persist(folder);
    StoreQuery(listing, true, 0);
  }
  void StoreChild(const std::string& parent, int64_t parent_stable_id, const std::string& id,
                  int64_t stable_id, bool trashed) {
    // The child names its parent twice, by id and by stable id, so callers pass the pair given to
    // StoreFolder, such as "space" with 500.
    fenwel::ds::Item item = MakeItem(id, stable_id);
    item.add_parent(parent);
    item.add_parent_stable_id(parent_stable_id);
    item.set_trashed(trashed);
    Persist(item);
  }
};

TEST_F(BrannicMutationsTest, RemoveBecomesTheUpdateTheItemAllows) {
  // One row pairs an item's rights with one Remove request. A null `expected` marks a refusal;
  // `refused` is compared in the other rows too, where it is SUCCESS.
  struct Case {
    const char* name;
    bool can_trash;
    bool owned_by_me;
    const char* team_fenwel;
    const char* parent_id;  // of the request; empty for none
    // When set, the request carries 99 in opaque_value_4, and the expected update carries the same
    // 99 in opaque_value_23.
    bool with_value_4;
    // The update sent, or none when the answer is `refused`.
    std::function<void(UpdateItemRequest*)> expected;
    Status refused;
  };
  // The rows show an order of choice. The right to trash gives a plain trashing. Without it, value
  // 4 still trashes, and also drops the parent if the user is not the owner. Without either, a
  // team space item is refused, a named parent is removed, and with no parent the item is merely
  // unsubscribed.
  const std::vector<Case> cases = {
      {"may trash", true, true, "", "", false, [](UpdateItemRequest* u) { u->set_trashed(true); },
       SUCCESS},
      {"value 4, not owned, parent", false, false, "", "p", true,
       [](UpdateItemRequest* u) {
         u->set_opaque_value_23(99);
         u->set_trashed(true);
         u->add_remove_parent("p");
       },
       SUCCESS},
      {"value 4, owned, parent", false, true, "", "p", true,
       [](UpdateItemRequest* u) {
         u->set_opaque_value_23(99);
         u->set_trashed(true);
       },
       SUCCESS},
      {"no right, parent", false, true, "", "p", false,
       [](UpdateItemRequest* u) { u->add_remove_parent("p"); }, SUCCESS},
      {"no right, no parent", false, true, "", "", false,
       [](UpdateItemRequest* u) { u->set_subscribed(false); }, SUCCESS},
      {"team space without the right", false, true, "space", "p", false, nullptr,
       PERMISSION_DENIED},
      {"team space with the right", true, true, "space", "", false,
       [](UpdateItemRequest* u) { u->set_trashed(true); }, SUCCESS},
  };
  // Incremented before use, so the first item gets 1001. Rows share one store, and distinct ids
  // keep an earlier row's item from standing in for a later one.
  int64_t stable_id = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = std::string("item ") + c.name;
    fenwel::ds::Item item = MakeItem(id, ++stable_id);
    item.mutable_capabilities()->set_can_trash(c.can_trash);
    item.set_owned_by_me(c.owned_by_me);
    // An empty string leaves the field unset rather than set to empty, which protobuf can tell
    // apart for fields with presence. The request's parent below is handled the same way.
    if (*c.team_fenwel) item.set_team_fenwel_id(c.team_fenwel);
    Persist(item);
    // The engine's record outlives a row, so it is cleared for the size checks below to count this
    // row's updates alone.
    engine_->updates.clear();

    fenwel::ds::RemoveItemRequest request;
    request.set_id(id);
    if (*c.parent_id) request.set_parent_id(c.parent_id);
    if (c.with_value_4) request.set_opaque_value_4(99);
    MutateItemResponse answer =
        Mutate([&](Brannic::MutateCallback done) { client_->Remove(request, done); });

    EXPECT_EQ(answer.status(), static_cast<fenwel::ds::ResultStatus>(c.refused));
    if (!c.expected) {
      EXPECT_TRUE(engine_->updates.empty());
      continue;
    }
    UpdateItemRequest expected;
    expected.set_id(id);
    c.expected(&expected);
    // ASSERT leaves the whole test, not just the row, because indexing an empty vector next would
    // be undefined.
    ASSERT_EQ(engine_->updates.size(), 1u);
    // Comparing serialized bytes also catches fields the update should not carry: `expected`
    // starts with the id and gains just what the row's lambda sets.
    EXPECT_EQ(engine_->updates[0].SerializeAsString(), expected.SerializeAsString());
  }
}

TEST_F(BrannicMutationsTest, RemoveOfAnUnknownItemIsNotReportedAsDone) {
  fenwel::ds::RemoveItemRequest request;
  request.set_id("nowhere");
  MutateItemResponse answer =
      Mutate([&](Brannic::MutateCallback done) { client_->Remove(request, done); });
  EXPECT_EQ(answer.status(), fenwel::ds::UNAVAILABLE_RESOURCE);
  // rfind with position 0 can match at the start only, so this tests the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(answer.error_message().rfind("Couldn't get item to be removed: ", 0), 0u);
  EXPECT_TRUE(engine_->updates.empty());

  // The same lookup now fails with a scripted cloud answer. Its status must come through unchanged
  // and its message must follow the prefix, giving "Couldn't get item to be removed: offline".
  auto failed = MakeResponse(UNAVAILABLE_WHILE_OFFLINE, {}, false);
  failed->set_error_message("offline");
  cloud_->ScriptQuery(std::move(failed));
  answer = Mutate([&](Brannic::MutateCallback done) { client_->Remove(request, done); });
  EXPECT_EQ(answer.status(), fenwel::ds::UNAVAILABLE_WHILE_OFFLINE);
  EXPECT_EQ(answer.error_message(), "Couldn't get item to be removed: offline");
}

TEST_F(BrannicMutationsTest, OnlyEmptyTeamSpacesAreDeleted) {
  // This is the question the emptiness check asks: children of "space" that are not trashed.
  // Stored as complete, it lets the store answer, which the empty cloud query list at the end
  // confirms.
  ItemQueryRequest listing;
  listing.add_parent()->set_id("space");
  listing.set_trashed(false);
  StoreFolder("space", 500, listing);
  StoreChild("space", 500, "old", 501, true);

  fenwel::ds::DeleteTeamFenwelRequest request;
  request.set_id("space");
  MutateItemResponse answer =
      Mutate([&](Brannic::MutateCallback done) { client_->DeleteTeamFenwel(request, done); });
  // The only child is in the trash, so the space counts as empty.
  EXPECT_EQ(answer.status(), fenwel::ds::SUCCESS);
  ASSERT_EQ(engine_->team_fenwel_deletes.size(), 1u);
  EXPECT_EQ(engine_->team_fenwel_deletes[0].id(), "space");

  StoreChild("space", 500, "live", 502, false);
  answer = Mutate([&](Brannic::MutateCallback done) { client_->DeleteTeamFenwel(request, done); });
  EXPECT_EQ(answer.status(), fenwel::ds::INVALID_ARGUMENT);
  EXPECT_EQ(answer.error_message(), "Non-empty team fenwels cannot be deleted");
  // Still the one delete from the first call: the refusal happens before the engine is reached.
  EXPECT_EQ(engine_->team_fenwel_deletes.size(), 1u);
  EXPECT_TRUE(cloud_->queries.empty());
}

TEST_F(BrannicMutationsTest, EmptyTrashOverAnEmptyTrashDeletesNothing) {
  MutateItemResponse answer =
      Mutate([&](Brannic::MutateCallback done) { client_->EmptyTrash({}, done); });
  EXPECT_EQ(answer.status(), fenwel::ds::SUCCESS);
  EXPECT_TRUE(engine_->deletes.empty());
  // The second pass asks the cloud only, with the trash query.
  ASSERT_FALSE(cloud_->queries.empty());
  EXPECT_TRUE(cloud_->queries.back().trashed());
}

TEST_F(BrannicMutationsTest, EmptyTrashAnswersTheFirstFailingDelete) {
  for (int i = 1; i <= 3; ++i) {
    fenwel::ds::Item item = MakeItem("x" + std::to_string(i), 600 + i);
    item.set_trashed(true);
    item.set_owned_by_me(true);  // the trash lists only the user's own items
    Persist(item);
  }
  // Scripted results are consumed one per delete. The three stored items take SUCCESS, "second
  // failed" and "third failed", and y1 takes the last. Since the second and fourth share
  // GENERIC_ERROR, it is the message check that proves which failure was answered.
  engine_->ScriptMutation("Delete", SUCCESS);
  engine_->ScriptMutation("Delete", GENERIC_ERROR, "second failed");
  engine_->ScriptMutation("Delete", SYNC_OPERATION_ERROR, "third failed");
  engine_->ScriptMutation("Delete", GENERIC_ERROR, "cloud pass failed");
  // The store holds the whole trash, so the first pass deletes its three items; the second
  // asks the cloud, which knows one more.
  ItemQueryRequest trash;
  trash.set_trashed(true);
  StoreQuery(trash, true, 0);
  cloud_->ScriptQuery(MakeResponse(SUCCESS, {"y1"}, false));

  MutateItemResponse answer =
      Mutate([&](Brannic::MutateCallback done) { client_->EmptyTrash({}, done); });
  EXPECT_EQ(answer.status(), fenwel::ds::GENERIC_ERROR);
  EXPECT_EQ(answer.error_message(), "second failed");
  // The second pass ran although the first failed.
  ASSERT_EQ(engine_->deletes.size(), 4u);
  // Index 3 follows the three deletes of the first pass, whose order among themselves is not
  // checked.
  EXPECT_EQ(engine_->deletes[3].id(), "y1");
}

TEST_F(BrannicMutationsTest, EmptyTrashAnswersTheCloudPassWhenTheFirstSucceeds) {
  // No trash listing is stored here, so the first pass consumes this empty cloud answer and
  // succeeds with nothing to delete. The second pass gets y1, which is deleted, and y2, whose
  // failure becomes the final answer.
  cloud_->ScriptQuery(MakeResponse(SUCCESS, {}, false));
  cloud_->ScriptQuery(MakeResponse(SUCCESS, {"y1", "y2"}, false));
  engine_->ScriptMutation("Delete", SUCCESS);
  engine_->ScriptMutation("Delete", DELETED_RESOURCE, "gone already");
  MutateItemResponse answer =
      Mutate([&](Brannic::MutateCallback done) { client_->EmptyTrash({}, done); });
  EXPECT_EQ(answer.status(), fenwel::ds::DELETED_RESOURCE);
  EXPECT_EQ(answer.error_message(), "gone already");
}

TEST_F(BrannicMutationsTest, WritesWithLogicOfTheirOwnAnswerWithoutTheEngine) {
  MutateItemResponse answer =
      Mutate([&](Brannic::MutateCallback done) { client_->UpdateRevision({}, done); });
  EXPECT_EQ(answer.status(), fenwel::ds::UNSUPPORTED);

  engine_->migrate_status = PARTIAL_RESULTS;
  OwnedItemList items;
  items.push_back(std::make_unique<fenwel::ds::Item>(MakeItem("m1", 1)));
  // Starts at a value the engine is not set to return, so a callback that never ran would fail the
  // check below.
  Status migrated = UNKNOWN_STATUS;
  client_->MigrateItems(std::move(items), [&](Status status) { migrated = status; });
  EXPECT_EQ(migrated, PARTIAL_RESULTS);
  ASSERT_EQ(engine_->migrations.size(), 1u);
  // Migrating a list of items reaches the engine as their ids, with no query set.
  EXPECT_FALSE(engine_->migrations[0].query.has_value());
  EXPECT_EQ(engine_->migrations[0].ids, std::vector<std::string>{"m1"});
}

class BrannicUninitializedTest : public BrannicClientFixture {};

TEST_F(BrannicUninitializedTest, EngineCallsBeforeStartUpAnswerAnError) {
  BrannicComponents components;
  components.platform_delegate = platform_;
  components.local_store = store_;
  components.cloud_store = cloud_;
  // The client is created but not started, so the calls below meet it before it is initialized,
  // although a factory for the engine is supplied.
  client_ = BrannicImpl::CreateWithEngineFactory(
      components, [](const SyncEngineParts&) { return std::make_unique<RecordingSyncEngine>(); },
      &clock_);
  ASSERT_NE(client_, nullptr);

  // All callbacks append to this one list, so a missing or repeated answer changes its length.
  // They capture locals by reference and must run before the test returns.
  std::vector<Status> statuses;
  auto status_done = [&](Status status) { statuses.push_back(status); };
  auto data_done = [&](Status status, DataBuffer) { statuses.push_back(status); };
  auto mutate_done = [&](const MutateItemResponse& response) {
    statuses.push_back(static_cast<Status>(response.status()));
    EXPECT_EQ(response.error_message(), "The client is not initialized.");
  };
  client_->Update(fenwel::ds::UpdateItemRequest(), mutate_done);
  client_->Create(fenwel::ds::CreateItemRequest(), mutate_done);
  client_->Delete(fenwel::ds::DeleteItemRequest(), mutate_done);
  client_->Copy(fenwel::ds::CopyItemRequest(), mutate_done);
  client_->Open(7, [&](Status status, std::shared_ptr<ContentContext> context) {
    statuses.push_back(status);
    EXPECT_EQ(context, nullptr);
  });
  client_->GetThumbnail(7, data_done);
  // Read, Flush and Close get a null context here, so the error has to be answered before the
  // context is used.
  client_->Read(nullptr, 0, 10, data_done);
  client_->Precache(7, status_done);
  client_->Flush(nullptr, status_done);
  client_->Close(nullptr, status_done);
  client_->MigrateItems({}, status_done);
  // Eleven calls from Update to MigrateItems, one GENERIC_ERROR each.
  EXPECT_EQ(statuses, std::vector<Status>(11, GENERIC_ERROR));
  // GetContentSize has no callback to carry a status, so -1 in the return value signals the
  // failure.
  EXPECT_EQ(client_->GetContentSize(MakeItem("a", 1)), -1);
}

}  // namespace
}  // namespace brannic::testing
