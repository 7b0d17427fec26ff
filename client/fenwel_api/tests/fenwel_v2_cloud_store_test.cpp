// The store's life cycle, request gate and classification, account and settings, and its trace
// spans.
#include "client/fenwel_api/tests/fenwel_v2_cloud_store_test_fixture.h"
#include "testing/filesync/borrowed.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/queued_task_runner.h"

namespace brannic::fenwel_api {
namespace {

// Handing one runner to both roles is reported but not fatal. The assertion is raised while the
// store starts, so it is expected before Start; afterwards the store must still be attached and
// answer a request.
TEST_F(StoreTest, OneRunnerForBothReportsTheCheckOnceAndStillWorks) {
  ScopedLogCapture log;
  metrics_.ExpectAssertions(1);
  Start(nullptr, /*same_runner=*/true);
  EXPECT_EQ(CountLines(log, "Assertion failed: (task_executor != transport_executor)"), 1);
  EXPECT_EQ(metrics_.assertions(), 1);
  EXPECT_EQ(metrics_.attached(), 1);
  EXPECT_EQ(RootId(), brannic::testing::FakeCloud::kDefaultRootId);
}

// GetRootId reports no status, so a failed request and an answer with an empty id both give "".
// What tells them apart is the log line, which is written for the empty id alone.
TEST_F(StoreTest, RootIdFromTheAccountOrEmpty) {
  Start();
  Json::Value seed;
  seed["about"]["rootFolderId"] = "r0";
  cloud_->Seed(seed);
  // ApiLog empties the log as it reads it. The result is dropped here so that the next reading
  // holds just the request of the call under test; other tests use the same trick after Seed.
  ApiLog();
  EXPECT_EQ(RootId(), "r0");
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["path"].asString(), "/fenwel/apiv2/about");
  EXPECT_EQ(Query(log[0], "fields"),
            "rootFolderId,quotaBytesTotal,quotaBytesUsedAggregate,quotaType,user");
  EXPECT_EQ(Query(log[0], "reason"), "304");
  EXPECT_EQ(Query(log[0], "syncType"), "2");
  EXPECT_EQ(Query(log[0], "openFenwel"), "false");
  EXPECT_TRUE(HasHeader(log[0], "Authorization"));

  // Both counts below read this one capture, so they add up: 0 after the failed request, then 1
  // after the successful answer with an empty id.
  ScopedLogCapture capture;
  Json::Value failure;
  failure[0]["status"] = 500;
  failure[0]["reason"] = "backendError";
  cloud_->Script("/fenwel/apiv2/about", failure);
  EXPECT_EQ(RootId(), "");
  EXPECT_EQ(CountLines(capture, "Got empty root id"), 0);

  Json::Value empty;
  empty[0]["body"]["rootFolderId"] = "";
  cloud_->Script("/fenwel/apiv2/about", empty);
  EXPECT_EQ(RootId(), "");
  EXPECT_EQ(CountLines(capture, "Got empty root id"), 1);
}

// The two scripted answers are used up in order, one per call: the first is a full account, the
// second has a null root id, no user and a quota type in lower case.
TEST_F(StoreTest, AccountCarriesQuotaAndUser) {
  Start();
  Json::Value answer;
  answer[0]["body"]["rootFolderId"] = "r";
  // The server sends 64-bit numbers as strings, so "1024" must arrive as the integer 1024. The
  // used amount is left out of this answer and must read as 0.
  answer[0]["body"]["quotaBytesTotal"] = "1024";
  answer[0]["body"]["quotaType"] = "UNLIMITED";
  answer[0]["body"]["user"]["displayName"] = "Ann";
  Json::Value second;
  second["rootFolderId"] = Json::nullValue;
  // The quota type is matched by exact case: "UNLIMITED" above gives UNLIMITED, while "unlimited"
  // ends up as LIMITED, as an unknown type would leave a quota in force.
  second["quotaType"] = "unlimited";
  answer[1]["body"] = second;
  cloud_->Script("/fenwel/apiv2/about", answer);
  using Answer = std::pair<Status, fenwel::ds::Account>;
  // The pair takes a copy of the account, because the callback gets it by reference and the test
  // looks at it on its own thread after the callback has returned.
  auto account = [&] {
    return Await<Answer>([&](auto done) {
      store_->GetAccount([done](Status status, const fenwel::ds::Account& account) {
        done({status, account});
      });
    });
  };
  Answer first = account();
  ASSERT_EQ(first.first, SUCCESS);
  EXPECT_EQ(first.second.user_metadata().root_folder_id(), "r");
  EXPECT_EQ(first.second.user_metadata().quota().quota_bytes_total(), 1024);
  EXPECT_EQ(first.second.user_metadata().quota().quota_bytes_used_aggregate(), 0);
  EXPECT_EQ(first.second.user_metadata().quota().quota_type(),
            fenwel::ds::UserMetadata::Quota::UNLIMITED);
  EXPECT_TRUE(first.second.has_user());
  Answer next = account();
  ASSERT_EQ(next.first, SUCCESS);
  EXPECT_EQ(next.second.user_metadata().root_folder_id(), "");
  EXPECT_EQ(next.second.user_metadata().quota().quota_type(),
            fenwel::ds::UserMetadata::Quota::LIMITED);
}

// Both calls read the same settings path and differ by namespace. The seed therefore puts the key
// linkedFolders in both, to show that neither call picks up an entry of the other.
TEST_F(StoreTest, DumpStatsAndFeatureSwitchesReadTheirOwnNamespace) {
  Start();
  Json::Value seed;
  auto setting = [&](const char* space, const char* key, const char* value) {
    Json::Value entry;
    entry["namespace"] = space;
    entry["key"] = key;
    entry["value"] = value;
    seed["settings"].append(entry);
  };
  setting("FENWEL_BE_EX", "corpusSize", "12");
  setting("FENWEL_BE_EX", "linkedItems", "3");
  setting("FENWEL_BE_EX", "somethingElse", "9");
  // This value is no number, so the field must stay unset rather than become 0 or 7. It would also
  // be set, to 5, if the entry of the other namespace leaked into the stats.
  setting("FENWEL_BE_EX", "linkedFolders", "x7");
  setting("FEATURE_SWITCH", "linkedFolders", "5");
  setting("FEATURE_SWITCH", "flagA", "on");
  cloud_->Seed(seed);
  ApiLog();

  Stats stats = DumpStats();
  EXPECT_EQ(stats.first, SUCCESS);
  EXPECT_EQ(stats.second.corpus_size(), 12);
  EXPECT_EQ(stats.second.linked_items(), 3);
  EXPECT_FALSE(stats.second.has_linked_folders());
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(Query(log[0], "namespace"), "FENWEL_BE_EX");

  // Feature switches keep their values as text and in the server's order, so the "5" that the
  // stats had to ignore appears here as the first of two entries.
  Prefs prefs = FeatureSwitches();
  EXPECT_EQ(prefs.first, SUCCESS);
  ASSERT_EQ(prefs.second.user_pref_size(), 2);
  EXPECT_EQ(prefs.second.user_pref(0).key().key(), "linkedFolders");
  EXPECT_EQ(prefs.second.user_pref(1).value(), "on");

  ScopedLogCapture capture;
  // A body cut in the middle and a plain 503, used by the two DumpStats calls below. The first is
  // a successful exchange with unusable content: it must give kHttpError, one log line and no
  // half-filled stats.
  Json::Value garbage;
  garbage[0]["body"] = "{\"items\": [";
  garbage[1]["status"] = 503;
  garbage[1]["reason"] = "backendError";
  cloud_->Script("/fenwel/apiv2/settings", garbage);
  Stats broken = DumpStats();
  EXPECT_EQ(broken.first, kHttpError);
  EXPECT_FALSE(broken.second.has_corpus_size());
  EXPECT_EQ(CountLines(capture, "Couldn't parse settings response."), 1);
  EXPECT_NE(DumpStats().first, SUCCESS);
}

// A removal names at most one parent to the server. With no parent in the request the parameter is
// left out, with one it is sent, and with more the store asserts and sends the first.
TEST_F(StoreTest, RemoveSendsTheFirstParentOnly) {
  Start();
  Json::Value seed;
  seed["files"][0]["id"] = "a";
  seed["files"][0]["title"] = "A";
  seed["files"][0]["parents"][0]["id"] = "p1";
  seed["files"][0]["parents"][1]["id"] = "p2";
  seed["files"][0]["parents"][2]["id"] = "p3";
  cloud_->Seed(seed);
  ApiLog();

  MutateItemRequest request;
  request.set_id("a");
  // The reason travels from the descriptor to the query as its number, here 101. The same request
  // object serves the three calls below, so each of them must carry it.
  request.mutable_request_descriptor()->set_reason(
      fenwel::ds::DataserviceRequestDescriptor::REASON_101);
  Remove(request);
  request.add_parent("p1");
  Remove(request);
  // The assertion belongs to the third call alone. By then the parents of the request are p2 and
  // p3, since the p1 of the second call is overwritten and p3 is added.
  metrics_.ExpectAssertions(1);
  ScopedLogCapture capture;
  request.set_parent(0, "p2");
  request.add_parent("p3");
  Remove(request);
  EXPECT_EQ(CountLines(capture, "Assertion failed: (remove_request.parent_size() == 1)"), 1);

  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 3u);
  for (const Json::Value& entry : log) {
    EXPECT_EQ(entry["method"].asString(), "POST");
    EXPECT_EQ(entry["path"].asString(), "/fenwel/apiv2/files/a/remove");
    EXPECT_EQ(Query(entry, "reason"), "101");
  }
  EXPECT_EQ(Query(log[0], "parentId"), "<absent>");
  EXPECT_EQ(Query(log[1], "parentId"), "p1");
  EXPECT_EQ(Query(log[2], "parentId"), "p2");
  // p1 and p2 went, p3 stayed.
  Json::Value parents = cloud_->State()["files"]["a"]["parents"];
  // The last request named p3 too, so finding it still in place shows that the extra parent was
  // dropped rather than removed along with p2.
  ASSERT_EQ(parents.size(), 1u);
  EXPECT_EQ(parents[0]["id"].asString(), "p3");
}

