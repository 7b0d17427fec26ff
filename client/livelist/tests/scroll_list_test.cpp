// Scroll lists over a small facade that answers from the real asynchronous store and a real
// SQLite file; the facade's work runs on an engine thread, the client calls come from the test.
#include "client/livelist/scroll_list.h"

#include <cstdlib>
#include <ctime>
#include <future>
#include <map>

#include <gtest/gtest.h>

#include "client/common/async_local_store/async_local_store.h"
#include "client/common/item_util.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/recording_platform_delegate.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/temp_dir.h"
#include "testing/filesync/unsupported_brannic.h"

namespace brannic {
namespace {

using fenwel::ds::DeltaItem;
using fenwel::ds::Item;
using fenwel::ds::ItemQueryRequest;
using fenwel::ds::ItemQueryResponse;
using fenwel::ds::SortSpec;

// A facade page over a page of the asynchronous store; used on the engine thread.
class StorePage : public QueryPage, public std::enable_shared_from_this<StorePage> {
 public:
  // Takes the response out of the store's page at once, so that GetResponse and TakeResponse work
  // on this object's own copy of the pointer.
  StorePage(std::shared_ptr<LocalQueryPage> page, Thread* engine)
      : page_(std::move(page)), engine_(engine) {
    response_ = page_->ReleaseResponsePtr();
  }
  // Fetches on the engine thread and hands back this same object, with the inner page and the
  // response swapped for the next ones. The captured self keeps the page alive until the answer
  // has been delivered.
  void GetNextQueryPage(PageCallback done) override {
    std::shared_ptr<StorePage> self = shared_from_this();
    engine_->PostTask(Location("GetNextQueryPage", "test", __LINE__), [self, done] {
      // The size has to be set before the request, as it applies to the page about to be fetched.
      self->page_->SetPageSize(self->page_size_);
      self->page_->GetNextQueryPage([self, done](std::shared_ptr<LocalQueryPage> next) {
        if (next) {
          self->page_ = next;
          self->response_ = next->ReleaseResponsePtr();
        } else {
          // A null page from the store becomes an empty response without more items, so the caller
          // sees an ordinary end instead of a null pointer.
          self->response_ = std::make_unique<ItemQueryResponse>();
          self->response_->set_has_more(false);
        }
        done(self);
      });
    });
  }
  const ItemQueryResponse* GetResponse() const override { return response_.get(); }
  // Leaves response_ null until the next page arrives, so GetResponse gives null in between.
  std::unique_ptr<ItemQueryResponse> TakeResponse() override { return std::move(response_); }
  void SetPageSize(int32_t page_size) override { page_size_ = page_size; }
  void SetFields(const std::vector<fenwel::ds::ItemFieldSelector>&) override {}
  QueryPageSource GetSource() const override { return kSourceLocal; }
  void Cleanup() override {}

 private:
  std::shared_ptr<LocalQueryPage> page_;
  Thread* engine_;
  std::unique_ptr<ItemQueryResponse> response_;
  int32_t page_size_ = 100;
};

// Passes the calls a ScrollList makes on to the store. The work is posted to the engine thread
// with a bare pointer to this object, so the facade has to live until the queued tasks have run.
class TestBrannic : public UnsupportedBrannic {
 public:
  TestBrannic(std::shared_ptr<AsyncLocalStore> store, Thread* engine)
      : store_(std::move(store)), engine_(engine) {}
  bool HasShutdown() const override { return shut_down_; }
  void GetRootId(std::function<void(const std::string&)> done) override {
    Post([this, done] { store_->GetRootId([done](Status, const std::string& id) { done(id); }); });
  }
  void QueryByIds(const fenwel::ds::FindByIdsRequest& request,
                  std::function<void(std::unique_ptr<ItemQueryResponse>)> done) override {
    ++fetches;
    Post([this, request, done] { store_->QueryByIds(request, done); });
  }
  void QueryPaged(const ItemQueryRequest& request, const fenwel::ds::QueryOptions& options,
                  QueryPage::PageCallback done) override {
    // Recorded before the query is queued, so both are set by the time its answer comes back.
    last_options = options;
    last_request = request;
    Post([this, request, options, done] {
      store_->Query(options.max_results(), request,
                    [this, done](std::shared_ptr<LocalQueryPage> p) {
                      done(std::make_shared<StorePage>(std::move(p), engine_));
                    });
    });
  }
  // The id is the observer's position. Since unregistering is a no-op and the vector only grows,
  // positions keep their meaning.
  int64_t RegisterChangeNotifyObserver(ChangeObserver observer) override {
    observers_.push_back(std::move(observer));
    return static_cast<int64_t>(observers_.size() - 1);
  }
  void UnregisterChangeNotifyObserver(int64_t) override {}
  // Delivers one notification to every observer on the engine thread.
  void Notify(const fenwel::ds::ListChangesResponse& response) {
    std::promise<void> done;
    Post([&] {
      for (auto& observer : observers_) observer(response);
      done.set_value();
    });
    done.get_future().wait();
  }

