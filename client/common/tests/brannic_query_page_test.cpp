// The facade's query page over a real SQLite store and a scripted cloud: where each page comes
// from, what it drops, what it stores and what it hands out.
#include "client/common/brannic_query_page.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/query_page_delegate.h"
#include "client/common/tests/scripted_cloud_source.h"
#include "client/common/tests/sqlite_store_fixture.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic::testing {
namespace {

using fenwel::ds::ItemQueryRequest;
using fenwel::ds::ItemQueryResponse;
using fenwel::ds::QueryOptions;

// Stores nothing; answers with the items it was given, at once or when the test says so.
class RecordingPageDelegate : public QueryPageDelegate {
 public:
  struct Call {
    std::optional<ItemQueryRequest> query;
    bool exhausted;
    int32_t id_count;
    size_t item_count;
  };
  void StoreQueryResults(std::unique_ptr<ItemQueryRequest> query, bool exhausted, int32_t id_count,
                         OwnedItemList items, StoredItemsCallback done) override {
    calls.push_back({query ? std::optional<ItemQueryRequest>(*query) : std::nullopt, exhausted,
                     id_count, items.size()});
    held_items = std::move(items);
    held_done = std::move(done);
    if (!hold) Release();
  }
  void Release() {
    auto done = std::move(held_done);
    held_done = nullptr;
    done(status, std::move(held_items));
  }

  bool hold = false;
  Status status = SUCCESS;
  std::vector<Call> calls;
  OwnedItemList held_items;
  StoredItemsCallback held_done;
};

std::vector<std::string> Ids(const ItemQueryResponse& response) {
  std::vector<std::string> ids;
  for (const fenwel::ds::Item& item : response.item()) ids.push_back(item.id());
  return ids;
}

QueryOptions CloudOnly() {
  QueryOptions options;
  options.set_opaque_flag_4(true);
  return options;
}

class BrannicQueryPageTest : public StoreFixture {
 protected:
  void SetUp() override { Open(); }

  std::shared_ptr<BrannicQueryPage> MakePage(const ItemQueryRequest& request,
                                             const QueryOptions& options = QueryOptions()) {
    return BrannicQueryPage::Create(request, options, fenwel_api::FenwelOptions(), delegate_,
                                    store_, cloud_);
  }
  // The page the callback got, or null when it was not called.
  std::shared_ptr<QueryPage> Read(const std::shared_ptr<QueryPage>& page) {
    std::shared_ptr<QueryPage> answered;
    int calls = 0;
    page->GetNextQueryPage([&](std::shared_ptr<QueryPage> result) {
      answered = std::move(result);
      ++calls;
    });
    EXPECT_LE(calls, 1);
    return answered;
  }
  // Items titled t00, t01, ... under one parent folder, so a title sort orders them by number.
  ItemQueryRequest StoreChildren(int count) {
    fenwel::ds::Item folder = MakeItem("folder", 50);
    folder.set_mime_type(kFolderMimeType);
    // A subscribed folder: what the store holds of it is decided by the stored queries.
    folder.set_subscribed(true);
    folder.set_primary_sync_parent_id("root-folder");
    EXPECT_EQ(Persist(folder), SUCCESS);
    for (int i = 0; i < count; ++i) {
      char id[16];
      snprintf(id, sizeof id, "t%02d", i);
      fenwel::ds::Item item = MakeItem(id, 100 + i);
      item.add_parent("folder");
      item.add_parent_stable_id(50);
      EXPECT_EQ(Persist(item), SUCCESS);
    }
    ItemQueryRequest request;
    request.add_parent()->set_id("folder");
    request.mutable_sort_spec()->set_sort_type(fenwel::ds::SortSpec::TITLE);
    request.mutable_sort_spec()->set_direction(fenwel::ds::SortSpec::ASCENDING);
    return request;
  }
  // Marks the query as held locally: complete, or only its first `size` results.
  void StoreQuery(const ItemQueryRequest& request, bool complete, int size) {
    Status status = UNKNOWN_STATUS;
    store_->StoreQuery(request, complete, size, [&](Status result) { status = result; });
    ASSERT_EQ(status, SUCCESS);
  }
  std::string StoredRootId() {
    std::string root_id;
    store_->GetRootIdSync(&root_id);
    return root_id;
  }