// The answer's body fills the item, but the id in the response is that of the request: the server
// says "other" and the caller still gets "a", which it can match with what it asked for.
TEST_F(StoreTest, RemoveAnswersWithTheParsedItemUnderTheRequestId) {
  Start();
  Json::Value answers;
  answers[0]["body"]["id"] = "other";
  answers[0]["body"]["title"] = "Moved";
  answers[1]["status"] = 404;
  answers[1]["reason"] = "notFound";
  answers[1]["message"] = "Parent not found";
  cloud_->Script("/fenwel/apiv2/files/a/remove", answers);
  MutateItemRequest request;
  request.set_id("a");
  request.add_parent("p");
  fenwel::ds::MutateItemResponse done = Remove(request);
  EXPECT_EQ(done.status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(done.item_id(), "a");
  EXPECT_EQ(done.item().title(), "Moved");
  fenwel::ds::MutateItemResponse missing = Remove(request);
  // The response has its own status enum, so it is cast to compare it with Status by number. A 404
  // with the reason notFound becomes UNAVAILABLE_RESOURCE, and neither id nor item is filled in.
  EXPECT_EQ(static_cast<Status>(missing.status()), UNAVAILABLE_RESOURCE);
  EXPECT_FALSE(missing.has_item_id());
  EXPECT_FALSE(missing.has_item());
}

// The flag is_team_fenwel picks the path, files or teamfenwels. It is echoed in the response of a
// team space even on failure, while the item id is set on success alone; for a file the flag stays
// unset.
TEST_F(StoreTest, DeleteFilesAndTeamSpaces) {
  Start();
  Json::Value seed;
  seed["files"][0]["id"] = "a";
  seed["files"][0]["title"] = "A";
  seed["teamfenwels"][0]["id"] = "t1";
  seed["teamfenwels"][0]["name"] = "Team";
  cloud_->Seed(seed);
  ApiLog();

  MutateItemRequest file;
  file.set_id("a");
  fenwel::ds::MutateItemResponse deleted = Delete(file);
  EXPECT_EQ(deleted.status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(deleted.item_id(), "a");
  EXPECT_FALSE(deleted.has_is_team_fenwel());
  EXPECT_FALSE(cloud_->State()["files"].isMember("a"));

  MutateItemRequest team;
  team.set_id("t1");
  team.set_is_team_fenwel(true);
  fenwel::ds::MutateItemResponse gone = Delete(team);
  EXPECT_EQ(gone.status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(gone.item_id(), "t1");
  EXPECT_TRUE(gone.is_team_fenwel());
  // A second delete of the same team space fails and still says what it was about.
  fenwel::ds::MutateItemResponse failed = Delete(team);
  EXPECT_NE(failed.status(), fenwel::ds::SUCCESS);
  EXPECT_TRUE(failed.is_team_fenwel());
  EXPECT_FALSE(failed.has_item_id());

  Json::Value log = ApiLog();
  // The entries are the file, the team space and the repeated delete of that team space, in the
  // order of the calls. The checks on the team path look at the first of the two team deletes.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["method"].asString(), "DELETE");
  EXPECT_EQ(log[0]["path"].asString(), "/fenwel/apiv2/files/a");
  EXPECT_EQ(Query(log[0], "supportsTeamFenwels"), "true");
  EXPECT_EQ(log[1]["path"].asString(), "/fenwel/apiv2/teamfenwels/t1");
  EXPECT_EQ(Query(log[1], "fields"),
            "id,name,createdDate,colorRgb,backgroundImageLink,primaryDomainName,"
            "organizationDisplayName,capabilities,restrictions,trusted,"
            "permissionsSummary/memberCount");
}

// Two answers are scripted for three calls. Once the script is used up the fake answers by itself,
// which lets the third call check the parameters the store really sends.
TEST_F(StoreTest, CloudIdsInOrderOrParseError) {
  Start();
  Json::Value answers;
  answers[0]["body"]["ids"][0] = "x1";
  answers[0]["body"]["ids"][1] = "x2";
  answers[0]["body"]["ids"][2] = "x3";
  answers[1]["body"] = "not json";
  answers[1]["headers"]["Content-Type"] = "text/plain";
  cloud_->Script("/fenwel/apiv2/files/generateIds", answers);
  Ids ids = CloudIds();
  EXPECT_EQ(ids.first, SUCCESS);
  EXPECT_EQ(ids.second, (std::vector<std::string>{"x1", "x2", "x3"}));

  ScopedLogCapture capture;
  Ids broken = CloudIds();
  // A body that does not parse counts as a failed exchange even though the server answered: the
  // caller gets kHttpError and an empty list, and the log gets one line.
  EXPECT_EQ(broken.first, kHttpError);
  EXPECT_TRUE(broken.second.empty());
  EXPECT_EQ(CountLines(capture, "Error parsing generate IDs response."), 1);

  // The fake's own generator answers the count the options ask for.
  Ids generated = CloudIds();
  EXPECT_EQ(generated.first, SUCCESS);
  EXPECT_EQ(generated.second.size(), 3u);
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(Query(log[2], "maxResults"), "3");
  EXPECT_EQ(Query(log[2], "space"), "fenwel");
}

// A call made after Shutdown is dropped with one log line and its callback does not run, so a
// caller must not wait for an answer. Shutdown itself can be called again.
TEST_F(StoreTest, AfterShutdownNothingIsSentAndNothingAnswers) {
  Start();
  std::vector<std::string> order;
  // OnTask returns after the lambda has run on the task thread, so the test can read what it wrote
  // without a lock.
  OnTask([&] {
    auto* host = dynamic_cast<CloudRequestHost*>(store_.get());
    ASSERT_NE(host, nullptr);
    host->AddShutdownCallback([&] { order.push_back("first"); });
    host->AddShutdownCallback([&] { order.push_back("second"); });
    // Added callbacks pile up and run in the order they were added, but there is one slot for the
    // set callback, which runs after them. Setting it again replaces the earlier one, so
    // "replaced" must not appear.
    store_->SetShutdownCallback([&] { order.push_back("replaced"); });
    store_->SetShutdownCallback([&] { order.push_back("final"); });
    store_->Shutdown();
  });
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "final"}));
  ApiLog();

  ScopedLogCapture capture;
  // The counter is atomic because a callback that ran against the rule would do so on another
  // thread. It is read after Drain, so that one still queued would be counted too.
  std::atomic<int> callbacks{0};
  OnTask([&] {
    MutateItemRequest request;
    request.set_id("a");
    store_->GetFeatureSwitches([&](Status, const fenwel::ds::UserPrefList&) { ++callbacks; });
    store_->GetAccount([&](Status, const fenwel::ds::Account&) { ++callbacks; });
    store_->Delete(request, [&](const fenwel::ds::MutateItemResponse&) { ++callbacks; });
    store_->Remove(request, [&](const fenwel::ds::MutateItemResponse&) { ++callbacks; });
    store_->GetDumpStats([&](Status, const fenwel::ds::VorskStats&) { ++callbacks; });
    store_->FetchCloudIds([&](Status, const std::vector<std::string>&) { ++callbacks; });
    store_->GetRootId([&](const std::string&) { ++callbacks; });
  });
  Drain();
  EXPECT_EQ(callbacks.load(), 0);
  // One line for each of the seven calls above. A new call added to the list needs this number
  // raised with it.
  EXPECT_EQ(CountLines(capture, "Shutdown called, cloud operation."), 7);
  EXPECT_EQ(ApiLog().size(), 0u);

  // Shutdown keeps its callbacks instead of using them up: a second call runs the same three in
  // the same order, so they must bear being run more than once.
  order.clear();
  OnTask([&] { store_->Shutdown(); });
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "final"}));
}