  std::atomic<bool> shut_down_{false};
  std::atomic<int> fetches{0};
  fenwel::ds::QueryOptions last_options;
  ItemQueryRequest last_request;

 private:
  void Post(std::function<void()> fn) {
    engine_->PostTask(Location("TestBrannic", "test", __LINE__), std::move(fn));
  }
  std::shared_ptr<AsyncLocalStore> store_;
  Thread* engine_;
  std::vector<ChangeObserver> observers_;
};

// The description "full <id>" lets a test tell a fully fetched item from one that carries only the
// list's fields. The parent's stable id is 1 whatever the parent, which is the stable id SetUp
// gives folder f. An empty parent leaves the item without one.
Item MakeItem(const std::string& id, int64_t stable_id, const std::string& title,
              const std::string& parent = "f") {
  Item item;
  item.set_id(id);
  item.set_stable_id(stable_id);
  item.set_title(title);
  item.set_mime_type("text/plain");
  item.set_description("full " + id);
  if (!parent.empty()) {
    item.add_parent(parent);
    item.add_parent_stable_id(1);
  }
  return item;
}

// A limit of 0 leaves max_results unset rather than asking for zero items.
ItemQueryRequest ChildrenByTitle(int limit = 0) {
  ItemQueryRequest query;
  query.add_parent()->set_id("f");
  query.mutable_sort_spec()->set_sort_type(SortSpec::TITLE);
  query.mutable_sort_spec()->set_direction(SortSpec::ASCENDING);
  if (limit > 0) query.set_max_results(limit);
  return query;
}

// The status starts as UNKNOWN_STATUS, so a callback that has not run shows up as a failed
// comparison with SUCCESS.
struct Created {
  Status status = UNKNOWN_STATUS;
  std::string message;
  std::shared_ptr<ScrollList> list;
};

class ScrollListTest : public ::testing::Test {
 protected:
  // Builds the store on the engine thread and waits for each asynchronous step before starting the
  // next; the folder can only be stored once initialisation and the cache type have been answered.
  void SetUp() override {
    options_.set_database_path(dir_.File("store.db"));
    options_.set_schema_group(options::FS);
    std::promise<Status> started;
    OnEngine([&] {
      pool_ = std::make_unique<ExecutionContextPool>();
      store_ = std::make_shared<AsyncLocalStore>(engine_.task_runner(), SqliteStoreImpl::Create(""),
                                                 pool_.get(), nullptr);
      store_->Initialize(options_, {}, &delegate_, 0, [&](Status s) { started.set_value(s); });
    });
    ASSERT_EQ(started.get_future().get(), SUCCESS);
    // The whole corpus is cached, so local answers are complete.
    std::promise<Status> cached;
    OnEngine([&] { store_->SetCacheType(FULL, [&](Status s) { cached.set_value(s); }); });
    ASSERT_EQ(cached.get_future().get(), SUCCESS);
    facade_ = std::make_shared<TestBrannic>(store_, &engine_);
    Item folder = MakeItem("f", 1, "Folder", "");
    folder.set_mime_type(kFolderMimeType);
    folder.set_subscribed(true);  // synced, so its children are all on the device
    Store({folder});
  }
  // The order matters: the lists go first, then the store shuts down on the engine. The facade
  // shares ownership of the store, so it is dropped before the last step, which leaves the
  // fixture's reference to be released on the engine thread, ahead of the pool the store was
  // given.
  void TearDown() override {
    lists_.clear();
    OnEngine([&] {
      if (store_) store_->Shutdown();
    });
    facade_.reset();
    OnEngine([&] {
      store_.reset();
      pool_.reset();
    });
  }
  // Capturing locals by reference is fine here because the call does not return before fn has run.
  // Calling it from the engine thread itself would block the thread it waits for.
  void OnEngine(std::function<void()> fn) {
    std::promise<void> done;
    engine_.PostTask(Location("OnEngine", "test", __LINE__), [&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }
  // There are two waits: OnEngine returns once the work has been scheduled, and the second promise
  // is set only after the store has run it. Without the second one a following query could miss
  // the items.
  void Store(const std::vector<Item>& items) {
    std::promise<void> done;
    OnEngine([&] {
      store_->ScheduleWork(Location("Store", "test", __LINE__), [&] {
        // Copies each item, because PersistItem takes a pointer to a modifiable one.
        for (Item item : items) {
          PersistItemOptions options;
          options.parents_changed = options.local_only_properties_changed = true;
          EXPECT_EQ(store_->PersistItem(&item, options), SUCCESS);
        }
        done.set_value();
      });
    });
    done.get_future().wait();
  }
  // Waits for the creation callback without a time limit, so it suits only cases in which that
  // callback comes. The shut-down test calls ScrollList::Create itself for this reason.
  Created Create(const ItemQueryRequest& query, bool lax = false, int fetch_size = 2,
                 int window = 1) {
    std::promise<Created> created;
    ScrollList::Create(
        facade_, query, fetch_size, window, lax,
        [&](Status status, const std::string& message, bool, std::shared_ptr<ScrollList> list) {
          created.set_value({status, message, list});
        },
        [this](Status status, const std::string& message) {
          // The lock is needed because changes can be reported on the engine thread while the test
          // thread reads them.
          std::lock_guard<std::mutex> lock(mutex_);
          changes_.emplace_back(status, message);
        },
        [this] { ++resets_; }, &clock_);
    Created result = created.get_future().get();
    // Keeps the list alive until TearDown, so that tests can work with a plain pointer to it.
    if (result.list) lists_.push_back(result.list);
    return result;
  }
  // Waits until the engine has run what is queued (fetch answers included).
  void Settle() {
    // One round passes through the engine, the store's work queue and the engine again, which is
    // the way a fetch by id travels. Repeating it covers answers that queue further work.
    for (int i = 0; i < 4; ++i) {
      std::promise<void> worker;
      OnEngine([&] {
        store_->ScheduleWork(Location("Settle", "test", __LINE__), [&] { worker.set_value(); });
      });
      worker.get_future().wait();
      OnEngine([] {});
    }
  }
  // A deletion carries only the two ids and no item, so the list has to find the entry by them.
  static fenwel::ds::ItemChange Change(const Item& item, bool deleted = false) {
    fenwel::ds::ItemChange change;
    change.set_item_id(item.id());
    change.set_stable_id(item.stable_id());
    change.set_deleted(deleted);
    if (!deleted) *change.mutable_item() = item;
    return change;
  }
  static std::vector<std::string> Titles(ScrollList* list) {
    std::vector<std::string> titles;
    for (const Item& item : list->GetItems()) titles.push_back(item.title());
    return titles;
  }

  // Declared first and therefore destroyed last, since the store and the facade below keep using
  // it.
  Thread engine_{"engine", nullptr};
  testing::TempDir dir_;
  testing::FakeClock clock_;
  options::InitializeOptions options_;
  PlatformDelegateHolder delegate_ = std::make_unique<testing::RecordingPlatformDelegate>();
  std::unique_ptr<ExecutionContextPool> pool_;
  std::shared_ptr<AsyncLocalStore> store_;
  std::shared_ptr<TestBrannic> facade_;
  std::vector<std::shared_ptr<ScrollList>> lists_;
  // Guards changes_.
  std::mutex mutex_;
  std::vector<std::pair<Status, std::string>> changes_;
  std::atomic<int> resets_{0};
};

TEST_F(ScrollListTest, FirstPageCarriesSortFieldsAndPagesFollowOnRequest) {
  Store({MakeItem("a", 10, "Alpha"), MakeItem("b", 11, "Beta"), MakeItem("c", 12, "Gamma")});
  Created created = Create(ChildrenByTitle(2));
  ASSERT_EQ(created.status, SUCCESS);
  ScrollList* list = created.list.get();
  // Strict: the page limit is the query's, the fields are the sort fields and 21, 70, 35.
  EXPECT_EQ(facade_->last_options.max_results(), 2);
  EXPECT_FALSE(facade_->last_options.opaque_flag_4());
  ASSERT_GE(facade_->last_request.fields_size(), 3);
  EXPECT_EQ(facade_->last_request.fields(facade_->last_request.fields_size() - 1), 35);
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_TRUE(list->HasMore());
  // The first page is the starting state and not a change, so the delta is still empty.
  EXPECT_EQ(list->TakeDelta()->delta_item_size(), 0);

  // Two LoadMore calls before the page arrives: one page, both answered in order.
  std::vector<std::string> answers;
  std::promise<void> both;
  // Both calls sit in one engine task. The page request is itself posted to the engine and cannot
  // run before this task returns, so the second call is certain to find the first one pending.
  OnEngine([&] {
    list->LoadMore(
        [&](Status s, const std::string&) { answers.push_back("1:" + std::to_string(s)); });
    list->LoadMore([&](Status s, const std::string&) {
      answers.push_back("2:" + std::to_string(s));
      both.set_value();
    });
  });
  both.get_future().wait();
  // The number behind each colon is the status as an integer.
  EXPECT_EQ(answers, (std::vector<std::string>{"1:1", "2:1"}));
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  std::unique_ptr<fenwel::ds::ItemQueryDeltaResponse> delta = list->TakeDelta();
  EXPECT_EQ(delta->status(), fenwel::ds::SUCCESS);
  // One insertion although LoadMore was called twice: the second call joined the running request
  // instead of asking for another page.
  ASSERT_EQ(delta->delta_item_size(), 1);
  EXPECT_EQ(delta->delta_item(0).type(), DeltaItem::INSERTED);
  EXPECT_EQ(delta->delta_item(0).position(), 2);
  // Taking the delta empties it, so a change is handed out once.
  EXPECT_EQ(list->TakeDelta()->delta_item_size(), 0);
  EXPECT_FALSE(list->HasMore());

  // Nothing more: the caller hears GENERIC_ERROR instead of waiting for ever, and so does
  // the change callback.
  testing::ScopedLogCapture log(ERROR);
  std::pair<Status, std::string> refused;
  // The refusal arrives before LoadMore returns, which is why the result is compared without a
  // wait.
  list->LoadMore([&](Status s, const std::string& m) { refused = {s, m}; });
  EXPECT_EQ(refused,
            std::make_pair(GENERIC_ERROR,
                           std::string("LoadMore called when livelist has no more items.")));
  std::lock_guard<std::mutex> lock(mutex_);
  // Exactly one entry also shows that the successful page load above was not reported through the
  // change callback.
  ASSERT_EQ(changes_.size(), 1u);
  EXPECT_EQ(changes_[0].first, GENERIC_ERROR);
}

// Covers both ways of reading: TryGetItem answers at once with what is there and starts a fetch,
// while GetItem answers through a callback when the full item has arrived.
TEST_F(ScrollListTest, ItemsAreFetchedByIdAroundTheReadPositions) {
  std::vector<Item> items;
  for (int i = 0; i < 6; ++i)
    items.push_back(MakeItem("i" + std::to_string(i), 20 + i, "T" + std::to_string(i)));
  Store(items);
  Created created = Create(ChildrenByTitle());
  ASSERT_EQ(created.status, SUCCESS);
  ScrollList* list = created.list.get();
  // The query has no limit, so all six positions are known at once although the fetch size is 2.
  ASSERT_EQ(list->size(), 6u);

  Status status = UNKNOWN_STATUS;
  // Valid positions run from 0 to 5, so 6 is the first one out of range.
  Item partial = list->TryGetItem(6, &status);
  EXPECT_EQ(status, INVALID_ARGUMENT);
  partial = list->TryGetItem(3, &status);
  // A valid position whose item is not yet complete; asking for it is what starts the read-ahead
  // checked below.
  EXPECT_EQ(status, UNAVAILABLE_RESOURCE);
  Settle();
  // Window 1: the read-ahead fetched the position and its two neighbours.
  for (size_t i : {2, 3, 4}) {
    // There is no wait inside the loop, so each position must already be complete when it is asked
    // for.
    Item item = list->TryGetItem(i, &status);
    EXPECT_EQ(status, SUCCESS) << i;
    EXPECT_EQ(item.description(), "full i" + std::to_string(i));
  }
  std::promise<std::pair<Item, Status>> got;
  // Position 0 lies outside the range 2 to 4 read so far, so its description is evidence that
  // GetItem waited for the full item.
  list->GetItem(0, [&](const Item& item, Status s) { got.set_value({item, s}); });
  auto [item, got_status] = got.get_future().get();
  EXPECT_EQ(got_status, SUCCESS);
  EXPECT_EQ(item.description(), "full i0");
  std::promise<Status> beyond;
  list->GetItem(6, [&](const Item& item, Status s) {
    // Out of range the callback still runs, with an empty item beside the error.
    EXPECT_FALSE(item.has_id());
    beyond.set_value(s);
  });
  EXPECT_EQ(beyond.get_future().get(), INVALID_ARGUMENT);
}

// An empty result is a success with a usable list and no groups, unlike a failed creation, which
// gives no list.
TEST_F(ScrollListTest, EmptyFirstPageGivesALiveEmptyListAndLaxQueriesOneGroup) {
  Created created = Create(ChildrenByTitle());
  ASSERT_EQ(created.status, SUCCESS);
  EXPECT_EQ(created.list->size(), 0u);
  EXPECT_TRUE(created.list->GetGroups().empty());

  Store({MakeItem("a", 10, "b"), MakeItem("b", 11, "a")});
  testing::ScopedLogCapture log(INFO);
  ItemQueryRequest unsorted;
  unsorted.add_parent()->set_id("f");
  // Lax mode is not requested here. The list chooses it because the query has no sort order by
  // which new items could be placed, and it says so in the log.
  created = Create(unsorted, false);
  ASSERT_EQ(created.status, SUCCESS);
  EXPECT_TRUE(log.sink().Contains("ScrollList will operate in lax mode"));
  auto groups = created.list->GetGroups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].count, 2);
  EXPECT_EQ(groups[0].label, kLabelNone);
}

TEST_F(ScrollListTest, ListDiffTurnsTheOldOrderIntoTheNew) {
  auto items = [](const std::string& ids) {
    std::vector<Item> out;
    for (char c : ids) out.push_back(MakeItem(std::string(1, c), c, std::string(1, c)));
    return out;
  };
  // The pointers refer into the given vector, which must stay alive and unchanged while they are
  // in use.
  auto pointers = [](const std::vector<Item>& list) {
    std::vector<const Item*> out;
    for (const Item& item : list) out.push_back(&item);
    return out;
  };
  // Applies deltas the way a client does and checks it reaches the new order.
  auto apply = [](std::vector<std::string> ids, const std::vector<DeltaItem>& deltas) {
    // Deltas build on each other: each position refers to the list as the earlier deltas have left
    // it, so they must be applied in order.
    for (const DeltaItem& d : deltas) {
      switch (d.type()) {
        case DeltaItem::INSERTED:
          ids.insert(ids.begin() + d.position(), d.item().id());
          break;
        case DeltaItem::REMOVED:
          ids.erase(ids.begin() + d.position());
          break;
        // old_position counts before the removal and position after it. Turning abcd into dabc is
        // one move from 3 to 0: erasing gives abc, inserting gives dabc.
        case DeltaItem::MOVED:
          ids.erase(ids.begin() + d.old_position());
          ids.insert(ids.begin() + d.position(), d.item().id());
          break;
        default:
          ids[d.position()] = d.item().id();
      }
    }
    return ids;
  };
  // The number of deltas is checked as well as the outcome, since removing and reinserting
  // everything would also reach the right order.
  struct Case {
    std::string before, after;
    size_t deltas;
  };
  // Items that keep their relative order cost nothing. From abcde to aecdb, a, c and d can stay,
  // so e and b make two moves; from xabcy to xcaby only c moves, from 3 to 1.
  for (const Case& c :
       {Case{"abc", "abc", 0}, Case{"", "abc", 3}, Case{"abc", "", 3}, Case{"abc", "abxc", 1},
        Case{"abcd", "acd", 1}, Case{"abcd", "dabc", 1}, Case{"abcde", "aecdb", 2},
        Case{"ab", "abcd", 2}, Case{"xabcy", "xcaby", 1}}) {
    SCOPED_TRACE(c.before + " -> " + c.after);
    std::vector<Item> before = items(c.before), after = items(c.after);
    std::vector<DeltaItem> deltas = ScrollList::ComputeListDiff(pointers(before), pointers(after));
    EXPECT_EQ(deltas.size(), c.deltas);
    std::vector<std::string> start, expected;
    for (char ch : c.before) start.emplace_back(1, ch);
    for (char ch : c.after) expected.emplace_back(1, ch);
    EXPECT_EQ(apply(start, deltas), expected);
  }
  // A pure append lists its inserts at the new indices in order.
  std::vector<Item> none, three = items("abc");
  auto appended = ScrollList::ComputeListDiff(pointers(none), pointers(three));
  // The insertions come in ascending order, so a client can append them one by one without ever
  // writing past the end of its list.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(appended[i].type(), DeltaItem::INSERTED);
    EXPECT_EQ(appended[i].position(), i);
  }
}

// Runs one list through a chain of changes; each step starts from the state the previous one left,
// so the steps cannot be reordered.
TEST_F(ScrollListTest, LiveChangesInsertMoveUpdateAndDeleteWithTheGroupsKeptInStep) {
  Store({MakeItem("a", 10, "apple"), MakeItem("b", 11, "banana"), MakeItem("c", 12, "cherry")});
  Created created = Create(ChildrenByTitle());
  ASSERT_EQ(created.status, SUCCESS);
  ScrollList* list = created.list.get();
  ASSERT_EQ(list->GetGroups().size(), 3u);  // one per initial

  // Sends all changes as one batch and takes the delta afterwards. Notify has waited for the
  // observers by then, so the delta covers the whole batch and nothing from earlier steps.
  auto notify = [&](std::vector<fenwel::ds::ItemChange> changes) {
    fenwel::ds::ListChangesResponse response;
    for (auto& change : changes) *response.add_item_change() = change;
    facade_->Notify(response);
    return list->TakeDelta();
  };
  // Strict insert at its sorted place; it joins the "b" group.
  auto delta = notify({Change(MakeItem("d", 13, "blueberry"))});
  // The order is now apple, banana, blueberry, cherry, which puts the new item at 2 and pushes the
  // start of the third group from 2 to 3.
  ASSERT_EQ(delta->delta_item_size(), 1);
  EXPECT_EQ(delta->delta_item(0).type(), DeltaItem::INSERTED);
  EXPECT_EQ(delta->delta_item(0).position(), 2);
  auto groups = list->GetGroups();
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[1].count, 2);
  EXPECT_EQ(groups[2].start, 3);

