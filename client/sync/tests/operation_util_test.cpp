/*
 * Checks how an operation, a pair of item states before and after a change, is classified,
 * validated, turned into a mutation request and kept consistent. Two small builders make the
 * operations; the table-driven tests start from one of them, apply a change and look at the status
 * and the captured log. The queue tests load an empty queue in memory and append to it. The tests
 * for merging item ids need a real store: a parameterized fixture first persists items there so
 * that stable ids can be resolved to cloud ids, and a store subclass provokes the failing lookup.
 */
#include "client/sync/operation_util.h"

#include <utility>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "client/sync/synchronous_store_calls.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/sync_store_harness.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using testing::ScopedLogCapture;

// The id is set to an empty string rather than left out, so the field is present and has_id() is
// true on the items built here until a test changes it.
Item Named(int64_t stable_id, const std::string& title) {
  Item item;
  item.set_id("");
  item.set_stable_id(stable_id);
  item.set_title(title);
  return item;
}

// The two flags choose the kind of operation: both states make an update, only the final one a
// create, only the initial one a delete. The titles differ on purpose, so an update built here
// already has one changed field; a test that wants no difference must copy one state over the
// other.
Operation WithItems(int64_t stable_id, bool initial, bool final_item) {
  Operation op;
  op.set_stable_id(stable_id);
  if (initial) *op.mutable_initial_item() = Named(stable_id, "before");
  if (final_item) *op.mutable_final_item() = Named(stable_id, "after");
  return op;
}

TEST(OperationTypeTest, ContentEntryFirstThenTheItemsPresent) {
  struct Case {
    bool initial, final_item, upload, entry;
    OpType type;
  };
  // The content entry decides before the items do: the second row has no items at all and is still
  // a content update. An upload without an entry does not count, so the third row falls back to
  // its items and is a metadata update. With no final item the answer is a delete, even when the
  // initial one is missing too.
  const Case cases[] = {
      {true, true, true, true, CONTENT_UPDATE},
      {false, false, true, true, CONTENT_UPDATE},
      {true, true, true, false, METADATA_UPDATE},
      {true, true, false, false, METADATA_UPDATE},
      {false, true, false, false, METADATA_CREATE_OR_COPY},
      {true, false, false, false, METADATA_DELETE},
      {false, false, false, false, METADATA_DELETE},
  };
  for (const Case& c : cases) {
    Operation op = WithItems(1, c.initial, c.final_item);
    // Setting any field inside the upload makes the upload present while its entry stays absent,
    // which is the case the third row needs.
    if (c.upload) op.mutable_content_upload()->set_opaque_text_10("name");
    if (c.entry) op.mutable_content_upload()->mutable_content_entry()->set_id(4);
    // A failure prints the four flags as digits, for example 1110 for the third row.
    EXPECT_EQ(GetOperationType(op), c.type) << c.initial << c.final_item << c.upload << c.entry;
  }
}