// The answer is kept back until the store has shut down, so it comes home to a store that must no
// longer call anyone. The steps have to stay in this order: request at the fake, shutdown,
// release, drain.
TEST_F(StoreTest, AnAnswerAfterShutdownRunsNoHandler) {
  Start();
  Json::Value held;
  held[0]["body"]["rootFolderId"] = "late";
  held[0]["hold"] = true;
  cloud_->Script("/fenwel/apiv2/about", held);
  std::atomic<int> callbacks{0};
  OnTask([&] { store_->GetRootId([&](const std::string&) { ++callbacks; }); });
  // The request is at the fake (held there) before the shutdown.
  for (int tries = 0; tries < 3000 && cloud_->Log().size() == 0; ++tries) {
    std::this_thread::yield();
  }
  ASSERT_EQ(cloud_->Log().size(), 1u);
  // From another thread: the transport stops at once, the rest runs on the task thread.
  store_->Shutdown();
  // The empty task is a barrier: Shutdown queued its remaining work on the task thread before it,
  // so that work is done when this returns and the answer is released afterwards.
  OnTask([] {});
  cloud_->Release();
  Drain();
  EXPECT_EQ(callbacks.load(), 0);
  // The request still ended and went, and with it the handler that held the store.
  std::weak_ptr<CloudDataSource> weak = store_;
  store_.reset();
  curl_ = nullptr;  // went with the store
  EXPECT_TRUE(weak.expired());
}

// Which bucket each call draws from. A closed bucket (a request needs a million tokens, and it
// holds one a second) grants nothing, so its calls send nothing, while a call issued after
// them on an open bucket is answered: the table's call sends exactly when its bucket is open.
TEST_F(StoreTest, EachCallDrawsFromItsOwnBucket) {
  // Three rounds with one bucket shut in each, six calls per round. With kRead shut, for example,
  // GetAccount, FetchCloudIds and DownloadContent must send nothing, and the other three must send
  // one request each.
  enum Bucket { kRead, kWrite, kThumbnail };
  struct Call {
    const char* name;
    Bucket bucket;
    std::string path;  // what the call asks the fake for
    std::function<void(CloudDataSource*)> issue;
  };
  auto ignore_mutation = [](const fenwel::ds::MutateItemResponse&) {};
  // The lambdas of the table hold this request and the mutation callback by reference, so both
  // must be declared here and outlive the table.
  MutateItemRequest remove;
  remove.set_id("d");
  const std::vector<Call> calls = {
      {"GetAccount", kRead, "/fenwel/apiv2/about",
       [](CloudDataSource* store) {
         store->GetAccount([](Status, const fenwel::ds::Account&) {});
       }},
      {"FetchCloudIds", kRead, "/fenwel/apiv2/files/generateIds",
       [](CloudDataSource* store) {
         store->FetchCloudIds([](Status, const std::vector<std::string>&) {});
       }},
      {"DownloadContent", kRead, "/fenwel/apiv2/files/a",
       [](CloudDataSource* store) {
         store->DownloadContent(
             "a", "", 0, 1, true, nullptr, [](DataBuffer) { return SUCCESS; }, [](Status) {});
       }},
      {"Delete", kWrite, "/fenwel/apiv2/files/d",
       [&](CloudDataSource* store) { store->Delete(remove, ignore_mutation); }},
      {"FetchResumableUploadStatus", kWrite, "/upload/fenwel/apiv2/files/u",
       [&](CloudDataSource* store) {
         store->FetchResumableUploadStatus(cloud_->Url("/upload/fenwel/apiv2/files/u?upload_id=1"),
                                           [](Status, int64_t) {});
       }},
      {"DownloadThumbnail", kThumbnail, "/t=s128-thumb",
       [](CloudDataSource* store) {
         store->DownloadThumbnail(
             "t", [](DataBuffer) { return SUCCESS; }, [](Status) {});
       }},
  };
  // At 1e-6 requests a second the next request is due after 1 / 1e-6 = 1,000,000 seconds, more
  // than eleven days. The lower and upper bounds are equal, so the rate has no room to adapt
  // upwards during the test.
  options::TokenBucketOptions closed;
  closed.set_min_qps(1e-6f);
  closed.set_max_qps(1e-6f);
  for (Bucket shut : {kRead, kWrite, kThumbnail}) {
    SCOPED_TRACE(shut);
    // The options start from their defaults in each round. Otherwise the bucket shut in the round
    // before would stay shut, and calls expected to go through would not.
    init_options_ = options::InitializeOptions();
    if (shut == kRead) *init_options_.mutable_read_token_bucket_options() = closed;
    if (shut == kWrite) *init_options_.mutable_write_token_bucket_options() = closed;
    if (shut == kThumbnail) *init_options_.mutable_thumbnail_token_bucket_options() = closed;
    Start();
    ApiLog();
    for (const Call& call : calls) {
      SCOPED_TRACE(call.name);
      OnTask([&] { call.issue(store_.get()); });
      // Sent after the call: once it is answered, an open bucket's call has been sent too.
      MutateItemRequest marker;
      marker.set_id("marker");
      // The marker must draw from an open bucket, or Await would wait for an answer that does not
      // come. Delete draws from the write bucket and DownloadContent from the read one, so the
      // first is used just when reading is shut. Its path ends in "marker" and is not counted
      // below.
      if (shut == kRead) {
        Await<fenwel::ds::MutateItemResponse>([&](auto done) {
          store_->Delete(marker, [done](const fenwel::ds::MutateItemResponse& r) { done(r); });
        });
      } else {
        Await<Status>([&](auto done) {
          store_->DownloadContent(
              "marker", "", 0, 1, true, nullptr, [](DataBuffer) { return SUCCESS; },
              [done](Status status) { done(status); });
        });
      }
      // Each comparison adds 0 or 1. Counting by path leaves out the marker and still catches a
      // call that is sent twice.
      int sent = 0;
      for (const Json::Value& entry : ApiLog()) sent += entry["path"].asString() == call.path;
      EXPECT_EQ(sent, call.bucket == shut ? 0 : 1);
    }
    // The closed bucket still holds the calls it never granted, and with them the store: new
    // buckets replace it, and its calls are dropped when their next try comes round, within
    // the bucket's second.
    OnTask([&] {
      store_->Initialize(options::InitializeOptions(), {}, false, Borrowed(&platform_),
                         task_->task_runner(), transport_thread_->task_runner(), [](Status) {});
    });
    // The delay of 1100 ms is a little over the second after which a waiting call tries again. It
    // is posted to the task thread, so the dropped calls have let go of the store when the wait
    // ends.
    std::promise<void> later;
    task_->task_runner()->PostDelayedTask(1100, [&later] { later.set_value(); });
    later.get_future().wait();
    // Each round needs a store of its own, so the fixture is torn down by hand. The test framework
    // calls TearDown once more after the last round, so it has to bear a second call.
    TearDown();
  }
}