  // A new title that keeps its place is an update; one that changes it is one move.
  delta = notify({Change(MakeItem("b", 11, "bananas"))});
  // "bananas" still sorts before "blueberry", so the entry stays at 1.
  ASSERT_EQ(delta->delta_item_size(), 1);
  EXPECT_EQ(delta->delta_item(0).type(), DeltaItem::CHANGED);
  EXPECT_EQ(delta->delta_item(0).position(), 1);
  delta = notify({Change(MakeItem("a", 10, "damson"))});
  // Once the entry at 0 is taken out three entries remain, so the new position 3 is the end of the
  // list.
  ASSERT_EQ(delta->delta_item_size(), 1);
  EXPECT_EQ(delta->delta_item(0).type(), DeltaItem::MOVED);
  EXPECT_EQ(delta->delta_item(0).old_position(), 0);
  EXPECT_EQ(delta->delta_item(0).position(), 3);
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"bananas", "blueberry", "cherry", "damson"}));

  // Leaving the query deletes; the emptied group goes.
  Item moved_away = MakeItem("c", 12, "cherry", "elsewhere");
  delta = notify({Change(moved_away)});
  ASSERT_EQ(delta->delta_item_size(), 1);
  EXPECT_EQ(delta->delta_item(0).type(), DeltaItem::REMOVED);
  // The removal names the item by id.
  EXPECT_EQ(delta->delta_item(0).id(), "c");
  groups = list->GetGroups();
  std::vector<int32_t> counts;
  for (const auto& group : groups) counts.push_back(group.count);
  // Left are bananas and blueberry under b and damson under d. The group of cherry has vanished,
  // and damson's group now starts at 2.
  EXPECT_EQ(counts, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(groups[1].start, 2);
  EXPECT_EQ(groups[1].first_item.title(), "damson");

  // A batch that alters nothing says nothing; a reset only resets.
  size_t told;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Remembers how many change reports there have been so far, so the end of the test can show
    // that neither of the next two notifications added one.
    told = changes_.size();
  }
  // The item is not in the list and does not match the query either, so nothing is altered.
  notify({Change(MakeItem("zz", 99, "zz", "elsewhere"))});
  fenwel::ds::ListChangesResponse reset;
  // With this kind the list calls the reset callback and does not apply the changes that come
  // along: "elder" would match the query, yet the delta below stays empty.
  reset.set_kind(fenwel::ds::ListChangesResponse::LOCAL_NOTICE);
  *reset.add_item_change() = Change(MakeItem("e", 14, "elder"));
  facade_->Notify(reset);
  EXPECT_EQ(resets_, 1);
  EXPECT_EQ(list->TakeDelta()->delta_item_size(), 0);
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(changes_.size(), told);
}