  ScopedLogCapture log_{FINE};
  std::shared_ptr<ScriptedCloudSource> cloud_ = std::make_shared<ScriptedCloudSource>();
  std::shared_ptr<RecordingPageDelegate> delegate_ = std::make_shared<RecordingPageDelegate>();
};

TEST_F(BrannicQueryPageTest, SecondCallWhileServingIsIgnoredAndTheFirstCompletes) {
  cloud_->ScriptQuery(MakeResponse(SUCCESS, {"c1"}, false));
  delegate_->hold = true;
  auto page = MakePage(ItemQueryRequest(), CloudOnly());

  int first = 0, second = 0;
  page->GetNextQueryPage([&](std::shared_ptr<QueryPage>) { ++first; });
  page->GetNextQueryPage([&](std::shared_ptr<QueryPage>) { ++second; });
  EXPECT_TRUE(log_.sink().Contains("Ignoring GetNextQueryPage called out-of-order."));
  EXPECT_EQ(first, 0);

  delegate_->Release();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(Ids(*page->GetResponse()), std::vector<std::string>{"c1"});
  EXPECT_EQ(cloud_->queries.size(), 1u);
}

TEST_F(BrannicQueryPageTest, FencedLocalIdsAreDroppedFromTheCloudPage) {
  ItemQueryRequest request = StoreChildren(10);
  StoreQuery(request, false, 7);
  QueryOptions options;
  options.set_opaque_flag_2(false);
  auto page = MakePage(request, options);

  ASSERT_TRUE(Read(page));
  const ItemQueryResponse& local = *page->GetResponse();
  ASSERT_EQ(local.status(), fenwel::ds::PARTIAL_RESULTS);
  ASSERT_EQ(local.item_size(), 10);
  ASSERT_EQ(local.unfenced_count(), 3);
  EXPECT_EQ(page->GetSource(), kSourceLocal);
  EXPECT_TRUE(local.has_more());

  // t00 and t06 were fenced; t08 was in the unfenced tail, so the cloud's copy counts.
  cloud_->ScriptQuery(MakeResponse(SUCCESS, {"t00", "t06", "t08", "c1"}, false));
  ASSERT_TRUE(Read(page));
  EXPECT_EQ(page->GetSource(), kSourceCloud);
  EXPECT_EQ(Ids(*page->GetResponse()), (std::vector<std::string>{"t08", "c1"}));
  EXPECT_FALSE(page->GetResponse()->has_more());
  ASSERT_EQ(delegate_->calls.size(), 1u);
  EXPECT_EQ(delegate_->calls[0].item_count, 2u);
}

TEST_F(BrannicQueryPageTest, CompleteLocalAnswerEndsWithoutAskingTheCloud) {
  ItemQueryRequest request = StoreChildren(3);
  StoreQuery(request, true, 0);
  auto page = MakePage(request);

  ASSERT_TRUE(Read(page));
  EXPECT_EQ(page->GetResponse()->status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(page->GetResponse()->item_size(), 3);
  EXPECT_FALSE(page->GetResponse()->has_more());

  for (int call = 0; call < 2; ++call) {
    ASSERT_TRUE(Read(page));
    EXPECT_EQ(page->GetResponse()->status(), BrannicQueryPage::kNoAnswerStatus);
    EXPECT_EQ(page->GetResponse()->error_message(), "Query page is exhausted.");
    EXPECT_FALSE(page->GetResponse()->has_more());
    EXPECT_EQ(page->GetResponse()->item_size(), 0);
  }
  EXPECT_TRUE(cloud_->queries.empty());
}

TEST_F(BrannicQueryPageTest, EmptyCloudPageWithMoreToComeIsSkipped) {
  std::vector<std::unique_ptr<ItemQueryResponse>> pages;
  pages.push_back(MakeResponse(SUCCESS, {}, true));
  pages.push_back(MakeResponse(SUCCESS, {}, true));
  pages.push_back(MakeResponse(SUCCESS, {"c1", "c2"}, false));
  cloud_->ScriptQuery(std::move(pages));
  auto page = MakePage(ItemQueryRequest(), CloudOnly());

  ASSERT_TRUE(Read(page));
  EXPECT_EQ(Ids(*page->GetResponse()), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(cloud_->last_page->reads, 3);
  EXPECT_EQ(cloud_->queries.size(), 1u);
}

TEST_F(BrannicQueryPageTest, CloudThatOnlyOffersMoreEndsWithAnError) {
  cloud_->ScriptEndlessQuery([](int) { return MakeResponse(SUCCESS, {}, true); });
  auto page = MakePage(ItemQueryRequest(), CloudOnly());

  ASSERT_TRUE(Read(page));
  EXPECT_EQ(page->GetResponse()->status(), fenwel::ds::GENERIC_ERROR);
  EXPECT_EQ(page->GetResponse()->error_message(), "The cloud gave only empty pages.");
  EXPECT_FALSE(page->GetResponse()->has_more());
  EXPECT_EQ(cloud_->last_page->reads, BrannicQueryPage::kMaxSkippedPages + 1);
}

TEST_F(BrannicQueryPageTest, RootAnswerStoresTheRootIdBeforeTheCallerSeesIt) {
  ItemQueryRequest request;
  request.set_id("root");
  cloud_->ScriptQuery(MakeResponse(SUCCESS, {"cloud-root"}, false));
  auto page = MakePage(request, CloudOnly());

  std::string root_when_answered;
  page->GetNextQueryPage([&](std::shared_ptr<QueryPage>) { root_when_answered = StoredRootId(); });
  EXPECT_EQ(root_when_answered, "cloud-root");
  ASSERT_EQ(delegate_->calls.size(), 1u);
  EXPECT_FALSE(delegate_->calls[0].query.has_value());
}

TEST_F(BrannicQueryPageTest, RootAnswerWithSeveralItemsStoresNothing) {
  ItemQueryRequest request;
  request.set_id("root");
  cloud_->ScriptQuery(MakeResponse(SUCCESS, {"a", "b"}, false));
  auto page = MakePage(request, CloudOnly());
  ASSERT_TRUE(Read(page));
  EXPECT_EQ(StoredRootId(), "");
}

TEST_F(BrannicQueryPageTest, ItemsAreTrimmedToTheRequestedFields) {
  auto response = MakeResponse(SUCCESS, {"c1"}, false);
  response->mutable_item(0)->add_parent("folder");
  response->mutable_item(0)->set_starred(true);
  std::vector<std::unique_ptr<ItemQueryResponse>> pages;
  pages.push_back(std::move(response));
  cloud_->ScriptQuery(std::move(pages));
  ItemQueryRequest request;
  request.add_fields(fenwel::ds::PARENTS);
  request.add_fields(fenwel::ds::MIME_TYPE);
  auto page = MakePage(request, CloudOnly());

  ASSERT_TRUE(Read(page));
  ASSERT_EQ(page->GetResponse()->item_size(), 1);
  const fenwel::ds::Item& item = page->GetResponse()->item(0);
  EXPECT_EQ(item.id(), "c1");
  EXPECT_EQ(item.parent_size(), 1);
  EXPECT_EQ(item.mime_type(), "text/plain");
  EXPECT_FALSE(item.has_title());
  EXPECT_FALSE(item.has_starred());
  // Links are filled by default, but none was asked for.
  EXPECT_FALSE(item.has_open_url());
}

TEST_F(BrannicQueryPageTest, UnsupportedQueryEndsThePage) {
  ItemQueryRequest request;
  request.add_source_app_id("app");
  auto page = MakePage(request);

  ASSERT_TRUE(Read(page));
  EXPECT_EQ(page->GetResponse()->status(), fenwel::ds::UNSUPPORTED);
  EXPECT_EQ(page->GetResponse()->error_message(), "The query is unsupported.");
  EXPECT_FALSE(page->GetResponse()->has_more());
  EXPECT_TRUE(log_.sink().Contains("Error: The query is unsupported."));
  ASSERT_TRUE(Read(page));
  EXPECT_EQ(page->GetResponse()->status(), fenwel::ds::UNSUPPORTED);
  EXPECT_TRUE(cloud_->queries.empty());
}

TEST_F(BrannicQueryPageTest, FailedFullTextCloudQueryFallsBackToLocalTitles) {
  StoreChildren(2);
  cloud_->ScriptQuery(MakeResponse(UNAVAILABLE_WHILE_OFFLINE, {}, false));
  ItemQueryRequest request;
  request.add_full_text()->set_text("t01");
  auto page = MakePage(request, CloudOnly());

  std::shared_ptr<QueryPage> answered = Read(page);
  ASSERT_TRUE(answered);
  EXPECT_NE(answered, page);
  EXPECT_EQ(answered->GetSource(), kSourceLocal);
  EXPECT_TRUE(answered->GetResponse()->opaque_flag_6());
  EXPECT_EQ(Ids(*answered->GetResponse()), std::vector<std::string>{"t01"});
  EXPECT_EQ(cloud_->queries.size(), 1u);
}

TEST_F(BrannicQueryPageTest, FailedCloudQueryWithoutFullTextIsHandedOut) {
  auto failed = MakeResponse(AUTH_ERROR, {}, true);
  failed->set_error_message("denied");
  std::vector<std::unique_ptr<ItemQueryResponse>> pages;
  pages.push_back(std::move(failed));
  cloud_->ScriptQuery(std::move(pages));
  auto page = MakePage(ItemQueryRequest(), CloudOnly());

  ASSERT_EQ(Read(page), page);
  EXPECT_EQ(page->GetResponse()->status(), fenwel::ds::AUTH_ERROR);
  EXPECT_EQ(page->GetResponse()->error_message(), "denied");
  EXPECT_TRUE(delegate_->calls.empty());
}

TEST_F(BrannicQueryPageTest, LocallyMadeParentIsAskedForByItsCloudId) {
  ASSERT_EQ(Persist(MakeItem("cloud-5", 5)), SUCCESS);
  ItemQueryRequest request;
  fenwel::ds::ParentSpec* known = request.add_parent();
  known->set_id("local-5");
  known->set_stable_id(5);
  fenwel::ds::ParentSpec* unknown = request.add_parent();
  unknown->set_id("local-6");
  unknown->set_stable_id(6);
  auto page = MakePage(request, CloudOnly());

  ASSERT_TRUE(Read(page));
  ASSERT_EQ(cloud_->queries.size(), 1u);
  EXPECT_EQ(cloud_->queries[0].parent(0).id(), "cloud-5");
  EXPECT_EQ(cloud_->queries[0].parent(1).id(), "local-6");
}

TEST_F(BrannicQueryPageTest, PageOfAGoneClientNeverAnswers) {
  cloud_->ScriptQuery(MakeResponse(SUCCESS, {"c1"}, false), CachingInfo{false, false});
  auto page = MakePage(ItemQueryRequest(), CloudOnly());
  delegate_.reset();
  EXPECT_FALSE(Read(page));
}

TEST_F(BrannicQueryPageTest, StoringFailureIsLoggedAndThePageStillArrives) {
  cloud_->ScriptQuery(MakeResponse(SUCCESS, {"c1"}, true), CachingInfo{true, true});
  delegate_->status = DATABASE_ERROR;
  auto page = MakePage(ItemQueryRequest(), CloudOnly());

  ASSERT_TRUE(Read(page));
  EXPECT_TRUE(log_.sink().Contains("Error saving query results: DATABASE_ERROR"));
  ASSERT_EQ(delegate_->calls.size(), 1u);
  EXPECT_TRUE(delegate_->calls[0].query.has_value());
  EXPECT_FALSE(delegate_->calls[0].exhausted);
  EXPECT_EQ(delegate_->calls[0].id_count, 1);
  EXPECT_EQ(Ids(*page->GetResponse()), std::vector<std::string>{"c1"});
}

}  // namespace
}  // namespace brannic::testing