// Kind 2 posts the body; kinds 1 and 0 send a GET, and a body given with kind 1 is dropped. The
// token goes along to the API host and must not reach another host.
TEST_F(StoreTest, RawRequestsPostOrGetAndAuthorizeOnlyTheApiHost) {
  config_ = std::make_unique<sparrin::client::TransportConfig>();
  // The transport is built from the options of config_, so the config has to exist first. The
  // plain pointer is taken before the transport is moved into Start, and is good for as long as
  // the store keeps the transport.
  auto scripted = std::make_unique<ScriptedHttpTransport>(config_->default_transport_options());
  ScriptedHttpTransport* transport = scripted.get();
  // The answers differ by number, so each comparison below also shows that a call got its own
  // answer and not that of a neighbour.
  for (int i = 0; i < 3; ++i) transport->Answer(200, "body" + std::to_string(i));
  Start(std::move(scripted));
  auto* host = dynamic_cast<CloudRequestHost*>(store_.get());
  ASSERT_NE(host, nullptr);
  using Answer = std::pair<Status, std::string>;
  auto raw = [&](std::string body, const std::string& url, int kind) {
    return Await<Answer>([&](auto done) {
      host->ExecuteRawRequest(body, url, "text/plain", kind,
                              [done](Status status, const std::string& text) {
                                done({status, text});
                              });
    });
  };
  EXPECT_EQ(raw("payload", cloud_->Url("/fenwel/apiv2/x"), 2), Answer(SUCCESS, "body0"));
  EXPECT_EQ(raw("ignored", cloud_->Url("/fenwel/apiv2/y"), 1), Answer(SUCCESS, "body1"));
  EXPECT_EQ(raw("", "https://elsewhere.example.com/y", 0), Answer(SUCCESS, "body2"));

  std::vector<brannic::testing::CapturedRequest> sent = transport->requests();
  ASSERT_EQ(sent.size(), 3u);
  // The whole header value is compared, not just its name, so a request with an empty or wrong
  // token does not count as authorized.
  auto authorized = [](const brannic::testing::CapturedRequest& request) {
    for (const auto& [name, value] : request.headers) {
      if (name == "Authorization") return value == std::string("Bearer ") + FakeCloud::kToken;
    }
    return false;
  };
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].body, "payload");
  EXPECT_TRUE(authorized(sent[0]));
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].body, "");
  EXPECT_TRUE(authorized(sent[1]));
  EXPECT_EQ(sent[2].method, "GET");
  EXPECT_FALSE(authorized(sent[2]));
}

TEST_F(StoreTest, RawRequestAgainstTheFakeClassifiesItsAnswer) {
  Start();
  auto* host = dynamic_cast<CloudRequestHost*>(store_.get());
  using Answer = std::pair<Status, std::string>;
  Answer answer = Await<Answer>([&](auto done) {
    host->ExecuteRawRequest("", cloud_->Url("/fenwel/apiv2/about"), "", 0,
                            [done](Status status, const std::string& text) {
                              done({status, text});
                            });
  });
  EXPECT_EQ(answer.first, SUCCESS);
  EXPECT_NE(answer.second.find("\"rootFolderId\""), std::string::npos);
  // Nothing has emptied the log in this test, so a single entry also shows that starting the store
  // left no request of its own there.
  Json::Value log = cloud_->Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(HasHeader(log[0], "Authorization"));
}

TEST_F(StoreTest, ASecondInitializeRewrapsTheTransportAndKeepsWorking) {
  Start();
  EXPECT_EQ(RootId(), brannic::testing::FakeCloud::kDefaultRootId);
  OnTask([&] {
    // The counter is local to this task and checked right after Initialize returns: the completion
    // callback must have run once by then, on this thread and not from a task posted for later.
    int calls = 0;
    store_->Initialize(options::InitializeOptions(), {}, true, nullptr, task_->task_runner(),
                       transport_thread_->task_runner(), [&](Status status) {
                         EXPECT_EQ(status, SUCCESS);
                         ++calls;
                       });
    EXPECT_EQ(calls, 1);
  });
  // Both calls go through the transport that was wrapped a second time. The first repeats a
  // request from before the second Initialize, to show that the account is reached as it was.
  EXPECT_EQ(RootId(), brannic::testing::FakeCloud::kDefaultRootId);
  EXPECT_EQ(CloudIds().second.size(), 3u);
}

// A second Initialize given other threads moves the store's traffic to them: the answers come on
// the new task thread, and nothing is left going through the threads of the first call.
TEST_F(StoreTest, ASecondInitializeOnOtherThreadsAnswersOnTheNewTaskThread) {
  Start();
  EXPECT_EQ(RootId(), brannic::testing::FakeCloud::kDefaultRootId);
  // The first threads are moved aside, not destroyed, because the store still runs on them until
  // it is initialized again. From here on the fixture's helpers, OnTask among them, use the new
  // ones.
  std::unique_ptr<Thread> first_task = std::move(task_);
  std::unique_ptr<Thread> first_transport = std::move(transport_thread_);
  task_ = std::make_unique<Thread>("task again", nullptr);
  transport_thread_ = std::make_unique<Thread>("transport again", nullptr);
  std::thread::id new_task_id;
  OnTask([&] {
    new_task_id = std::this_thread::get_id();
    store_->Initialize(options::InitializeOptions(), {}, false, Borrowed(&platform_),
                       task_->task_runner(), transport_thread_->task_runner(), [](Status) {});
  });
  // The callback hands back the id of the thread it runs on, which is the only direct sign of
  // where an answer is delivered.
  const std::thread::id answered_on = Await<std::thread::id>([&](auto done) {
    store_->GetRootId([done](const std::string&) { done(std::this_thread::get_id()); });
  });
  EXPECT_EQ(answered_on, new_task_id);
  // Work still under way is let finish before the old threads go. The request after them is the
  // real check: a part of the store that still posted to an old thread would not get its answer
  // through.
  Drain();
  first_task.reset();
  first_transport.reset();
  EXPECT_EQ(RootId(), brannic::testing::FakeCloud::kDefaultRootId);
}