// Without a sort order the list neither places new items nor drops an item whose parent has
// changed. Only an explicit deletion removes an entry.
TEST_F(ScrollListTest, LaxListsOnlyUpdateAndDeleteWhatTheyHold) {
  Store({MakeItem("a", 10, "apple"), MakeItem("b", 11, "banana")});
  ItemQueryRequest unsorted;
  unsorted.add_parent()->set_id("f");
  Created created = Create(unsorted, true);
  ASSERT_EQ(created.status, SUCCESS);
  ScrollList* list = created.list.get();
  fenwel::ds::ListChangesResponse response;
  *response.add_item_change() = Change(MakeItem("x", 30, "new"));                 // not held
  *response.add_item_change() = Change(MakeItem("a", 10, "apple", "elsewhere"));  // stays
  *response.add_item_change() = Change(MakeItem("b", 11, "banana"), true);        // deleted
  facade_->Notify(response);
  auto delta = list->TakeDelta();
  // The changes are reported in the order of the batch, and the item that was not held leaves no
  // trace.
  ASSERT_EQ(delta->delta_item_size(), 2);
  EXPECT_EQ(delta->delta_item(0).type(), DeltaItem::CHANGED);
  EXPECT_EQ(delta->delta_item(1).type(), DeltaItem::REMOVED);
  EXPECT_EQ(list->size(), 1u);
}

