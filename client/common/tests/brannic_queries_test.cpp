// The client core's read side over a real store: how QueryAll combines pages, when it stops,
// what QueryPaged refuses, the by-id fall-back to the cloud, team spaces, the root id, the
// account and the feature-switch refresh.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/tests/brannic_client_fixture.h"

namespace brannic::testing {
namespace {

using fenwel::ds::ItemQueryRequest;
using fenwel::ds::ItemQueryResponse;
using fenwel::ds::QueryOptions;

std::vector<std::string> Names(const std::string& prefix, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

std::unique_ptr<ItemQueryResponse> Page(Status status, const std::vector<std::string>& ids,
                                        bool has_more, const std::string& message = "") {
  auto response = MakeResponse(status, ids, has_more);
  if (!message.empty()) response->set_error_message(message);
  return response;
}

QueryOptions CloudOnly() {
  QueryOptions options;
  options.set_opaque_flag_2(false);
  options.set_opaque_flag_4(true);
  return options;
}

class BrannicQueriesTest : public BrannicClientFixture {
 protected:
  void SetUp() override { Start(); }
};

TEST_F(BrannicQueriesTest, LimitEndsQueryAllAfterThePageThatReachesIt) {
  std::vector<std::unique_ptr<ItemQueryResponse>> pages;
  pages.push_back(Page(SUCCESS, Names("a", 6), true));
  pages.push_back(Page(PARTIAL_RESULTS, Names("b", 6), true, "second page"));
  pages.push_back(Page(SUCCESS, Names("c", 6), false));
  cloud_->ScriptQuery(std::move(pages));
  ItemQueryRequest request;
  request.set_max_results(10);
  QueryOptions options = CloudOnly();

  ItemQueryResponse answer = QueryAll(request, &options);
  EXPECT_EQ(answer.item_size(), 10);
  EXPECT_EQ(answer.item(9).id(), "b3");
  EXPECT_EQ(answer.status(), fenwel::ds::PARTIAL_RESULTS);
  EXPECT_EQ(answer.error_message(), "second page");
  EXPECT_EQ(cloud_->last_page->reads, 2);
  // The cloud is asked for the limit at a time; the limit itself never reaches a page.
  EXPECT_EQ(cloud_->query_page_sizes, std::vector<int32_t>{10});
  EXPECT_FALSE(cloud_->queries[0].has_max_results());
}

TEST_F(BrannicQueriesTest, UnfencedTailOfAPartialLocalPageIsDroppedOnSortedQueries) {
  ItemQueryRequest request = StoreChildren(10);
  StoreQuery(request, false, 7);
  cloud_->ScriptQuery(Page(SUCCESS, {"c1", "c2"}, false));

  ItemQueryResponse answer = QueryAll(request);
  EXPECT_EQ(Ids(answer), (std::vector<std::string>{"t00", "t01", "t02", "t03", "t04", "t05", "t06",
                                                   "c1", "c2"}));
  EXPECT_EQ(answer.status(), fenwel::ds::SUCCESS);
}

TEST_F(BrannicQueriesTest, OfflinePagesEndQueryAllOnlyTwiceInARow) {
  struct Case {
    const char* name;
    std::vector<Status> statuses;  // the first three pages; each offers more but the last
    std::vector<std::string> expected;
    Status expected_status;
    int reads;
  };
  const std::vector<Case> cases = {
      {"two in a row",
       {TEMPORARILY_UNAVAILABLE, TEMPORARILY_UNAVAILABLE, SUCCESS},
       {"p0", "p1"},
       TEMPORARILY_UNAVAILABLE,
       2},
      {"offline then unavailable",
       {UNAVAILABLE_WHILE_OFFLINE, TEMPORARILY_UNAVAILABLE, SUCCESS},
       {"p0", "p1"},
       TEMPORARILY_UNAVAILABLE,
       2},
      {"one alone", {TEMPORARILY_UNAVAILABLE, SUCCESS, SUCCESS}, {"p0", "p1", "p2"}, SUCCESS, 3},
      {"apart",
       {TEMPORARILY_UNAVAILABLE, SUCCESS, TEMPORARILY_UNAVAILABLE},
       {"p0", "p1", "p2"},
       TEMPORARILY_UNAVAILABLE,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<ItemQueryResponse>> pages;
    for (size_t i = 0; i < c.statuses.size(); ++i) {
      pages.push_back(Page(c.statuses[i], {"p" + std::to_string(i)}, i + 1 < c.statuses.size()));
    }
    cloud_->ScriptQuery(std::move(pages));
    QueryOptions options = CloudOnly();
    ItemQueryResponse answer = QueryAll(ItemQueryRequest(), &options);
    EXPECT_EQ(Ids(answer), c.expected);
    EXPECT_EQ(answer.status(), c.expected_status);
    EXPECT_EQ(cloud_->last_page->reads, c.reads);
  }
}

TEST_F(BrannicQueriesTest, SourceThatNeverEndsStopsAtThePageBound) {
  // A new item on every page and always more to come; answers arrive later, as from a network.
  cloud_->poster = [this](Closure closure) { platform_->Execute(0, std::move(closure)); };
  cloud_->ScriptEndlessQuery(
      [](int read) { return Page(SUCCESS, {"p" + std::to_string(read)}, true); });
  QueryOptions options = CloudOnly();

  ItemQueryResponse answer = QueryAll(ItemQueryRequest(), &options);
  EXPECT_EQ(answer.status(), fenwel::ds::GENERIC_ERROR);
  EXPECT_FALSE(answer.error_message().empty());
  // Every page up to the bound is served, the one past it is not.
  ASSERT_EQ(answer.item_size(), 100000);
  EXPECT_EQ(answer.item(99999).id(), "p99999");
  EXPECT_EQ(cloud_->last_page->reads, 100001);
  int warnings = 0;
  for (const CapturedLine& line : log_.sink().lines()) {
    if (line.text.find("Potential infinite loop handling query pages for Brannic::QueryAll.") !=
        std::string::npos) {
      ++warnings;
    }
  }
  EXPECT_EQ(warnings, 1);
}

TEST_F(BrannicQueriesTest, BadQueriesAndOptionsAnswerAStatusAndMessage) {
  struct Case {
    const char* name;
    ItemQueryRequest request;
    int32_t page_size;
    Status status;
    const char* message;
  };
  ItemQueryRequest unsupported;
  unsupported.add_source_app_id("app");
  ItemQueryRequest text;
  text.add_mime_type()->set_mime_type("text/plain");
  std::vector<Case> cases = {
      {"unsupported", unsupported, 50, UNSUPPORTED, "The query is unsupported."},
      {"page size 0", text, 0, INVALID_ARGUMENT, "The page size must be positive."},
      {"negative page size", text, -3, INVALID_ARGUMENT, "The page size must be positive."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueryOptions options;
    options.set_max_results(c.page_size);
    std::shared_ptr<QueryPage> answered;
    client_->QueryPaged(c.request, options,
                        [&](std::shared_ptr<QueryPage> page) { answered = std::move(page); });
    platform_->RunUntilIdle();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->GetResponse()->status(), static_cast<fenwel::ds::ResultStatus>(c.status));
    EXPECT_EQ(answered->GetResponse()->error_message(), c.message);
    EXPECT_FALSE(answered->GetResponse()->has_more());
  }
  ItemQueryRequest negative;
  negative.set_max_results(-1);
  ItemQueryResponse answer = QueryAll(negative);
  EXPECT_EQ(answer.status(), fenwel::ds::INVALID_ARGUMENT);
  EXPECT_EQ(answer.error_message(), "The result limit must be positive.");
  EXPECT_TRUE(cloud_->queries.empty());
}

TEST_F(BrannicQueriesTest, HugeLimitReadsEverythingInOnePage) {
  ItemQueryRequest request = StoreChildren(4);
  StoreQuery(request, true, 0);
  request.set_max_results(2147483647);
  ItemQueryResponse answer = QueryAll(request);
  EXPECT_EQ(answer.status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(answer.item_size(), 4);
  EXPECT_TRUE(cloud_->queries.empty());
}

class BrannicCombinedQueryTest : public BrannicClientFixture {};

TEST_F(BrannicCombinedQueryTest, BaseQueryThatExcludesTheRequestGivesAnEmptyAnswer) {
  options_.mutable_default_query()->add_mime_type()->set_mime_type("application/pdf");
  Start();
  ItemQueryRequest request;
  request.add_mime_type()->set_mime_type("text/plain");

  std::shared_ptr<QueryPage> answered;
  client_->QueryPaged(request, QueryOptions(),
                      [&](std::shared_ptr<QueryPage> page) { answered = std::move(page); });
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->GetResponse()->status(), fenwel::ds::INVALID_ARGUMENT);
  EXPECT_EQ(answered->GetResponse()->error_message(), "Combined queries give empty results.");
  EXPECT_FALSE(answered->GetResponse()->has_more());
  EXPECT_TRUE(cloud_->queries.empty());

  // A request for one id is not narrowed by the base query.
  request.set_id("some-id");
  cloud_->ScriptQuery(Page(SUCCESS, {"some-id"}, false));
  QueryOptions options = CloudOnly();
  ItemQueryResponse answer = QueryAll(request, &options);
  EXPECT_EQ(Ids(answer), std::vector<std::string>{"some-id"});
}

TEST_F(BrannicQueriesTest, ByIdFallBackSkipsLocallyMadeIdsAndFetchesTheRest) {
  Persist(MakeItem("here", 1));
  std::vector<int64_t> stable_ids;
  store_->MergeStableIds({"local-77", "cloud-9"}, [&](Status status, std::vector<int64_t> ids) {
    ASSERT_EQ(status, SUCCESS);
    stable_ids = ids;
  });
  ASSERT_EQ(stable_ids.size(), 2u);
  fenwel::ds::Item fetched = MakeItem("cloud-9", stable_ids[1]);
  *cloud_->by_ids_response.add_item() = fetched;

  struct Case {
    const char* name;
    std::vector<int64_t> stable_ids;
    std::vector<std::string> expected;
    size_t cloud_requests;
  };
  const std::vector<Case> cases = {
      {"only locally made", {1, stable_ids[0]}, {"here"}, 0},
      {"one on the cloud", {1, stable_ids[0], stable_ids[1]}, {"here", "cloud-9"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_->by_id_requests.clear();
    engine_->migrations.clear();
    fenwel::ds::FindByIdsRequest request;
    for (int64_t id : c.stable_ids) request.add_stable_id(id);
    std::unique_ptr<ItemQueryResponse> answer;
    client_->QueryByIds(request, [&](std::unique_ptr<ItemQueryResponse> response) {
      answer = std::move(response);
    });
    platform_->RunUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status(), fenwel::ds::SUCCESS);
    EXPECT_EQ(Ids(*answer), c.expected);
    EXPECT_TRUE(log_.sink().Contains("Ignoring item local-77 that's missing from localstore"));
    ASSERT_EQ(cloud_->by_id_requests.size(), c.cloud_requests);
    if (c.cloud_requests > 0) {
      EXPECT_EQ(cloud_->by_id_requests[0].id_size(), 1);
      EXPECT_EQ(cloud_->by_id_requests[0].id(0), "cloud-9");
    }
    // What the cloud gave is stored through the engine before it is handed out.
    ASSERT_EQ(engine_->migrations.size(), 1u);
    EXPECT_FALSE(engine_->migrations[0].query.has_value());
    EXPECT_EQ(engine_->migrations[0].ids.size(), c.cloud_requests);
  }
}

TEST_F(BrannicQueriesTest, RootIdComesFromTheCloudOnceAndIsKept) {
  std::string answered = "unset";
  client_->GetRootId([&](const std::string& id) { answered = id; });
  EXPECT_EQ(answered, "");
  std::string stored;
  EXPECT_NE(store_->GetRootIdSync(&stored), SUCCESS);

  cloud_->root_id = "cloud-root";
  client_->GetRootId([&](const std::string& id) { answered = id; });
  EXPECT_EQ(answered, "cloud-root");
  client_->GetRootId([&](const std::string& id) { answered = id; });
  EXPECT_EQ(answered, "cloud-root");
  EXPECT_EQ(cloud_->root_id_reads, 2);
}

TEST_F(BrannicQueriesTest, AccountIsFetchedOnceAndThenAnsweredLocally) {
  cloud_->account_status = SUCCESS;
  cloud_->account.add_user_pref()->set_value("someone");
  for (int call = 0; call < 2; ++call) {
    Status status = UNKNOWN_STATUS;
    std::string name;
    client_->GetAccount([&](Status result, const fenwel::ds::Account& account) {
      status = result;
      name = account.user_pref_size() > 0 ? account.user_pref(0).value() : "";
    });
    platform_->RunUntilIdle();
    EXPECT_EQ(status, SUCCESS);
    EXPECT_EQ(name, "someone");
    cloud_->account_status = UNAVAILABLE_WHILE_OFFLINE;
  }
}

TEST_F(BrannicQueriesTest, StableIdAnswerIsPostedNeverInline) {
  Persist(MakeItem("known", 42));
  struct Case {
    const char* id;
    Status status;
    int64_t stable_id;
  };
  for (const Case& c : {Case{"known", SUCCESS, 42}, Case{"unknown", UNAVAILABLE_RESOURCE, 0}}) {
    SCOPED_TRACE(c.id);
    int calls = 0;
    Status status = UNKNOWN_STATUS;
    int64_t stable_id = -5;
    client_->GetStableId(c.id, [&](Status result, int64_t id) {
      status = result;
      stable_id = id;
      ++calls;
    });
    EXPECT_EQ(calls, 0);
    platform_->RunUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(status, c.status);
    if (c.status == SUCCESS) {
      EXPECT_EQ(stable_id, c.stable_id);
    }
  }
}

TEST_F(BrannicQueriesTest, FeatureSwitchRefreshStartsOnceAndStopsWithTheClient) {
  struct Answer {
    Status status = UNKNOWN_STATUS;
    int calls = 0;
  };
  auto ask = [&]() {
    auto answer = std::make_shared<Answer>();
    client_->GetFeatureSwitches([answer](Status status, const fenwel::ds::UserPrefList&) {
      answer->status = status;
      ++answer->calls;
    });
    platform_->RunUntilIdle();
    return *answer;
  };
  // Offline: the first answer is the local store's, and the refresh still starts.
  Answer first = ask();
  EXPECT_EQ(first.calls, 1);
  EXPECT_NE(first.status, SUCCESS);
  EXPECT_EQ(cloud_->feature_switch_reads, 2);  // the call and the refresh right away

  cloud_->feature_switch_status = SUCCESS;
  cloud_->feature_switches.add_user_pref()->set_value("switch");
  Answer second = ask();
  EXPECT_EQ(second.status, SUCCESS);
  EXPECT_EQ(cloud_->feature_switch_reads, 3);
  // Synced: the next call reads locally.
  Answer third = ask();
  EXPECT_EQ(third.status, SUCCESS);
  EXPECT_EQ(cloud_->feature_switch_reads, 3);

  platform_->AdvanceBy(14400000 - 1);
  EXPECT_EQ(cloud_->feature_switch_reads, 3);
  platform_->AdvanceBy(1);
  EXPECT_EQ(cloud_->feature_switch_reads, 4);
  platform_->AdvanceBy(14400000);
  EXPECT_EQ(cloud_->feature_switch_reads, 5);

  client_->Shutdown();
  client_.reset();
  platform_->AdvanceBy(3 * 14400000LL);
  EXPECT_EQ(cloud_->feature_switch_reads, 5);
}

TEST_F(BrannicQueriesTest, TeamSpacesTheStoreLacksComeFromTheCloudThroughTheEngine) {
  auto space = [](const std::string& id, const std::string& title) {
    fenwel::ds::Item item = MakeItem(id, 0);
    item.set_team_fenwel_id(id);
    fenwel::ds::LocalOnlyProperty* local_title = item.add_property();
    local_title->set_name(kLocalTitleKey);
    local_title->set_string_value(title);
    return item;
  };
  *cloud_->team_fenwels_response.add_item() = space("s2", "Beta");
  *cloud_->team_fenwels_response.add_item() = space("s1", "alpha");
  auto list = [&](const std::string& title) {
    fenwel::ds::TeamFenwelQueryRequest request;
    if (!title.empty()) request.set_title(title);
    std::unique_ptr<ItemQueryResponse> answer;
    client_->ListTeamFenwels(request, [&](std::unique_ptr<ItemQueryResponse> response) {
      answer = std::move(response);
    });
    platform_->RunUntilIdle();
    return answer;
  };

  std::unique_ptr<ItemQueryResponse> all = list("");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(Ids(*all), (std::vector<std::string>{"s2", "s1"}));
  EXPECT_EQ(engine_->cloud_merges, 1);

  // A failed merge is logged; what was read still arrives, filtered by its local title.
  engine_->migrate_status = DATABASE_ERROR;
  std::unique_ptr<ItemQueryResponse> one = list("alpha");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(Ids(*one), std::vector<std::string>{"s1"});
  EXPECT_TRUE(log_.sink().Contains("Error saving team fenwels"));

  cloud_->team_fenwels_response.set_status(fenwel::ds::AUTH_ERROR);
  std::unique_ptr<ItemQueryResponse> failed = list("");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status(), fenwel::ds::AUTH_ERROR);
  EXPECT_EQ(engine_->cloud_merges, 2);
}

}  // namespace
}  // namespace brannic::testing