// Every body comes from the server: broken or mistyped answers give one classified answer each.
TEST_F(StoreTest, HostileAnswersGiveOneClassifiedAnswerEach) {
  Start();
  // The list mixes empty and cut text, valid JSON of the wrong shape, fields and list entries of
  // the wrong type, a long run of spaces before a missing brace, and bytes that are not UTF-8.
  const std::vector<std::string> bodies = {
      "",
      "{",
      "[]",
      "null",
      "5",
      "{\"ids\": 5, \"items\": {\"a\": 1}, \"rootFolderId\": 7}",
      "{\"ids\": [1, null, {\"x\": 2}, \"ok\"], \"items\": [5, null, {\"namespace\": 3}]}",
      "{\"quotaBytesTotal\": {\"x\": 1}, \"quotaType\": [1], \"user\": \"nobody\"}",
      "{\"id\": [1], \"title\": 5, \"parents\": \"p\", \"labels\": 3}",
      std::string("{\"ids\": [\"a\"") + std::string(100000, ' ') + "]",
      "\xff\xfe{\"ids\":"};
  MutateItemRequest request;
  request.set_id("a");
  request.add_parent("p");
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 60));
    Json::Value answer;
    // The body goes to the fake in base64 because the script is itself JSON, and a JSON string
    // cannot carry raw bytes such as 0xff 0xfe.
    answer[0]["body_base64"] = brannic::testing::Base64Encode(body);
    answer[0]["headers"]["Content-Type"] = "application/json";
    // The same body is scripted once for each of the four paths, and the four calls below use up
    // one answer each, so nothing is left over for the next body.
    for (const char* path : {"/fenwel/apiv2/about", "/fenwel/apiv2/settings",
                             "/fenwel/apiv2/files/generateIds", "/fenwel/apiv2/files/a/remove"}) {
      cloud_->Script(path, answer);
    }
    std::string root = RootId();
    // The number 7 given as rootFolderId must not come through as the id "7": what is allowed is
    // no id or the proper one of the fake.
    EXPECT_TRUE(root.empty() || root == brannic::testing::FakeCloud::kDefaultRootId) << root;
    Stats stats = DumpStats();
    // A failed call must hand back a message with no field set, which serializes to zero bytes, so
    // that a caller cannot take half-read numbers for real ones.
    if (stats.first != SUCCESS) {
      EXPECT_EQ(stats.second.ByteSizeLong(), 0u);
    }
    Ids ids = CloudIds();
    // In the list [1, null, {"x": 2}, "ok"] the last entry alone is a usable id. The "a" of the
    // list without its closing brace must not show up either, although it was read before the text
    // broke off.
    for (const std::string& id : ids.second) {
      EXPECT_EQ(id, "ok");
    }
    fenwel::ds::MutateItemResponse removed = Remove(request);
    if (removed.status() == fenwel::ds::SUCCESS) {
      EXPECT_EQ(removed.item_id(), "a");
    }
  }
  // A cut answer: the headers promise more than arrives.
  Json::Value cut;
  // The list would hold two good ids if it arrived whole. The result must be empty as well as
  // failed, since ids from an incomplete answer are not to be used.
  cut[0]["body"] = "{\"ids\": [\"a\", \"b\"]}";
  cut[0]["cut"] = 5;
  cloud_->Script("/fenwel/apiv2/files/generateIds", cut);
  Ids ids = CloudIds();
  EXPECT_NE(ids.first, SUCCESS);
  EXPECT_TRUE(ids.second.empty());
}

// ---- trace spans ----

TEST_F(TraceTest, EveryOperationOpensItsSpanAndMarksAFailedAnswer) {
  // Level 0 together with the force flag gives both things this test compares: the span records
  // read by Begun and the field-event notifications read by FieldEvents.
  Trace(0, true);
  Start();
  SeedThree();
  using Arguments = std::vector<std::pair<std::string, std::string>>;
  MutateItemRequest on_a;
  on_a.set_id("a");
  on_a.set_title("A2");
  MutateItemRequest copy_a;
  copy_a.set_source_id("a");
  MutateItemRequest create;
  create.set_existing_item_id("g1");
  create.set_title("New");
  struct Case {
    const char* name;
    // The code is checked twice: as the field event of the notifications, and through CodeName as
    // the name of the recorded span.
    int32_t code;
    const char* function;
    Arguments arguments;
    const char* failing_path;  // null: only a broken exchange fails the span
    const char* failing_method;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"root id", 15, "GetRootId", {}, "/fenwel/apiv2/about", "GET", [&] { RootId(); }},
      {"dump stats", 19, "GetDumpStats", {}, "/fenwel/apiv2/settings", "GET", [&] { DumpStats(); }},
      {"cloud ids",
       17,
       "FetchCloudIds",
       {},
       "/fenwel/apiv2/files/generateIds",
       "GET",
       [&] { CloudIds(); }},
      {"remove", 6, "Remove", {}, "/fenwel/apiv2/files/a/remove", "", [&] { Remove(on_a); }},
      {"update",
       3,
       "Update",
       {},
       "/fenwel/apiv2/files/a",
       "PUT",
       [&] { Run(&CloudDataSource::Update, on_a); }},
      {"copy",
       5,
       "Copy",
       {},
       "/fenwel/apiv2/files/a/copy",
       "POST",
       [&] { Run(&CloudDataSource::Copy, copy_a); }},
      {"create",
       4,
       "Create",
       {},
       "/fenwel/apiv2/files",
       "POST",
       [&] { Run(&CloudDataSource::Create, create); }},
      {"revisions",
       14,
       "ListRevisions",
       {},
       "/fenwel/apiv2/files/a/revisions",
       "GET",
       [&] {
         fenwel::ds::ListRevisionsRequest request;
         request.set_id("a");
         Await<fenwel::ds::ListRevisionsResponse>([&](auto done) {
           store_->ListRevisions(request,
                                 [done](const fenwel::ds::ListRevisionsResponse& r) { done(r); });
         });
       }},
      {"team spaces",
       20,
       "ListTeamFenwels",
       {},
       "/fenwel/apiv2/teamfenwels",
       "GET",
       [&] {
         Await<std::shared_ptr<fenwel::ds::ItemQueryResponse>>([&](auto done) {
           // The response comes as a unique_ptr. It is moved into a shared_ptr, which can be
           // copied on its way through Await.
           store_->ListTeamFenwels(
               fenwel::ds::TeamFenwelQueryRequest(),
               [done](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) {
                 done(std::shared_ptr<fenwel::ds::ItemQueryResponse>(std::move(r)));
               });
         });
       }},
      {"by ids",
       2,
       "QueryByIds",
       {{"id_count", "2"}, {"id_0", "b"}},
       nullptr,
       nullptr,
       [&] {
         // Three ids go in, but the span counts two and gives b as the first: local-1 is not part
         // of what is asked of the cloud.
         Find({"local-1", "b", "c"});
       }},
      {"batch",
       16,
       "BatchMutate",
       {{"batch_size", "1"}},
       nullptr,
       nullptr,
       [&] {
         std::vector<CloudDataSource::BatchContext> contexts(1);
         contexts[0].request = std::make_unique<MutateItemRequest>(on_a);
         contexts[0].request->set_type(MutateItemRequest::UPDATE);
         Batch(std::move(contexts));
       }},
  };
  // The seeded files have no parent to be removed from.
  Json::Value removed;
  removed[0]["body"]["id"] = "a";
  cloud_->Script("/fenwel/apiv2/files/a/remove", removed, "POST");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The succeeding run comes first and uses up any answer scripted earlier, such as the one for
    // remove. The failure is then scripted right before the run that is to receive it.
    for (bool failing : {false, true}) {
      if (failing && c.failing_path == nullptr) continue;
      SCOPED_TRACE(failing ? "failing" : "succeeding");
      if (failing) {
        Json::Value failure;
        failure[0]["status"] = 500;
        failure[0]["reason"] = "backendError";
        cloud_->Script(c.failing_path, failure, c.failing_method);
      }
      // Both readings are dropped here, and this has to follow the scripting directly, so that
      // exactly one span and one pair of notifications belong to the run.
      Begun();
      FieldEvents();
      c.run();
      std::vector<Span> spans = Begun();
      ASSERT_EQ(spans.size(), 1u);
      EXPECT_EQ(spans[0].name, CodeName(c.code));
      EXPECT_EQ(spans[0].function, c.function);
      EXPECT_EQ(spans[0].arguments, c.arguments);
      auto calls = FieldEvents();
      // One begin and one end with the same span id. A failed answer is marked on the end, so for
      // the failing run the error flag is looked for in the second notification.
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_TRUE(calls[0].begin);
      EXPECT_EQ(calls[0].field_event, c.code);
      EXPECT_FALSE(calls[1].begin);
      EXPECT_EQ(calls[1].field_event, c.code);
      EXPECT_EQ(calls[1].span_id, calls[0].span_id);
      EXPECT_EQ(calls[1].error, failing);
    }
  }
}