// The query names its parent by a local id. The first change shows that this folder is now called
// cloud5, and the second, in the same batch, is a child of cloud5. The child can only match if the
// query's parent was rewritten between the two.
TEST_F(ScrollListTest, LocalIdRewrittenInTheQueryMatchesLaterChanges) {
  ItemQueryRequest query = ChildrenByTitle();
  query.mutable_parent(0)->set_id("local-5");
  Created created = Create(query);
  ASSERT_EQ(created.status, SUCCESS);
  ScrollList* list = created.list.get();
  fenwel::ds::ListChangesResponse response;
  fenwel::ds::ItemChange folder;
  folder.set_item_id("local-5");
  folder.set_stable_id(5);
  *folder.mutable_item() = MakeItem("cloud5", 5, "Folder", "");
  *response.add_item_change() = folder;
  *response.add_item_change() = Change(MakeItem("x", 30, "inside", "cloud5"));
  facade_->Notify(response);
  auto delta = list->TakeDelta();
  // Only the child is inserted; the folder itself has no parent and is not part of the result.
  ASSERT_EQ(delta->delta_item_size(), 1);
  EXPECT_EQ(delta->delta_item(0).type(), DeltaItem::INSERTED);
  EXPECT_EQ(delta->delta_item(0).item().id(), "x");
}