TEST(ValidateOperationTest, RefusalsLogOneLineAndLeaveTheRequest) {
  struct Case {
    const char* name;
    std::function<void(Operation*)> change;
    const char* message;  // null: passes
  };
  // Each change is applied to an update whose operation and two items all have stable id 1. In the
  // row where the items differ, the final item no longer matches the operation either, yet the
  // message about the items is the one expected, so that comparison must come first.
  const std::vector<Case> cases = {
      {"no items", [](Operation* op) { op->clear_initial_item(), op->clear_final_item(); },
       "Operation has neither an initial item state nor a final item state."},
      {"create without mime type", [](Operation* op) { op->clear_initial_item(); },
       "Mime type unspecified for a create operation."},
      {"update without mime type", [](Operation*) {}, nullptr},
      {"no stable id", [](Operation* op) { op->clear_stable_id(); },
       "Operation missing stable id."},
      {"items differ", [](Operation* op) { op->mutable_final_item()->set_stable_id(2); },
       "Operation's initial item and final item have different stable ids."},
      {"operation differs", [](Operation* op) { op->set_stable_id(2); },
       "Stable id on operation does not match id from item."},
      {"no stable ids anywhere but the operation's 0",
       [](Operation* op) {
         // Presence is what counts, not the value: 0 set explicitly is accepted, while the row
         // that clears the field is refused. The items' cleared ids read as the default 0 and so
         // match the operation.
         op->set_stable_id(0);
         op->mutable_initial_item()->clear_stable_id();
         op->mutable_final_item()->clear_stable_id();
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture capture;
    Operation op = WithItems(1, true, true);
    c.change(&op);
    MutateItemRequest request;
    // A marker for the refusals: an update that passed would put the final title, "after", in its
    // place.
    request.set_title("untouched");
    const Status status = ValidateOperation(op, &request);
    if (c.message == nullptr) {
      EXPECT_EQ(status, SUCCESS);
      EXPECT_TRUE(capture.sink().lines().empty());
      continue;
    }
    EXPECT_EQ(status, kOperationValidationFailed);
    EXPECT_EQ(request.title(), "untouched");
    // Exactly one line means validation stops at the first broken rule. The assertion ends the
    // test here on an empty log, before lines()[0] is read.
    ASSERT_EQ(capture.sink().lines().size(), 1u);
    EXPECT_NE(capture.sink().lines()[0].text.find(c.message), std::string::npos);
    EXPECT_EQ(capture.sink().lines()[0].level, ERROR);
  }
}

TEST(ValidateOperationTest, RequestsCarryTheDifferenceOfTheStates) {
  // The same request goes through all the cases below without being cleared, so each successful
  // validation must also remove what the one before it left behind.
  MutateItemRequest request;
  // An update that changes nothing: identity, type and the whole list of spaces.
  Operation same = WithItems(1, true, true);
  same.set_item_id("cloud-1");
  *same.mutable_final_item() = same.initial_item();
  // Added to both states after the copy, so they stay equal. The space is still expected in the
  // request, because spaces are sent as a whole list and not as a difference.
  same.mutable_final_item()->add_spaces()->set_space(fenwel::ds::SpaceSpec::FENWEL);
  same.mutable_initial_item()->add_spaces()->set_space(fenwel::ds::SpaceSpec::FENWEL);
  ASSERT_EQ(ValidateOperation(same, &request), SUCCESS);
  MutateItemRequest expected;
  expected.set_stable_id(1);
  expected.set_id("cloud-1");
  expected.set_type(MutateItemRequest::UPDATE);
  expected.add_spaces()->set_space(fenwel::ds::SpaceSpec::FENWEL);
  // Comparing the serialized bytes also catches an extra field, such as a title sent although it
  // did not change.
  EXPECT_EQ(request.SerializeAsString(), expected.SerializeAsString());

  // Changed fields, parents added and removed, the head revision date from 0.
  Operation update = WithItems(1, true, true);
  // The parents go from 5 to 6, both as stable ids and as cloud ids, so the request must remove
  // the one and add the other. The final state names 6 twice, but it is expected once in the
  // request.
  update.mutable_initial_item()->add_parent_stable_id(5);
  update.mutable_initial_item()->add_parent("p5");
  update.mutable_final_item()->add_parent_stable_id(6);
  update.mutable_final_item()->add_parent_stable_id(6);
  update.mutable_final_item()->add_parent("p6");
  // False on both sides is no change and is left out, whereas trashed and the modification time
  // below are set on the final state alone. Those are sent although their values, false and 0,
  // equal the defaults: a field that appears counts as a change.
  update.mutable_initial_item()->set_starred(false);
  update.mutable_final_item()->set_starred(false);
  update.mutable_final_item()->set_content_modified_millis(0);
  update.mutable_final_item()->set_trashed(false);
  update.mutable_final_item()->mutable_restrictions()->set_domain_users_only(true);
  ASSERT_EQ(ValidateOperation(update, &request), SUCCESS);
  EXPECT_EQ(request.title(), "after");
  EXPECT_FALSE(request.has_starred());  // equal values
  EXPECT_TRUE(request.has_trashed());   // present only on the final state
  EXPECT_TRUE(request.has_content_modified_millis());
  EXPECT_EQ(request.add_parent_stable_id_size(), 1);
  EXPECT_EQ(request.remove_parent_stable_id(0), 5);
  // The getter of the field "add_parent", not the adder of "parent": through a const object.
  EXPECT_EQ(std::as_const(request).add_parent(0), "p6");
  EXPECT_EQ(request.remove_parent(0), "p5");
  EXPECT_TRUE(request.restriction_3());
  EXPECT_FALSE(request.has_restriction_1());

  // A create with a repeated parent; a copy names its source instead of an id.
  Operation create = WithItems(2, false, true);
  create.set_item_id("local-2");
  // A create is refused without a mime type, unlike an update.
  create.mutable_final_item()->set_mime_type("text/plain");
  // "a" comes twice, so three entries become the two parents expected below.
  for (const char* parent : {"a", "b", "a"}) create.mutable_final_item()->add_parent(parent);
  ASSERT_EQ(ValidateOperation(create, &request), SUCCESS);
  EXPECT_EQ(request.type(), MutateItemRequest::CREATE);
  EXPECT_EQ(request.parent_size(), 2);
  // The operation's item id travels as existing_item_id on a create, where the update above put it
  // in id.
  EXPECT_EQ(request.existing_item_id(), "local-2");
  EXPECT_EQ(request.mime_type(), "text/plain");
  Operation copy = create;
  // A source turns the same create into a copy; nothing else about the operation changes.
  copy.set_source_item_stable_id(9);
  copy.set_source_item_id("cloud-9");
  ASSERT_EQ(ValidateOperation(copy, &request), SUCCESS);
  EXPECT_EQ(request.type(), MutateItemRequest::COPY);
  EXPECT_FALSE(request.has_id());
  EXPECT_EQ(request.source_id(), "cloud-9");
  EXPECT_EQ(request.source_stable_id(), 9);
  // A source stable id that is present but 0 still passes validation, and the request then has no
  // type. This also shows that the COPY from the previous call does not linger.
  copy.set_source_item_stable_id(0);
  ASSERT_EQ(ValidateOperation(copy, &request), SUCCESS);
  EXPECT_FALSE(request.has_type());

  // Deleting a team space root says so and nothing else.
  Operation remove = WithItems(3, true, false);
  remove.mutable_initial_item()->set_id("tf");
  // The item's id equals its team_fenwel_id, which is what makes it a root here and sets
  // is_team_fenwel in the request.
  remove.mutable_initial_item()->set_team_fenwel_id("tf");
  remove.set_item_id("tf");
  ASSERT_EQ(ValidateOperation(remove, &request), SUCCESS);
  // Still holds the expectation for the unchanged update, whose spaces would otherwise spoil the
  // comparison.
  expected.Clear();
  expected.set_stable_id(3);
  expected.set_id("tf");
  expected.set_type(MutateItemRequest::DELETE);
  expected.set_is_team_fenwel(true);
  EXPECT_EQ(request.SerializeAsString(), expected.SerializeAsString());
}

TEST(CheckOperationConsistencyTest, FirstBrokenRuleIsLogged) {
  struct Case {
    const char* name;
    std::function<void(Operation*)> change;
    const char* message;
  };
  auto etag = [](Item* item, const char* value) { item->set_etag(value); };
  // The changes start from an operation with id 5, predecessor 3 and successor 8. Predecessors
  // must have a smaller id and successors a larger one, so 5 fails as its own predecessor and 4
  // fails as a successor. The repeated values, 9 and 2, are on the right side of 5, so the
  // duplicate is the one thing wrong with them.
  const std::vector<Case> cases = {
      {"consistent", [](Operation*) {}, nullptr},
      {"no id", [](Operation* op) { op->clear_id(); }, "Missing ID on operation: "},
      {"successor twice", [](Operation* op) { op->add_successor(9), op->add_successor(9); },
       "Found duplicates in successor: "},
      {"predecessor twice", [](Operation* op) { op->add_predecessor(2), op->add_predecessor(2); },
       "Found duplicates in predecessor: "},
      {"predecessor is itself", [](Operation* op) { op->add_predecessor(5); },
       "Invalid predecessor in operation: "},
      {"successor is older", [](Operation* op) { op->add_successor(4); },
       "Invalid successor in operation: "},
      {"etag on one state only, versions differing too",
       [&](Operation* op) {
         // Both the etags and the versions are wrong here; the etag message is expected, which
         // fixes the order of the two checks.
         etag(op->mutable_final_item(), "e");
         op->mutable_final_item()->set_version(2);
       },
       "Invalid Etag fields in operation: "},
      {"etags differ",
       [&](Operation* op) {
         etag(op->mutable_initial_item(), "a");
         etag(op->mutable_final_item(), "b");
       },
       "Invalid Etag fields in operation: "},
      {"versions differ",
       [](Operation* op) {
         op->mutable_initial_item()->set_version(1);
         op->mutable_final_item()->set_version(2);
       },
       "Invalid version fields in operation: "},
      {"a create has nothing to compare",
       [](Operation* op) {
         // Without an initial state the etag has no counterpart, so it is not a mismatch.
         op->clear_initial_item();
         op->mutable_final_item()->set_etag("e");
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture capture;
    Operation op = WithItems(1, true, true);
    op.set_id(5);
    op.add_predecessor(3);
    op.add_successor(8);
    c.change(&op);
    EXPECT_EQ(CheckOperationConsistency(op), c.message == nullptr);
    if (c.message == nullptr) continue;
    ASSERT_EQ(capture.sink().lines().size(), 1u);
    // The label must be followed directly by the constant, where a dump of the operation might be
    // expected.
    EXPECT_NE(
        capture.sink().lines()[0].text.find(std::string(c.message) + kDebugStringUnimplemented),
        std::string::npos);
  }
}

TEST(ClearCloudIdsTest, AClearedOperationPassesTheQueuesDeltaRules) {
  Operation op = WithItems(1, true, true);
  // Both states get cloud data, because clearing has to reach the initial item as well as the
  // final one.
  for (Item* item : {op.mutable_initial_item(), op.mutable_final_item()}) {
    item->set_id("cloud-1");
    item->add_parent("cloud-parent");
    item->set_team_fenwel_id("tf");
    item->add_property()->set_name("pinned");
  }
  op.set_item_id("cloud-1");
  op.set_source_item_id("cloud-0");
  ClearCloudIdsFromOperation(&op);
  EXPECT_FALSE(op.has_item_id());
  EXPECT_FALSE(op.has_source_item_id());
  // The id field must stay present on the item, although the operation's own cloud ids are removed
  // outright.
  EXPECT_TRUE(op.final_item().has_id());
  EXPECT_FALSE(op.final_item().has_team_fenwel_id());
  std::unique_ptr<OperationQueue> queue;
  OperationQueue::Load(nullptr, nullptr, {}, nullptr, &queue);
  // The queue applies its own rules to the cleared operation, so acceptance here covers more than
  // the single fields checked above.
  EXPECT_EQ(queue->AddOperation(queue->end(), op), SUCCESS);
  std::vector<int64_t> ids;
  Item item = Named(4, "x");
  item.add_parent_stable_id(5);
  item.set_team_fenwel_stable_id(6);
  CollectStableIds(item, &ids);
  item.set_team_fenwel_stable_id(0);
  // Ids are appended to the same vector: the first call adds the item 4, its parent 5 and the team
  // id 6, the second adds 4 and 5 again. A team id of 0 means none and is skipped.
  CollectStableIds(item, &ids);
  EXPECT_EQ(ids, (std::vector<int64_t>{4, 5, 6, 4, 5}));
}

TEST(ItemStateBeforeOperationTest, LastEarlierMetadataStateOrTheFallback) {
  std::unique_ptr<OperationQueue> queue;
  OperationQueue::Load(nullptr, nullptr, {}, nullptr, &queue);
  Operation first = WithItems(1, true, true);
  first.mutable_final_item()->set_title("first");
  queue->AddOperation(queue->end(), first);
  // Its final title is "after", so the result would show it if the search stopped at this content
  // update instead of going on to the earlier operation.
  Operation content = WithItems(1, true, true);
  content.mutable_content_upload()->mutable_content_entry()->set_id(3);
  queue->AddOperation(queue->end(), content);
  queue->AddOperation(queue->end(), WithItems(1, true, true));
  const Item fallback = Named(1, "stored");
  Item out;
  GetItemStateBeforeOperation(queue->back(), fallback, *queue, &out);
  EXPECT_EQ(out.title(), "first");  // the content update in between does not count
  // Nothing precedes the first operation, so the fallback is returned rather than the operation's
  // own initial state.
  GetItemStateBeforeOperation(*queue->begin(), fallback, *queue, &out);
  EXPECT_EQ(out.title(), "stored");
}

// Each test runs once for each way the store can answer, inside the call or from its own thread,
// so code that relies on one timing fails in the other.
class StoreOperationTest : public ::testing::TestWithParam<testing::StoreAnswers> {
 protected:
  // Starts the body in an execution context and returns once it has finished. Bodies may therefore
  // capture the caller's locals by reference, but must do their waiting inside, since done is set
  // as soon as the body returns.
  void Run(std::function<void(ExecutionContext*)> body) {
    bool done = false;
    harness_.Start([&](ExecutionContext* context) {
      body(context);
      done = true;
    });
    harness_.RunUntil([&] { return done; });
  }
  // Stores a folder in a transaction; its stable id.
  int64_t Persist(const std::string& id, int64_t parent) {
    // Stays 0 if any step of the transaction fails, and the check at the end then reports it.
    int64_t stable_id = 0;
    Run([&](ExecutionContext* context) {
      TransactionHelper helper(harness_.store());
      helper.RunInTransaction(nullptr, context, [&](ExecutionContext* context) {
        std::vector<int64_t> stable_ids;
        // The cloud id needs its stable id first, because the item is stored under it. The size is
        // tested before the first element is read.
        Status status = MergeStableIdsAndWait(harness_.store(), context, &stable_ids, {id});
        if (status != SUCCESS || stable_ids.size() != 1) return status;
        Item item = Named(stable_ids[0], id);
        item.set_id(id);
        item.set_mime_type(kFolderMimeType);
        // 0 stands for no parent.
        if (parent != 0) item.add_parent_stable_id(parent);
        OwnedItem persisted;
        status = PersistItemAndWait(harness_.store(), context, &persisted, item, {}, false);
        if (status == SUCCESS && persisted) stable_id = persisted->stable_id();
        return status;
      });
    });
    EXPECT_GT(stable_id, 0);
    return stable_id;
  }

  testing::SyncStoreHarness harness_{GetParam()};
};

TEST_P(StoreOperationTest, CloudIdsComeFromTheStoreAndAMissingOneIs64) {
  // The folder comes first because the file refers to it by stable id.
  const int64_t folder = Persist("cloud-folder", 0);
  const int64_t file = Persist("cloud-file", folder);
  Operation op = WithItems(file, true, true);
  // The operation is given stable ids alone; the cloud ids expected below must all come from the
  // store.
  op.mutable_initial_item()->add_parent_stable_id(folder);
  op.mutable_final_item()->add_parent_stable_id(folder);
  op.set_source_item_stable_id(folder);
  Status status = UNKNOWN_STATUS;
  Run([&](ExecutionContext* context) {
    status = MergeItemIdsIntoOperation(harness_.store(), &op, context);
  });
  ASSERT_EQ(status, SUCCESS);
  EXPECT_EQ(op.item_id(), "cloud-file");
  EXPECT_EQ(op.source_item_id(), "cloud-folder");
  EXPECT_EQ(op.final_item().id(), "cloud-file");
  ASSERT_EQ(op.final_item().parent_size(), 1);
  EXPECT_EQ(op.final_item().parent(0), "cloud-folder");

  // Stable ids the store never gave out still get a local id from this store.
  Operation local = WithItems(777, false, true);
  Run([&](ExecutionContext* context) {
    status = MergeItemIdsIntoOperation(harness_.store(), &local, context);
  });
  EXPECT_EQ(status, SUCCESS);
  EXPECT_EQ(local.item_id(), "local-777");
}

// A store whose lookup answers only the stable ids it holds items for.
class KnownIdsStore : public SqliteStoreImpl {
 public:
  using SqliteStoreImpl::SqliteStoreImpl;
  // The base store makes up a local id for a stable id it does not know, as "local-777" above
  // shows. Dropping the answers that have no stored item leaves a gap in the map, which is how the
  // test below gets a failed lookup.
  void GetItemIds(
      const std::vector<int64_t>& stable_ids,
      std::function<void(Status, std::unordered_map<int64_t, std::string>)> done) override {
    SqliteStoreImpl::GetItemIds(stable_ids, [this, done](Status status, auto ids) {
      for (auto it = ids.begin(); it != ids.end();) {
        Item item;
        // Both branches yield the next position: erase() invalidates the current iterator and
        // returns its successor, so the loop header does not advance.
        it = GetItemByStableId(it->first, &item) == SUCCESS ? std::next(it) : ids.erase(it);
      }
      done(status, std::move(ids));
    });
  }
};

TEST(MergeItemIdsTest, AStableIdWithoutAnItemIdIs64AndEveryLookupStillRuns) {
  testing::TempDir dir;
  options::InitializeOptions options;
  options.set_database_path(dir.File("store.db"));
  options.set_schema_group(options::FS);
  auto sqlite = std::make_shared<KnownIdsStore>("", nullptr, nullptr, nullptr,
                                                std::make_shared<TeamFenwelCache>());
  PlatformDelegateHolder platform = std::make_unique<testing::PlainTitles>();
  // A value other than SUCCESS, so the assertion also fails if the callback has not run by the
  // time Initialize returns.
  Status started = INTERRUPTED;
  sqlite->Initialize(options, {}, &platform, 0, [&](Status status) { started = status; });
  ASSERT_EQ(started, SUCCESS);
  auto runner = std::make_shared<testing::QueuedTaskRunner>();
  LocalStore facade(platform.get(), runner, sqlite, nullptr, nullptr);
  facade.Initialize(options, nullptr);

  Operation unknown = WithItems(424242, false, true);
  // Two unknown ids, one for the item and one for its parent. Both must appear in the log, which
  // shows that the first failure does not cut the remaining lookups short.
  unknown.mutable_final_item()->add_parent_stable_id(434343);
  const std::string before = unknown.SerializeAsString();
  ScopedLogCapture capture;
  Status status = UNKNOWN_STATUS;
  {
    ExecutionContextPool pool;
    pool.Run([&](ExecutionContext* context) {
      status = MergeItemIdsIntoOperation(&facade, &unknown, context);
    });
  }
  EXPECT_EQ(status, kUnknownStableId);
  // A failed merge must write nothing, not even part of the ids, so the caller still has the
  // operation it passed in.
  EXPECT_EQ(unknown.SerializeAsString(), before);
  EXPECT_TRUE(capture.sink().Contains("Failed to lookup item ID for stable ID 424242"));
  EXPECT_TRUE(capture.sink().Contains("Failed to lookup item ID for stable ID 434343"));
  // The store is shut down while the temporary directory with its database still exists; the
  // directory was declared first and is destroyed last.
  sqlite->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Answers, StoreOperationTest,
                         ::testing::Values(testing::StoreAnswers::kInsideCall,
                                           testing::StoreAnswers::kFromStoreThread),
                         [](const auto& info) { return testing::StoreAnswersName(info.param); });

}  // namespace
}  // namespace brannic