TEST_F(TraceTest, ChangeListingAndQueryPagesTraceEachRequest) {
  Trace(0, true);
  Start();
  SeedThree();
  Begun();
  FieldEvents();
  Await<Status>([&](auto done) {
    fenwel::ds::ListChangesRequest feed;
    feed.set_start_change_id(1);
    feed.set_max_results(100);
    store_->ListChanges(
        {feed, feed},
        [done](Status status, std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>>) {
          done(status);
        });
  });
  std::vector<Span> spans = Begun();
  // Two feeds give two spans for adding to the batch, and then one span for the exchange that
  // carries both. An empty span list would pass the error loop below, so the count is asserted
  // first.
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].name, CodeName(34));
  EXPECT_EQ(spans[0].function, "AddListChangesRequestToBatch");
  EXPECT_EQ(spans[1].name, CodeName(34));
  EXPECT_EQ(spans[2].name, CodeName(11));
  EXPECT_EQ(spans[2].function, "ListChangesSync");
  EXPECT_EQ(spans[2].arguments,
            (std::vector<std::pair<std::string, std::string>>{{"batch_size", "2"}}));
  for (const auto& call : FieldEvents()) EXPECT_FALSE(call.error);

  ItemQuery query;
  query.set_trashed(false);
  auto list_page = [&] {
    return Await<std::shared_ptr<LocalQueryPage>>([&](auto done) {
      store_->Query(100, query, [done](std::shared_ptr<LocalQueryPage> page) { done(page); });
    });
  };
  // The log is emptied and read around the one page, because the query text in it is needed below
  // to build the expected argument of the span.
  ApiLog();
  list_page();
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  spans = Begun();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].name, CodeName(9));
  EXPECT_EQ(spans[0].function, "MakeFieldEvent");
  // The argument is the query text, " order by " and the sort order. No sort order is set here, so
  // the text ends with the space after "by".
  EXPECT_EQ(spans[0].arguments, (std::vector<std::pair<std::string, std::string>>{
                                    {"query", Query(log[0], "q") + " order by "}}));
  auto calls = FieldEvents();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[1].error);

  Json::Value failure;
  // The failure gives no reason this time: the status 500 by itself must be enough to mark the end
  // of the span as failed.
  failure[0]["status"] = 500;
  cloud_->Script("/fenwel/apiv2/files", failure, "GET");
  list_page();
  calls = FieldEvents();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].field_event, 9);
  EXPECT_TRUE(calls[1].error);
}

TEST_F(TraceTest, FeedsOutOfOrderBatchesAndBrokenExchangesCarryTheirCodes) {
  Trace(0, true);
  Start();
  SeedThree();
  Json::Value team;
  team["teamfenwels"][0]["id"] = "t1";
  cloud_->Seed(team);
  ApiLog();
  // The arguments choose the kind of feed: max_results 1 makes it the probe for the largest id,
  // and a team id makes it a team feed. An empty team id leaves the field unset.
  auto feed = [](int32_t max_results, const std::string& team_id) {
    fenwel::ds::ListChangesRequest request;
    request.set_start_change_id(1);
    request.set_max_results(max_results);
    if (!team_id.empty()) request.set_team_fenwel_id(team_id);
    return request;
  };
  auto list = [&](std::vector<fenwel::ds::ListChangesRequest> requests) {
    return Await<Status>([&](auto done) {
      store_->ListChanges(
          std::move(requests),
          [done](Status status, std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>>) {
            done(status);
          });
    });
  };
  auto names = [](const std::vector<Span>& spans) {
    std::vector<std::string> out;
    for (const Span& span : spans) out.push_back(span.name + "@" + span.function);
    return out;
  };

  // A largest-id probe first makes the batch a code 10 one; a team feed adds with code 35.
  Begun();
  FieldEvents();
  EXPECT_EQ(list({feed(1, ""), feed(50, "t1")}), SUCCESS);
  EXPECT_EQ(names(Begun()),
            (std::vector<std::string>{CodeName(34) + "@AddListChangesRequestToBatch",
                                      CodeName(35) + "@AddListChangesRequestToBatch",
                                      CodeName(10) + "@ListChangesSync"}));
  for (const auto& call : FieldEvents()) EXPECT_FALSE(call.error);

  // A broken batch exchange marks the span of the query by ids and of the batch mutation.
  Json::Value cut;
  // The status says success, but the connection ends before the 400 bytes have arrived. The span
  // must be marked for the broken exchange, not for what the status says.
  cut[0]["status"] = 200;
  cut[0]["body"] = std::string(400, 'x');
  cut[0]["cut"] = 10;
  for (const char* operation : {"by ids", "batch"}) {
    SCOPED_TRACE(operation);
    // The answer is scripted again in each round because one batch uses it up.
    cloud_->Script("/batch", cut, "POST");
    Begun();
    FieldEvents();
    if (std::string(operation) == "by ids") {
      Find({"b", "c"});
    } else {
      std::vector<CloudDataSource::BatchContext> contexts(1);
      contexts[0].request = std::make_unique<MutateItemRequest>();
      contexts[0].request->set_type(MutateItemRequest::UPDATE);
      contexts[0].request->set_id("a");
      contexts[0].request->set_title("A3");
      Batch(std::move(contexts));
    }
    auto calls = FieldEvents();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].field_event, std::string(operation) == "by ids" ? 2 : 16);
    EXPECT_TRUE(calls[1].error);
  }

  // Answers in the wrong order open the out-of-order span.
  Json::Value reverse;
  reverse["reverse_batches"] = true;
  // Reset clears what the fake held, so the files have to be seeded again before the batch refers
  // to them.
  cloud_->Reset(reverse);
  SeedThree();
  auto input = std::make_shared<brannic::testing::FileInputStream>(Source(Bytes(100)));
  // Answers that do not line up with their requests are also reported as an assertion, so one is
  // expected here next to the span.
  metrics_.ExpectAssertions(1);
  Begun();
  Batch(FiveKinds(input));
  std::vector<std::string> begun = names(Begun());
  // The batch opens other spans too, so the out-of-order one is counted in the list instead of
  // comparing the whole list. It must be opened once for the batch, not once per answer.
  EXPECT_EQ(std::count(begun.begin(), begun.end(), CodeName(26) + "@MatchBatchResponses"), 1);

  // A change listing cut short by the shutdown marks its span failed; after the shutdown its
  // callback never runs.
  Json::Value held;
  held[0]["status"] = 200;
  held[0]["hold"] = true;
  cloud_->Script("/batch", held, "POST");
  // The log must be empty before the listing is issued: the wait below takes the first entry as
  // the sign that this request has reached the fake.
  ApiLog();
  FieldEvents();
  std::atomic<int> answered{0};
  OnTask([&] {
    store_->ListChanges(
        {feed(50, "")},
        [&answered](Status, std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>>) {
          ++answered;
        });
  });
  for (int tries = 0; tries < 3000 && cloud_->Log().size() == 0; ++tries) {
    std::this_thread::yield();
  }
  ASSERT_EQ(cloud_->Log().size(), 1u);
  // Shutdown comes while the answer is still held, so the exchange cannot end well. The answer is
  // released afterwards, and Drain lets the end of the span be recorded before it is read.
  OnTask([&] { store_->Shutdown(); });
  cloud_->Release();
  Drain();
  EXPECT_EQ(answered.load(), 0);
  std::vector<bool> listing_ends;  // the adding span (34) ends at once, unfailed
  for (const auto& call : FieldEvents()) {
    if (call.field_event == 11 && !call.begin) listing_ends.push_back(call.error);
  }
  EXPECT_EQ(listing_ends, std::vector<bool>{true});
}