TEST_F(ScrollListTest, ShutDownFacadeStopsCreationWithoutACallback) {
  facade_->shut_down_ = true;
  bool called = false;
  // Called directly, because the fixture's Create would wait for an answer that is not supposed to
  // come.
  ScrollList::Create(
      facade_, ChildrenByTitle(), 2, 1, false,
      [&](Status, const std::string&, bool, std::shared_ptr<ScrollList>) { called = true; },
      nullptr, nullptr, &clock_);
  // Gives an answer that might have been posted to the engine the chance to run before the flag is
  // checked.
  OnEngine([] {});
  EXPECT_FALSE(called);
}

// A facade whose pages come from a script, for the paths the store does not take by itself.
class ScriptedPage : public QueryPage, public std::enable_shared_from_this<ScriptedPage> {
 public:
  // Loads the first scripted response at once, as a page is expected to hold its response when it
  // is handed out.
  explicit ScriptedPage(std::vector<ItemQueryResponse> script) : script_(std::move(script)) {
    Advance();
  }
  // Answers before it returns. The counter covers only requests for a further page, not the first
  // one that came with the query.
  void GetNextQueryPage(PageCallback done) override {
    ++requests;
    Advance();
    done(shared_from_this());
  }
  const ItemQueryResponse* GetResponse() const override { return response_.get(); }
  std::unique_ptr<ItemQueryResponse> TakeResponse() override { return std::move(response_); }
  void SetPageSize(int32_t) override {}
  void SetFields(const std::vector<fenwel::ds::ItemFieldSelector>&) override {}
  QueryPageSource GetSource() const override { return kSourceLocal; }
  void Cleanup() override {}
  int requests = 0;