TEST_F(TraceTest, ThumbnailAndUploadSpansAreNamedAtLevelZero) {
  // The force flag is off, since the spans checked here are named by text and depend on level 0
  // alone.
  Trace(0, false);
  Start();
  Json::Value seed;
  seed["files"][0]["id"] = "a";
  seed["files"][0]["thumbnail_base64"] = brannic::testing::Base64Encode("png");
  cloud_->Seed(seed);
  Begun();
  Await<Status>([&](auto done) {
    store_->DownloadThumbnail(
        "a", [](DataBuffer) { return SUCCESS; }, [done](Status status) { done(status); });
  });
  fenwel::ds::Item item;
  item.set_id("a");
  item.set_mime_type("application/x-test");
  using Url = std::pair<Status, std::string>;
  Url url = Await<Url>([&](auto done) {
    store_->GetResumableUploadUrl(item, MutateItemRequest(),
                                  [done](Status status, const std::string& url) {
                                    done({status, url});
                                  });
  });
  ASSERT_EQ(url.first, SUCCESS);
  auto input = std::make_shared<brannic::testing::FileInputStream>(Source("hello"));
  auto uploaded = Await<fenwel::ds::MutateItemResponse>([&](auto done) {
    // The upload goes to the address returned by the call before, so the two must stay in this
    // order. It starts at offset 0, and 5 is the full length of "hello".
    store_->ResumableUpload(url.second, item, 0, 5, input, Borrowed(&cache_),
                            [done](const fenwel::ds::MutateItemResponse& r) { done(r); });
  });
  EXPECT_EQ(uploaded.status(), fenwel::ds::SUCCESS) << uploaded.error_message();
  std::vector<Span> spans = Begun();
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].name, "Download Thumbnail");
  EXPECT_EQ(spans[0].function, "DownloadThumbnail");
  EXPECT_EQ(spans[0].arguments, (std::vector<std::pair<std::string, std::string>>{{"item", "a"}}));
  EXPECT_EQ(spans[1].name, "Fetch Resumable Upload URL");
  EXPECT_EQ(spans[1].function, "GetResumableUploadUrl");
  EXPECT_EQ(spans[1].arguments,
            (std::vector<std::pair<std::string, std::string>>{{"item_id", "a"}}));
  EXPECT_EQ(spans[2].name, "VESPERA_RESUMABLE_UPLOAD");
  EXPECT_EQ(spans[2].function, "ResumableUpload");
}

// Text-named spans need level 0 itself; the force flag opens only the coded ones.
TEST_F(TraceTest, NamedSpansOnlyAtLevelZeroAndNothingAboveItWithoutForce) {
  struct Setting {
    int32_t min_level;
    bool force;
    bool named;
  };
  for (const Setting& setting :
       {Setting{0, false, true}, Setting{1, true, false}, Setting{1, false, false}}) {
    SCOPED_TRACE(std::to_string(setting.min_level) + (setting.force ? " forced" : ""));
    // Each round begins by taking down the one before and setting both counters back. In the first
    // round no store has been started yet, and TearDown must bear that.
    TearDown();
    seen_events_ = 0;
    seen_field_events_ = 0;
    Trace(setting.min_level, setting.force);
    Start();
    SeedThree();
    RootId();
    Await<Status>([&](auto done) {
      store_->DownloadContent(
          "a", "r7", 5, 10, true, nullptr, [](DataBuffer) { return SUCCESS; },
          [done](Status status) { done(status); });
    });
    std::vector<Span> spans = Begun();
    auto calls = FieldEvents();
    // Field-event notifications come with the force flag; records with level 0.
    EXPECT_EQ(calls.size(), setting.force ? 2u : 0u);
    // At level 0 this gives 1 + 1 = 2 spans, the coded one and the named one. At level 1 it gives
    // 0 with or without the force flag.
    size_t expected = (setting.min_level == 0 ? 1u : 0u) + (setting.named ? 1u : 0u);
    ASSERT_EQ(spans.size(), expected);
    if (setting.named) {
      EXPECT_EQ(spans[0].name, CodeName(15));
      EXPECT_EQ(spans[1].name, "Download Range");
      EXPECT_EQ(spans[1].function, "DownloadContent");
      EXPECT_EQ(spans[1].arguments, (std::vector<std::pair<std::string, std::string>>{
                                        {"offset", "5"}, {"length", "10"}, {"revision_id", "r7"}}));
    }
  }
}

// A Retry-After from the API host holds every request to it, whichever bucket it draws from and
// whichever form of the gate sends it, until the pause has passed on the store's clock; a request
// sent before the answer came is not held. The test's thread is the task thread.
TEST(RetryAfterTest, HoldsEveryRequestToTheApiHostUntilItHasPassed) {
  // Time moves when the test advances this clock, so a pause of two seconds is tested without
  // waiting and to the millisecond. The store is given its address, so the clock must outlive the
  // store.
  brannic::testing::FakeClock clock;
  auto task = std::make_shared<brannic::testing::QueuedTaskRunner>();
  auto transport_thread = std::make_unique<Thread>("transport", nullptr);
  // The transport thread runs its tasks in order, so when this one has run, everything posted
  // there before it has run as well.
  auto hop = [&] {
    std::promise<void> done;
    transport_thread->PostTask(Location("hop", "test", 0), [&] { done.set_value(); });
    done.get_future().get();
  };
  // Runs what the task thread has queued, a bounded number of steps: held grants post
  // themselves again for as long as the pause lasts.
  auto pump = [&] {
    for (int step = 0; step < 100 && task->queued() > 0; ++step) task->RunNext();
  };
  auto config = std::make_unique<sparrin::client::TransportConfig>();
  auto scripted = std::make_unique<ScriptedHttpTransport>(config->default_transport_options());
  ScriptedHttpTransport* transport = scripted.get();
  FenwelOptions options;
  options.set_backend_type(CUSTOM);
  options.set_custom_api_host("https://api.test");
  BlockingIoRunnerHolder platform(nullptr, nullptr);
  std::shared_ptr<CloudDataSource> store = MakeFenwelV2CloudStore(
      options, std::move(config), std::move(scripted), Credential(), nullptr, nullptr, &clock);
  store->Initialize(options::InitializeOptions(), {}, false, Borrowed(&platform), task,
                    transport_thread->task_runner(), [](Status) {});

  // The 429 is held back so that a second request can leave before the store learns of the pause.
  // Answers go to requests in the order they are sent: this one to GetAccount, the 204 to the
  // delete.
  brannic::testing::ScriptedAnswer throttled;
  throttled.http_code = 429;
  throttled.headers = {{"Retry-After", "2"}};
  throttled.hold = true;
  transport->Answer(throttled);
  transport->Answer(204);  // the delete already on its way
  int answered = 0;
  Status account = SUCCESS;
  store->GetAccount([&](Status status, const fenwel::ds::Account&) {
    account = status;
    ++answered;
  });
  MutateItemRequest earlier;
  earlier.set_id("e");
  // GENERIC_ERROR stands for "no answer yet" and is what RunUntil waits to see replaced. The
  // account status starts as SUCCESS, so that the expected error can come from the callback alone.
  Status in_flight = GENERIC_ERROR;
  store->Delete(earlier, [&](const fenwel::ds::MutateItemResponse& response) {
    in_flight = static_cast<Status>(response.status());
  });
  hop();
  ASSERT_EQ(transport->requests().size(), 2u);
  ASSERT_TRUE(transport->ReleaseHeld());
  task->RunUntil([&] { return answered == 1 && in_flight != GENERIC_ERROR; });
  EXPECT_EQ(account, TEMPORARILY_UNAVAILABLE);
  EXPECT_EQ(in_flight, SUCCESS);  // granted before the pause: not held

  // One request of every bucket and every form of the gate.
  for (int i = 0; i < 5; ++i) transport->Answer(200, "{}");
  int done = 0;
  store->GetFeatureSwitches([&](Status, const fenwel::ds::UserPrefList&) { ++done; });
  MutateItemRequest removal;
  removal.set_id("r");
  store->Remove(removal, [&](const fenwel::ds::MutateItemResponse&) { ++done; });
  store->DownloadThumbnail(
      "t", [](DataBuffer) { return SUCCESS; }, [&](Status) { ++done; });
  store->DownloadContent(
      "c", "", 0, 2, true, nullptr, [](DataBuffer) { return SUCCESS; }, [&](Status) { ++done; });
  store->FetchResumableUploadStatus("https://api.test/upload/fenwel/apiv2/files/u?upload_id=1",
                                    [&](Status, int64_t) { ++done; });
  // The steps add up to 0, 1000 and 1999 ms of the 2000 ms pause, so the last check stands one
  // millisecond before its end. The single millisecond after the loop completes it.
  for (int64_t waited : {0, 1000, 999}) {
    SCOPED_TRACE(waited);
    clock.AdvanceMillis(waited);
    // The order matters: the pump gives the waiting grants their try on the task thread, and the
    // hop then waits for whatever they passed to the transport thread, so a request sent too early
    // would be seen.
    pump();
    hop();
    EXPECT_EQ(transport->requests().size(), 2u);
    EXPECT_EQ(done, 0);
  }
  clock.AdvanceMillis(1);
  task->RunUntil([&] { return done == 5; });
  // The two requests from before the pause and the five that waited, each sent once.
  EXPECT_EQ(transport->requests().size(), 7u);

  // The pump after Shutdown runs what is still queued, which may hold the store. The store goes
  // next, and the transport thread it uses goes last.
  store->Shutdown();
  pump();
  store.reset();
  transport_thread.reset();
}

// Requests the rate does not count, the next page of a team-space listing under way and a raw
// call, still wait for a Retry-After of the API host; a raw call's own Retry-After holds the rest.
TEST(RetryAfterTest, HoldsTheNextPagesAndTheRawCallsToo) {
  brannic::testing::FakeClock clock;
  auto task = std::make_shared<brannic::testing::QueuedTaskRunner>();
  auto transport_thread = std::make_unique<Thread>("transport", nullptr);
  auto hop = [&] {
    std::promise<void> done;
    transport_thread->PostTask(Location("hop", "test", 0), [&] { done.set_value(); });
    done.get_future().get();
  };
  auto pump = [&] {
    for (int step = 0; step < 100 && task->queued() > 0; ++step) task->RunNext();
  };
  auto config = std::make_unique<sparrin::client::TransportConfig>();
  auto scripted = std::make_unique<ScriptedHttpTransport>(config->default_transport_options());
  ScriptedHttpTransport* transport = scripted.get();
  FenwelOptions options;
  options.set_backend_type(CUSTOM);
  options.set_custom_api_host("https://api.test");
  BlockingIoRunnerHolder platform(nullptr, nullptr);
  std::shared_ptr<CloudDataSource> store = MakeFenwelV2CloudStore(
      options, std::move(config), std::move(scripted), Credential(), nullptr, nullptr, &clock);
  store->Initialize(options::InitializeOptions(), {}, false, Borrowed(&platform), task,
                    transport_thread->task_runner(), [](Status) {});
  auto* host = dynamic_cast<CloudRequestHost*>(store.get());
  ASSERT_NE(host, nullptr);

  brannic::testing::ScriptedAnswer throttled;
  throttled.http_code = 429;
  throttled.headers = {{"Retry-After", "2"}};
  throttled.hold = true;
  transport->Answer(throttled);
  // This page is held too, so that it arrives after the pause has begun. Its token p2 makes the
  // store ask for another page, and that request is the one that has to wait.
  brannic::testing::ScriptedAnswer first_page;
  first_page.body = R"({"nextPageToken":"p2","items":[{"id":"t1","name":"One"}]})";
  first_page.hold = true;
  transport->Answer(first_page);
  transport->Answer(200, R"({"items":[{"id":"t2","name":"Two"}]})");
  int answered = 0;
  store->GetAccount([&](Status, const fenwel::ds::Account&) { ++answered; });
  std::unique_ptr<fenwel::ds::ItemQueryResponse> teams;
  store->ListTeamFenwels(fenwel::ds::TeamFenwelQueryRequest(),
                         [&](std::unique_ptr<fenwel::ds::ItemQueryResponse> response) {
                           teams = std::move(response);
                         });
  hop();
  ASSERT_EQ(transport->requests().size(), 2u);
  // ReleaseHeld lets go of one held answer at a time, the oldest first: here the 429, and further
  // down the first page.
  ASSERT_TRUE(transport->ReleaseHeld());  // the pause is asked for
  task->RunUntil([&] { return answered == 1; });
  ASSERT_TRUE(transport->ReleaseHeld());  // the first page arrives during the pause
  // The hop lets the page leave the transport thread, and the pump then lets the task thread
  // handle it, which issues the request for the second page. This must happen before the raw call
  // is made.
  hop();
  pump();
  // Answers are taken in sending order, so the page with t2 must go to the waiting page request
  // and this one to the raw call. A swap would leave the listing without its second item.
  transport->Answer(200, "raw");
  Status raw_status = GENERIC_ERROR;
  host->ExecuteRawRequest("", "https://api.test/fenwel/apiv2/about", "", 0,
                          [&](Status status, const std::string&) { raw_status = status; });
  for (int64_t waited : {0, 1000, 999}) {
    SCOPED_TRACE(waited);
    clock.AdvanceMillis(waited);
    pump();
    hop();
    EXPECT_EQ(transport->requests().size(), 2u);
    EXPECT_EQ(teams, nullptr);
    EXPECT_EQ(raw_status, GENERIC_ERROR);
  }
  clock.AdvanceMillis(1);
  task->RunUntil([&] { return teams != nullptr && raw_status != GENERIC_ERROR; });
  // The account, the two pages and the raw call make four. The pages must also have been joined
  // into one response, with t2 after t1.
  ASSERT_EQ(transport->requests().size(), 4u);
  EXPECT_EQ(teams->status(), fenwel::ds::SUCCESS);
  ASSERT_EQ(teams->item_size(), 2);
  EXPECT_EQ(teams->item(1).id(), "t2");
  EXPECT_EQ(raw_status, SUCCESS);

  // A raw call answered with a Retry-After holds the next request.
  throttled.hold = false;
  transport->Answer(throttled);
  raw_status = GENERIC_ERROR;
  host->ExecuteRawRequest("", "https://api.test/fenwel/apiv2/about", "", 0,
                          [&](Status status, const std::string&) { raw_status = status; });
  task->RunUntil([&] { return raw_status != GENERIC_ERROR; });
  EXPECT_EQ(raw_status, TEMPORARILY_UNAVAILABLE);
  transport->Answer(200, "{}");
  int done = 0;
  store->GetAccount([&](Status, const fenwel::ds::Account&) { ++done; });
  // The same edge as before, split into 1999 ms and 1 ms: the count stays at five, the throttled
  // raw call included, and the account request becomes the sixth when the pause is over.
  clock.AdvanceMillis(1999);
  pump();
  hop();
  EXPECT_EQ(transport->requests().size(), 5u);
  clock.AdvanceMillis(1);
  task->RunUntil([&] { return done == 1; });
  EXPECT_EQ(transport->requests().size(), 6u);

  store->Shutdown();
  pump();
  store.reset();
  transport_thread.reset();
}

}  // namespace
}  // namespace brannic::fenwel_api