 private:
  void Advance() {
    // Past the end of the script each request gets an empty default response, so asking too often
    // shows in the counter and does not read out of range.
    response_ = std::make_unique<ItemQueryResponse>(next_ < script_.size() ? script_[next_]
                                                                           : ItemQueryResponse());
    ++next_;
  }
  std::vector<ItemQueryResponse> script_;
  size_t next_ = 0;
  std::unique_ptr<ItemQueryResponse> response_;
};

// Each call is answered on the caller's thread before it returns, so these tests need no engine,
// no store and no waiting.
class ScriptedBrannic : public UnsupportedBrannic {
 public:
  bool HasShutdown() const override { return false; }
  void GetRootId(std::function<void(const std::string&)> done) override {
    ++root_requests;
    done(root_id);
  }
  void QueryByIds(const fenwel::ds::FindByIdsRequest&,
                  std::function<void(std::unique_ptr<ItemQueryResponse>)> done) override {
    // An empty answer means that a fetch by id never completes an item here; whatever is complete
    // came with a page.
    done(std::make_unique<ItemQueryResponse>());
  }
  void QueryPaged(const ItemQueryRequest&, const fenwel::ds::QueryOptions&,
                  QueryPage::PageCallback done) override {
    // Each query starts the script from the beginning on a new page, and page lets the test look
    // at the latest one.
    page = std::make_shared<ScriptedPage>(script);
    done(page);
  }
  int64_t RegisterChangeNotifyObserver(ChangeObserver) override { return 0; }
  void UnregisterChangeNotifyObserver(int64_t) override {}

  std::vector<ItemQueryResponse> script;
  std::shared_ptr<ScriptedPage> page;
  std::string root_id;
  int root_requests = 0;
};

// The cast relies on Status and ResultStatus using the same numbers. The last look_ahead items are
// extra ones beyond the page: three items with a look-ahead of 1 are a page of two.
ItemQueryResponse Page(Status status, std::vector<Item> items, bool has_more, int look_ahead = 0) {
  ItemQueryResponse response;
  response.set_status(static_cast<fenwel::ds::ResultStatus>(status));
  for (const Item& item : items) *response.add_item() = item;
  response.set_has_more(has_more);
  response.set_unfenced_count(look_ahead);
  return response;
}

// Returning the struct right after the call works only because the scripted facade answers at
// once; otherwise it would still hold its starting values.
Created CreateScripted(const std::shared_ptr<ScriptedBrannic>& facade,
                       const ItemQueryRequest& query) {
  Created created;
  ScrollList::Create(
      facade, query, 2, 1, false,
      [&](Status status, const std::string& message, bool, std::shared_ptr<ScrollList> list) {
        created = {status, message, list};
      },
      nullptr, nullptr);
  return created;
}

TEST(ScrollListScriptedTest, LookAheadItemsStandInWhileAPageFailsAndAreReplacedByTheNext) {
  auto facade = std::make_shared<ScriptedBrannic>();
  Item a = MakeItem("a", 10, "a"), b = MakeItem("b", 11, "b"), c = MakeItem("c", 12, "c"),
       d = MakeItem("d", 13, "d");
  // Three pages in turn: a and b with c as look-ahead, then a failure that offers nothing, then d
  // and c. The last page puts d before c on purpose, so the provisional c has to move back one
  // place.
  facade->script = {Page(SUCCESS, {a, b, c}, true, 1), Page(UNAVAILABLE_WHILE_OFFLINE, {}, true),
                    Page(SUCCESS, {d, c}, false)};
  Created created = CreateScripted(facade, ChildrenByTitle());
  ASSERT_EQ(created.status, SUCCESS);
  ScrollList* list = created.list.get();
  EXPECT_EQ(list->size(), 2u);  // c held back

  std::pair<Status, std::string> answer;
  list->LoadMore([&](Status s, const std::string& m) { answer = {s, m}; });
  // The page failed, but showing c still brings the list forward, hence partial results and not an
  // error.
  EXPECT_EQ(answer.first, PARTIAL_RESULTS);
  EXPECT_EQ(list->size(), 3u);
  Status status = UNKNOWN_STATUS;
  list->TryGetItem(2, &status);
  EXPECT_EQ(status, UNAVAILABLE_RESOURCE);  // provisional
  auto delta = list->TakeDelta();
  EXPECT_EQ(delta->status(), fenwel::ds::PARTIAL_RESULTS);
  ASSERT_EQ(delta->delta_item_size(), 1);
  EXPECT_EQ(delta->delta_item(0).position(), 2);

  // The next page replaces the provisional entry; the client hears only the difference.
  list->LoadMore([&](Status s, const std::string& m) { answer = {s, m}; });
  EXPECT_EQ(answer.first, SUCCESS);
  delta = list->TakeDelta();
  // The client already knows a, b and c. Replacing the provisional c by d and c is therefore a
  // single insertion of d at 2, and c slides to 3 without a delta of its own.
  ASSERT_EQ(delta->delta_item_size(), 1);
  EXPECT_EQ(delta->delta_item(0).type(), DeltaItem::INSERTED);
  EXPECT_EQ(delta->delta_item(0).item().id(), "d");
  EXPECT_EQ(delta->delta_item(0).position(), 2);
  // Position 3 is c again, now as a regular entry of the last page, so it can be read.
  list->TryGetItem(3, &status);
  EXPECT_EQ(status, SUCCESS);
  EXPECT_FALSE(list->HasMore());
}

TEST(ScrollListScriptedTest, RootFolderIdIsInferredFromTheFirstPageOrAskedFor) {
  ItemQueryRequest query = ChildrenByTitle();
  query.mutable_parent(0)->set_id("root");
  Item x = MakeItem("x", 10, "x", "R"), y = MakeItem("y", 11, "y", "R");
  auto facade = std::make_shared<ScriptedBrannic>();
  facade->script = {Page(SUCCESS, {x, y}, false)};
  Created created = CreateScripted(facade, query);
  EXPECT_EQ(created.status, SUCCESS);
  // Both items have R as their only parent, which is enough to tell what "root" stands for without
  // asking the facade.
  EXPECT_EQ(facade->root_requests, 0);

  // Two parents each: nothing to infer, and the facade knows no root id.
  y.add_parent("S");
  x.add_parent("S");
  facade->script = {Page(SUCCESS, {x, y}, false)};
  testing::ScopedLogCapture log(ERROR);
  created = CreateScripted(facade, query);
  // The items now share two parents, so the list has to ask. The empty answer makes the creation
  // fail with a message and without a list.
  EXPECT_EQ(facade->root_requests, 1);
  EXPECT_EQ(created.status, UNAVAILABLE_RESOURCE);
  EXPECT_EQ(created.message, "Could not get root ID.");
  EXPECT_FALSE(created.list);
  EXPECT_TRUE(log.sink().Contains("Could not get root ID."));
}

TEST(ScrollListScriptedTest, FailingLocalFirstPageIsRetriedOnceThenReported) {
  auto facade = std::make_shared<ScriptedBrannic>();
  ItemQueryResponse failed = Page(DATABASE_ERROR, {}, false);
  failed.set_error_message("disk");
  // There are more failures in the script than the list should use up, so a second retry would
  // raise the request count above 1.
  facade->script = {failed, failed, failed};
  Created created = CreateScripted(facade, ChildrenByTitle());
  EXPECT_EQ(created.status, DATABASE_ERROR);
  // The page's own message reaches the caller unchanged.
  EXPECT_EQ(created.message, "disk");
  EXPECT_EQ(facade->page->requests, 1);
}

}  // namespace
}  // namespace brannic
