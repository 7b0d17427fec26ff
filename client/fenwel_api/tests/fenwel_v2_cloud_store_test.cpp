#include "client/fenwel_api/fenwel_v2_cloud_store.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/base/blocking_io.h"
#include "client/base/tests/test_support.h"
#include "client/base/thread.h"
#include "client/base/trace.h"
#include "client/fenwel_api/content_transfer.h"
#include "client/common/sqlite_query_page.h"
#include "client/fenwel_api/fenwel_util.h"
#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "sparrin/clients/cpp/util/base64.h"
#include <json/reader.h>
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/curl_http_transport.h"
#include "testing/filesync/fake_cloud.h"
#include "testing/filesync/file_content_cache.h"
#include "testing/filesync/recording_metrics_delegate.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/scripted_http_transport.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::fenwel_api {
namespace {

using brannic::testing::CurlHttpTransport;
using brannic::testing::FakeCloud;
using brannic::testing::RecordingMetricsDelegate;
using brannic::testing::ScopedLogCapture;
using brannic::testing::ScriptedHttpTransport;

int CountLines(ScopedLogCapture& log, const std::string& fragment) {
  int count = 0;
  for (const auto& line : log.sink().lines()) {
    if (line.text.find(fragment) != std::string::npos) ++count;
  }
  return count;
}

// The one query value of `name` in a fake-cloud log entry, or "<absent>".
std::string Query(const Json::Value& entry, const char* name) {
  const Json::Value& values = entry["query"][name];
  return values.isArray() && values.size() == 1 ? values[0].asString() : "<absent>";
}

bool HasHeader(const Json::Value& entry, const std::string& name) {
  for (const Json::Value& header : entry["headers"]) {
    if (header[0].asString() == name) return true;
  }
  return false;
}

std::unique_ptr<sparrin::client::OAuth2Credential> Credential() {
  auto credential = std::make_unique<sparrin::client::OAuth2Credential>();
  credential->set_access_token(FakeCloud::kToken);
  return credential;
}

// The store as the facade runs it: HTTP on a transport thread, answers on the task thread.
class StoreTest : public brannic::testing::FakeCloudSuite {
 protected:
  void SetUp() override {
    FakeCloudSuite::SetUp();
    options_.set_backend_type(CUSTOM);
    options_.set_custom_api_host(cloud_->Url(""));
    options_.set_opaque_value_24(3);
  }

  void TearDown() override {
    // Handlers hold the store: drain both threads before they stop.
    Drain();
    store_.reset();
    task_.reset();
    transport_thread_.reset();
  }

  std::unique_ptr<sparrin::client::HttpTransport> Curl() {
    // The options point at the configuration's error handler: the store keeps it alive.
    config_ = std::make_unique<sparrin::client::TransportConfig>();
    sparrin::client::TransportOptions transport_options = config_->default_transport_options();
    transport_options.set_ca_certificates_path(cloud_->ca_path());
    auto curl = std::make_unique<CurlHttpTransport>(transport_options);
    // Thumbnails live on the content host; the fake answers for it too.
    curl->AddConnectTo("content.example.com:443:127.0.0.1:" + std::to_string(cloud_->port()));
    curl_ = curl.get();
    return curl;
  }

  // Makes and initializes the store on the task thread; `same_runner` hands the task runner in
  // as the transport runner as well.
  void Start(std::unique_ptr<sparrin::client::HttpTransport> transport = nullptr,
             bool same_runner = false) {
    task_ = std::make_unique<Thread>("task", nullptr);
    transport_thread_ = std::make_unique<Thread>("transport", nullptr);
    if (!transport) transport = Curl();
    store_ = MakeFenwelV2CloudStore(options_, std::move(config_), std::move(transport),
                                    Credential(), nullptr, tracer_);
    OnTask([&] {
      store_->SetMetricsDelegate(&metrics_);
      Status status = GENERIC_ERROR;
      int calls = 0;
      store_->Initialize(init_options_, {}, false, &platform_, task_->task_runner(),
                         same_runner ? task_->task_runner() : transport_thread_->task_runner(),
                         [&](Status answered) {
                           status = answered;
                           ++calls;
                         });
      EXPECT_EQ(status, SUCCESS);
      EXPECT_EQ(calls, 1);
    });
  }

  void OnTask(std::function<void()> work) {
    std::promise<void> done;
    task_->PostTask(Location("OnTask", "test", 0), [&] {
      work();
      done.set_value();
    });
    done.get_future().get();
  }

  // Lets every answer already on its way reach the task thread.
  void Drain() {
    if (!task_) return;
    for (int round = 0; round < 3; ++round) {
      if (curl_ != nullptr) {
        std::promise<void> done;
        curl_->Post([&] { done.set_value(); });
        done.get_future().get();
      }
      std::promise<void> hop;
      transport_thread_->PostTask(Location("Drain", "test", 0), [&] { hop.set_value(); });
      hop.get_future().get();
      OnTask([] {});
    }
  }

  // Issues `call` on the task thread and waits for the value its callback hands over.
  template <typename T>
  T Await(std::function<void(std::function<void(T)>)> call) {
    auto answer = std::make_shared<std::promise<T>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    OnTask([&] {
      call([answer, calls](T value) {
        if (++*calls == 1) answer->set_value(std::move(value));
      });
    });
    auto future = answer->get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    T value = future.get();
    Drain();
    EXPECT_EQ(calls->load(), 1);
    return value;
  }

  std::string RootId() {
    return Await<std::string>([&](auto done) {
      store_->GetRootId([done](const std::string& id) { done(id); });
    });
  }

  fenwel::ds::MutateItemResponse Remove(const MutateItemRequest& request) {
    return Await<fenwel::ds::MutateItemResponse>([&](auto done) {
      store_->Remove(request, [done](const fenwel::ds::MutateItemResponse& r) { done(r); });
    });
  }

  fenwel::ds::MutateItemResponse Delete(const MutateItemRequest& request) {
    return Await<fenwel::ds::MutateItemResponse>([&](auto done) {
      store_->Delete(request, [done](const fenwel::ds::MutateItemResponse& r) { done(r); });
    });
  }

  using Ids = std::pair<Status, std::vector<std::string>>;
  Ids CloudIds() {
    return Await<Ids>([&](auto done) {
      store_->FetchCloudIds(
          [done](Status status, const std::vector<std::string>& ids) { done({status, ids}); });
    });
  }

  using Stats = std::pair<Status, fenwel::ds::VorskStats>;
  Stats DumpStats() {
    return Await<Stats>([&](auto done) {
      store_->GetDumpStats(
          [done](Status status, const fenwel::ds::VorskStats& stats) { done({status, stats}); });
    });
  }

  using Prefs = std::pair<Status, fenwel::ds::UserPrefList>;
  Prefs FeatureSwitches() {
    return Await<Prefs>([&](auto done) {
      store_->GetFeatureSwitches(
          [done](Status status, const fenwel::ds::UserPrefList& prefs) { done({status, prefs}); });
    });
  }

  Json::Value ApiLog() { return cloud_->Log(true); }

  // A real recorder over a capturing sink for the store made by the next Start.
  void Trace(int32_t min_level, bool force) {
    trace_sink_ = std::make_shared<brannic::testing::CapturingTraceSink>();
    recorder_ = std::make_unique<TraceRecorder>(trace_sink_, min_level, force);
    tracer_ = recorder_.get();
  }

  // Declared first: outlives the store and its threads.
  std::shared_ptr<brannic::testing::CapturingTraceSink> trace_sink_;
  std::unique_ptr<TraceRecorder> recorder_;
  TraceRecorder* tracer_ = nullptr;
  FenwelOptions options_;
  options::InitializeOptions init_options_;
  BlockingIoRunnerHolder platform_{nullptr, nullptr};
  RecordingMetricsDelegate metrics_;
  std::unique_ptr<Thread> task_;
  std::unique_ptr<Thread> transport_thread_;
  CurlHttpTransport* curl_ = nullptr;
  std::unique_ptr<sparrin::client::TransportConfig> config_;
  std::shared_ptr<CloudDataSource> store_;
};

TEST_F(StoreTest, OneRunnerForBothReportsTheCheckOnceAndStillWorks) {
  ScopedLogCapture log;
  metrics_.ExpectAssertions(1);
  Start(nullptr, /*same_runner=*/true);
  EXPECT_EQ(CountLines(log, "Assertion failed: (task_executor != transport_executor)"), 1);
  EXPECT_EQ(metrics_.assertions(), 1);
  EXPECT_EQ(metrics_.attached(), 1);
  EXPECT_EQ(RootId(), "root");
}

TEST_F(StoreTest, RootIdFromTheAccountOrEmpty) {
  Start();
  Json::Value seed;
  seed["about"]["rootFolderId"] = "r0";
  cloud_->Seed(seed);
  ApiLog();
  EXPECT_EQ(RootId(), "r0");
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["path"].asString(), "/fenwel/apiv2/about");
  EXPECT_EQ(Query(log[0], "fields"), "rootFolderId,quotaBytesTotal,quotaBytesUsedAggregate,quotaType,user");
  EXPECT_EQ(Query(log[0], "reason"), "304");
  EXPECT_EQ(Query(log[0], "syncType"), "2");
  EXPECT_EQ(Query(log[0], "openFenwel"), "false");
  EXPECT_TRUE(HasHeader(log[0], "Authorization"));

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

TEST_F(StoreTest, AccountCarriesQuotaAndUser) {
  Start();
  Json::Value answer;
  answer[0]["body"]["rootFolderId"] = "r";
  answer[0]["body"]["quotaBytesTotal"] = "1024";
  answer[0]["body"]["quotaType"] = "UNLIMITED";
  answer[0]["body"]["user"]["displayName"] = "Ann";
  Json::Value second;
  second["rootFolderId"] = Json::nullValue;
  second["quotaType"] = "unlimited";
  answer[1]["body"] = second;
  cloud_->Script("/fenwel/apiv2/about", answer);
  using Answer = std::pair<Status, fenwel::ds::Account>;
  auto account = [&] {
    return Await<Answer>([&](auto done) {
      store_->GetAccount(
          [done](Status status, const fenwel::ds::Account& account) { done({status, account}); });
    });
  };
  Answer first = account();
  ASSERT_EQ(first.first, SUCCESS);
  EXPECT_EQ(first.second.user_metadata().root_folder_id(), "r");
  EXPECT_EQ(first.second.user_metadata().quota().quota_bytes_total(), 1024);
  EXPECT_EQ(first.second.user_metadata().quota().quota_bytes_used_aggregate(), 0);
  EXPECT_EQ(first.second.user_metadata().quota().quota_type(), fenwel::ds::UserMetadata::Quota::UNLIMITED);
  EXPECT_TRUE(first.second.has_user());
  Answer next = account();
  ASSERT_EQ(next.first, SUCCESS);
  EXPECT_EQ(next.second.user_metadata().root_folder_id(), "");
  EXPECT_EQ(next.second.user_metadata().quota().quota_type(), fenwel::ds::UserMetadata::Quota::LIMITED);
}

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

  Prefs prefs = FeatureSwitches();
  EXPECT_EQ(prefs.first, SUCCESS);
  ASSERT_EQ(prefs.second.user_pref_size(), 2);
  EXPECT_EQ(prefs.second.user_pref(0).key().key(), "linkedFolders");
  EXPECT_EQ(prefs.second.user_pref(1).value(), "on");

  ScopedLogCapture capture;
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
  request.mutable_request_descriptor()->set_reason(fenwel::ds::DataserviceRequestDescriptor::REASON_101);
  Remove(request);
  request.add_parent("p1");
  Remove(request);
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
  ASSERT_EQ(parents.size(), 1u);
  EXPECT_EQ(parents[0]["id"].asString(), "p3");
}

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
  EXPECT_EQ(static_cast<Status>(missing.status()), UNAVAILABLE_RESOURCE);
  EXPECT_FALSE(missing.has_item_id());
  EXPECT_FALSE(missing.has_item());
}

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

TEST_F(StoreTest, AfterShutdownNothingIsSentAndNothingAnswers) {
  Start();
  std::vector<std::string> order;
  OnTask([&] {
    auto* host = dynamic_cast<CloudRequestHost*>(store_.get());
    ASSERT_NE(host, nullptr);
    host->AddShutdownCallback([&] { order.push_back("first"); });
    host->AddShutdownCallback([&] { order.push_back("second"); });
    store_->SetShutdownCallback([&] { order.push_back("replaced"); });
    store_->SetShutdownCallback([&] { order.push_back("final"); });
    store_->Shutdown();
  });
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "final"}));
  ApiLog();

  ScopedLogCapture capture;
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
  EXPECT_EQ(CountLines(capture, "Shutdown called, cloud operation."), 7);
  EXPECT_EQ(ApiLog().size(), 0u);

  order.clear();
  OnTask([&] { store_->Shutdown(); });
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "final"}));
}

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

TEST_F(StoreTest, RawRequestsPostOrGetAndAuthorizeOnlyTheApiHost) {
  config_ = std::make_unique<sparrin::client::TransportConfig>();
  auto scripted = std::make_unique<ScriptedHttpTransport>(config_->default_transport_options());
  ScriptedHttpTransport* transport = scripted.get();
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
  Json::Value log = cloud_->Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(HasHeader(log[0], "Authorization"));
}

TEST_F(StoreTest, ASecondInitializeRewrapsTheTransportAndKeepsWorking) {
  Start();
  EXPECT_EQ(RootId(), "root");
  OnTask([&] {
    int calls = 0;
    store_->Initialize(options::InitializeOptions(), {}, true, nullptr, task_->task_runner(),
                       transport_thread_->task_runner(), [&](Status status) {
                         EXPECT_EQ(status, SUCCESS);
                         ++calls;
                       });
    EXPECT_EQ(calls, 1);
  });
  EXPECT_EQ(RootId(), "root");
  EXPECT_EQ(CloudIds().second.size(), 3u);
}

// Every body comes from the server: broken or mistyped answers give one classified answer each.
TEST_F(StoreTest, HostileAnswersGiveOneClassifiedAnswerEach) {
  Start();
  const std::vector<std::string> bodies = {
      "", "{", "[]", "null", "5", "{\"ids\": 5, \"items\": {\"a\": 1}, \"rootFolderId\": 7}",
      "{\"ids\": [1, null, {\"x\": 2}, \"ok\"], \"items\": [5, null, {\"namespace\": 3}]}",
      "{\"quotaBytesTotal\": {\"x\": 1}, \"quotaType\": [1], \"user\": \"nobody\"}",
      "{\"id\": [1], \"title\": 5, \"parents\": \"p\", \"labels\": 3}",
      std::string("{\"ids\": [\"a\"") + std::string(100000, ' ') + "]", "\xff\xfe{\"ids\":"};
  MutateItemRequest request;
  request.set_id("a");
  request.add_parent("p");
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 60));
    Json::Value answer;
    answer[0]["body_base64"] = brannic::testing::Base64Encode(body);
    answer[0]["headers"]["Content-Type"] = "application/json";
    for (const char* path : {"/fenwel/apiv2/about", "/fenwel/apiv2/settings",
                             "/fenwel/apiv2/files/generateIds", "/fenwel/apiv2/files/a/remove"}) {
      cloud_->Script(path, answer);
    }
    std::string root = RootId();
    EXPECT_TRUE(root.empty() || root == "root") << root;
    Stats stats = DumpStats();
    if (stats.first != SUCCESS) {
      EXPECT_EQ(stats.second.ByteSizeLong(), 0u);
    }
    Ids ids = CloudIds();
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
  cut[0]["body"] = "{\"ids\": [\"a\", \"b\"]}";
  cut[0]["cut"] = 5;
  cloud_->Script("/fenwel/apiv2/files/generateIds", cut);
  Ids ids = CloudIds();
  EXPECT_NE(ids.first, SUCCESS);
  EXPECT_TRUE(ids.second.empty());
}

// ---- content ----

std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

class ContentTest : public StoreTest {
 protected:
  struct Download {
    Status status = GENERIC_ERROR;
    std::string bytes;
    int chunks = 0;
  };

  // `answer` is what the chunk callback says to each chunk.
  Download Fetch(const std::string& id, const std::string& revision, int64_t offset,
                 int64_t length, Status answer = SUCCESS) {
    auto got = std::make_shared<Download>();
    Status status = Await<Status>([&](auto done) {
      store_->DownloadContent(
          id, revision, offset, length, true, nullptr,
          [got, answer](DataBuffer chunk) {
            got->bytes.append(reinterpret_cast<const char*>(chunk.data()),
                              static_cast<size_t>(chunk.size()));
            ++got->chunks;
            return answer;
          },
          [done](Status status) { done(status); });
    });
    got->status = status;
    return *got;
  }

  void SeedFile(const std::string& id, const std::string& content) {
    Json::Value seed;
    seed["files"][0]["id"] = id;
    seed["files"][0]["title"] = id;
    seed["files"][0]["content_base64"] = brannic::testing::Base64Encode(content);
    cloud_->Seed(seed);
    ApiLog();
  }

  std::string WriteSource(const std::string& content) {
    std::string path = dir_.path() + "/source";
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), file);
    fclose(file);
    return path;
  }

  fenwel::ds::MutateItemResponse Upload(const std::string& url, const fenwel::ds::Item& item,
                                        int64_t offset, int64_t length,
                                        ContentInputStream* input) {
    return Await<fenwel::ds::MutateItemResponse>([&](auto done) {
      store_->ResumableUpload(url, item, offset, length, input, &cache_,
                              [done](const fenwel::ds::MutateItemResponse& r) { done(r); });
    });
  }

  std::string StoredContent(const std::string& id) {
    std::string encoded = cloud_->State()["content"][id].asString();
    std::string decoded;
    EXPECT_TRUE(sparrin::client::Base64Decode(encoded, &decoded));
    return decoded;
  }

  brannic::testing::TempDir dir_;
  brannic::testing::FileContentCache cache_;
};

TEST_F(ContentTest, DownloadSendsItsRangeAndStreamsTheBytes) {
  Start();
  const std::string content = Bytes(1000);
  SeedFile("a", content);
  Download got = Fetch("a", "", 100, 50);
  EXPECT_EQ(got.status, SUCCESS);
  EXPECT_EQ(got.bytes, content.substr(100, 50));
  EXPECT_EQ(metrics_.first_chunks(), 1);
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["path"].asString(), "/fenwel/apiv2/files/a");
  EXPECT_EQ(Query(log[0], "alt"), "media");
  EXPECT_EQ(Query(log[0], "revisionId"), "<absent>");
  std::string range;
  for (const Json::Value& header : log[0]["headers"]) {
    if (header[0].asString() == "Range") range = header[1].asString();
  }
  EXPECT_EQ(range, "bytes=100-149");

  // A revision id (and an item id) that would rewrite the URL arrive as they are.
  Fetch("a", "r1&alt=json/x?", 0, 10);
  log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(Query(log[0], "revisionId"), "r1&alt=json/x?");
  EXPECT_EQ(Query(log[0], "alt"), "media");

  // Many chunks, one latency report per download.
  const std::string big = Bytes(300000);
  SeedFile("big", big);
  Download whole = Fetch("big", "", 0, static_cast<int64_t>(big.size()));
  EXPECT_EQ(whole.status, SUCCESS);
  EXPECT_EQ(whole.bytes, big);
  EXPECT_GT(whole.chunks, 1);
  EXPECT_EQ(metrics_.first_chunks(), 3);
}

TEST_F(ContentTest, AnErrorBodyNeverReachesTheChunkCallback) {
  Start();
  ScopedLogCapture capture;
  Download missing = Fetch("missing", "", 0, 10);
  EXPECT_EQ(missing.status, UNAVAILABLE_RESOURCE);
  EXPECT_EQ(missing.chunks, 0);
  EXPECT_EQ(CountLines(capture, "Failed to download content (UNAVAILABLE_RESOURCE)"), 1);
  EXPECT_EQ(CountLines(capture, "File not found: missing"), 1);  // the classified error body
  EXPECT_EQ(CountLines(capture, "does not match"), 0);
  EXPECT_EQ(metrics_.first_chunks(), 0);
}

TEST_F(ContentTest, ACancellingChunkCallbackEndsTheDownloadCancelled) {
  Start();
  const std::string big = Bytes(300000);
  SeedFile("big", big);
  Download cancelled = Fetch("big", "", 0, static_cast<int64_t>(big.size()), CANCELLED);
  EXPECT_EQ(cancelled.status, CANCELLED);
  EXPECT_EQ(cancelled.chunks, 1);
  Download failed = Fetch("big", "", 0, static_cast<int64_t>(big.size()), GENERIC_ERROR);
  EXPECT_EQ(failed.status, GENERIC_ERROR);
  EXPECT_EQ(failed.chunks, 1);
}

TEST_F(ContentTest, ThumbnailsStreamFromTheContentHost) {
  Start();
  const std::string thumbnail = Bytes(3000);
  Json::Value seed;
  seed["files"][0]["id"] = "a b";
  seed["files"][0]["thumbnail_base64"] = brannic::testing::Base64Encode(thumbnail);
  seed["files"][1]["id"] = "plain";
  cloud_->Seed(seed);
  ApiLog();
  auto thumb = [&](const std::string& id) {
    auto got = std::make_shared<Download>();
    got->status = Await<Status>([&](auto done) {
      store_->DownloadThumbnail(
          id,
          [got](DataBuffer chunk) {
            got->bytes.append(reinterpret_cast<const char*>(chunk.data()),
                              static_cast<size_t>(chunk.size()));
            ++got->chunks;
            return SUCCESS;
          },
          [done](Status status) { done(status); });
    });
    return *got;
  };

  Download got = thumb("a b");
  EXPECT_EQ(got.status, SUCCESS);
  EXPECT_EQ(got.bytes, thumbnail);
  EXPECT_GE(got.chunks, 1);
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"].asString(), "GET");
  EXPECT_EQ(log[0]["path"].asString(), "/a%20b=s128-thumb");  // the id escaped
  EXPECT_TRUE(log[0]["query"].isMember("nocache"));
  EXPECT_TRUE(HasHeader(log[0], "Authorization"));

  // No thumbnail: the error body is classified and never reaches the chunk callback.
  got = thumb("plain");
  EXPECT_EQ(got.status, UNAVAILABLE_RESOURCE);
  EXPECT_EQ(got.chunks, 0);

  // A local id has no thumbnail URL: one failed answer, nothing reaches the server.
  ApiLog();
  got = thumb("local-7");
  EXPECT_NE(got.status, SUCCESS);
  EXPECT_EQ(got.chunks, 0);
  EXPECT_EQ(ApiLog().size(), 0u);
}

TEST_F(ContentTest, ResumableUploadFromTheStartAndFromAnOffset) {
  Start();
  const std::string content = Bytes(1024);
  SeedFile("a", "old");
  std::string path = WriteSource(content);
  brannic::testing::FileInputStream input(path);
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
  fenwel::ds::MutateItemResponse uploaded = Upload(url.second, item, 0, 1024, &input);
  EXPECT_EQ(uploaded.status(), fenwel::ds::SUCCESS) << uploaded.error_message();
  EXPECT_EQ(uploaded.item_id(), "a");
  EXPECT_EQ(StoredContent("a"), content);

  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["method"].asString(), "PUT");
  EXPECT_EQ(log[0]["path"].asString(), "/upload/fenwel/apiv2/files/a");
  EXPECT_EQ(Query(log[0], "uploadType"), "resumable");
  EXPECT_EQ(Query(log[0], "supportsTeamFenwels"), "true");
  EXPECT_EQ(Query(log[0], "fields"), "kind");
  auto header = [](const Json::Value& entry, const std::string& name) {
    for (const Json::Value& pair : entry["headers"]) {
      if (pair[0].asString() == name) return pair[1].asString();
    }
    return std::string("<absent>");
  };
  EXPECT_EQ(header(log[0], "X-Upload-Content-Type"), "application/x-test");
  EXPECT_EQ(header(log[1], "Content-Length"), "1024");
  EXPECT_EQ(header(log[1], "Content-Range"), "<absent>");
  EXPECT_EQ(header(log[1], "Content-Type"), "application/x-test");

  // The server already holds 1000 bytes: the rest goes with its range.
  Json::Value seed;
  seed["uploads"]["u9"]["file_id"] = "a";
  seed["uploads"]["u9"]["received_base64"] =
      brannic::testing::Base64Encode(content.substr(0, 1000));
  cloud_->Seed(seed);
  std::string resume = cloud_->Url("/upload/fenwel/apiv2/files/a?uploadType=resumable&upload_id=u9");
  fenwel::ds::MutateItemResponse rest = Upload(resume, item, 1000, 24, &input);
  EXPECT_EQ(rest.status(), fenwel::ds::SUCCESS) << rest.error_message();
  log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(header(log[0], "Content-Range"), "bytes 1000-1023/1024");
  EXPECT_EQ(header(log[0], "Content-Length"), "24");
  EXPECT_EQ(log[0]["body_size"].asInt(), 24);
  EXPECT_EQ(StoredContent("a"), content);
}

TEST_F(ContentTest, UploadStatusGivesTheResumeOffset) {
  Start();
  struct Case {
    int status;
    const char* range;
    Status expected;
    int64_t offset;
  };
  const std::vector<Case> cases = {
      {308, "bytes=0-524287", SUCCESS, 524288}, {308, nullptr, SUCCESS, 0},
      {200, nullptr, SUCCESS, -1},              {201, "bytes=0-9", SUCCESS, -1},
      {308, "524287", kHttpError, 0},           {308, "bytes=0-", kHttpError, 0},
      {308, "bytes=0-12x", kHttpError, 0},      {308, "bytes=0-9223372036854775807", kHttpError, 0},
      {308, "bytes=0-99999999999999999999", kHttpError, 0},
      {204, nullptr, kHttpError, 0},
  };
  const std::string path = "/upload/fenwel/apiv2/files/a";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + (c.range ? c.range : "(none)"));
    Json::Value answer;
    answer[0]["status"] = c.status;
    if (c.range != nullptr) answer[0]["headers"]["Range"] = c.range;
    cloud_->Script(path, answer);
    using Offset = std::pair<Status, int64_t>;
    Offset got = Await<Offset>([&](auto done) {
      store_->FetchResumableUploadStatus(
          cloud_->Url(path + "?uploadType=resumable&upload_id=1"),
          [done](Status status, int64_t offset) { done({status, offset}); });
    });
    EXPECT_EQ(got.first, c.expected);
    EXPECT_EQ(got.second, c.offset);
  }
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), cases.size());
  EXPECT_EQ(log[0]["method"].asString(), "POST");
  bool range_sent = false;
  for (const Json::Value& pair : log[0]["headers"]) {
    if (pair[0].asString() == "Content-Range") range_sent = pair[1].asString() == "bytes */*";
  }
  EXPECT_TRUE(range_sent);
  EXPECT_EQ(log[0]["body_size"].asInt(), 0);
}

TEST_F(ContentTest, AFailedCacheReadWinsOverTheServersAnswer) {
  config_ = std::make_unique<sparrin::client::TransportConfig>();
  auto scripted = std::make_unique<ScriptedHttpTransport>(config_->default_transport_options());
  ScriptedHttpTransport* transport = scripted.get();
  transport->Answer(200, "{\"id\": \"a\"}");
  Start(std::move(scripted));
  std::string path = WriteSource(Bytes(1024));
  brannic::testing::FileInputStream input(path);
  cache_.FailReadsFrom(0, UNAVAILABLE_WHILE_OFFLINE);
  fenwel::ds::Item item;
  item.set_id("a");
  item.set_mime_type("text/plain");
  ScopedLogCapture capture;
  fenwel::ds::MutateItemResponse answer =
      Upload(cloud_->Url("/upload/fenwel/apiv2/files/a?upload_id=1"), item, 0, 1024, &input);
  EXPECT_EQ(static_cast<Status>(answer.status()), UNAVAILABLE_WHILE_OFFLINE);
  EXPECT_FALSE(answer.has_item());
  EXPECT_EQ(CountLines(capture, "Read to buffer failed with status UNAVAILABLE_WHILE_OFFLINE"), 1);
  EXPECT_EQ(transport->requests().size(), 1u);
}

TEST_F(ContentTest, ANewItemOpensItsUploadWithTheCreateBody) {
  Start();
  fenwel::ds::Item item;
  item.set_id("local-7");
  item.set_mime_type("image/png");
  MutateItemRequest create;
  create.set_type(MutateItemRequest::CREATE);
  create.set_title("Picture");
  create.set_existing_item_id("g42");
  create.add_parent("root");
  using Url = std::pair<Status, std::string>;
  auto open = [&](const MutateItemRequest& request) {
    return Await<Url>([&](auto done) {
      store_->GetResumableUploadUrl(item, request, [done](Status status, const std::string& url) {
        done({status, url});
      });
    });
  };
  Url url = open(create);
  ASSERT_EQ(url.first, SUCCESS);
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"].asString(), "POST");
  EXPECT_EQ(log[0]["path"].asString(), "/upload/fenwel/apiv2/files");
  EXPECT_EQ(Query(log[0], "uploadType"), "resumable");
  Json::Value body;
  ASSERT_TRUE(Json::Reader().parse(log[0]["body"].asString(), body));
  EXPECT_EQ(body["id"].asString(), "g42");
  EXPECT_EQ(body["title"].asString(), "Picture");
  EXPECT_TRUE(body["editable"].asBool());
  EXPECT_EQ(body["parents"][0]["id"].asString(), "root");

  // Without a reserved id the check is reported and the create still goes.
  metrics_.ExpectAssertions(2);
  ScopedLogCapture capture;
  create.clear_existing_item_id();
  EXPECT_EQ(open(create).first, SUCCESS);
  EXPECT_EQ(CountLines(capture, "Assertion failed: (!mutate_request.existing_item_id().empty())"), 1);
  EXPECT_EQ(CountLines(capture, "Missing existing item id on create request."), 1);
  EXPECT_EQ(ApiLog().size(), 1u);

  // No Location header: 57.
  Json::Value bare;
  bare[0]["status"] = 200;
  cloud_->Script("/upload/fenwel/apiv2/files", bare);
  create.set_existing_item_id("g43");
  Url none = open(create);
  EXPECT_EQ(none.first, kHttpError);
  EXPECT_EQ(none.second, "");
  EXPECT_EQ(CountLines(capture, "Missing Location header field when fetching resumable upload url"), 1);
}

// Every body and header of a transfer comes from the server.
TEST_F(ContentTest, HostileTransferAnswersEndOnceWithAClassifiedStatus) {
  Start();
  SeedFile("a", Bytes(100));
  struct Case {
    int status;
    std::string body;
    int cut;  // -1: whole
    const char* content_range;
    bool success;
  };
  const std::vector<Case> downloads = {
      {206, std::string(500, 'x'), -1, "bytes 0-9/100", true},  // more than the range asked
      {206, std::string(50, 'x'), 5, "bytes 0-49/100", false},  // cut short
      {206, "", -1, "bytes 99999999999999999999-1/x", true},
      {416, "", -1, "bytes */100", false},
      {404, "{\"error\": {\"errors\": [5, {\"reason\": [1]}], \"code\": \"x\"}}", -1, nullptr, false},
      {500, std::string(100000, '{'), -1, nullptr, false},
      {403, "{\"error\": {\"errors\": [{\"reason\": \"rateLimitExceeded\"}]}}", 30, nullptr, false},
  };
  for (const Case& c : downloads) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 40));
    Json::Value answer;
    answer[0]["status"] = c.status;
    answer[0]["body"] = c.body;
    if (c.cut >= 0) answer[0]["cut"] = c.cut;
    if (c.content_range != nullptr) answer[0]["headers"]["Content-Range"] = c.content_range;
    cloud_->Script("/fenwel/apiv2/files/a", answer);
    Download got = Fetch("a", "", 0, 10);
    EXPECT_EQ(got.status == SUCCESS, c.success) << got.status;
    if (!c.success) {
      EXPECT_NE(got.status, SUCCESS);
    }
    if (c.status >= 400) {
      EXPECT_EQ(got.chunks, 0);
    } else if (c.cut < 0) {
      EXPECT_EQ(got.bytes, c.body.substr(0, 10));  // never past the range asked for
    }
  }

  // Upload answers: mistyped or broken metadata, odd Location and Range headers.
  std::string path = WriteSource(Bytes(64));
  brannic::testing::FileInputStream input(path);
  fenwel::ds::Item item;
  item.set_id("a");
  item.set_mime_type("text/plain");
  const std::string upload_path = "/upload/fenwel/apiv2/files/a";
  for (const std::string& body : {std::string("{\"id\": 5, \"title\": [1]}"), std::string("{"),
                                  std::string("null"), std::string(70000, '[')}) {
    SCOPED_TRACE(body.substr(0, 40));
    Json::Value answer;
    answer[0]["body"] = body;
    cloud_->Script(upload_path, answer);
    fenwel::ds::MutateItemResponse uploaded =
        Upload(cloud_->Url(upload_path + "?upload_id=1"), item, 0, 64, &input);
    if (uploaded.status() == fenwel::ds::SUCCESS) {
      EXPECT_EQ(uploaded.item_id(), "");
    }
  }
  Json::Value odd;
  odd[0]["headers"]["Location"] = "";
  cloud_->Script(upload_path, odd);
  using Url = std::pair<Status, std::string>;
  Url url = Await<Url>([&](auto done) {
    store_->GetResumableUploadUrl(item, MutateItemRequest(),
                                  [done](Status status, const std::string& url) {
                                    done({status, url});
                                  });
  });
  EXPECT_EQ(url, Url(SUCCESS, ""));
}

// ---- writes and reads ----

class MutationTest : public StoreTest {
 protected:
  using Answer = fenwel::ds::MutateItemResponse;
  Answer Run(void (CloudDataSource::*operation)(const MutateItemRequest&,
                                                CloudDataSource::MutateCallback),
             const MutateItemRequest& request) {
    return Await<Answer>([&](auto done) {
      ((*store_).*operation)(request, [done](const Answer& answer) { done(answer); });
    });
  }

  std::unique_ptr<fenwel::ds::ItemQueryResponse> Find(const std::vector<std::string>& ids) {
    fenwel::ds::FindByIdsRequest request;
    for (const std::string& id : ids) request.add_id(id);
    auto found = Await<std::shared_ptr<fenwel::ds::ItemQueryResponse>>([&](auto done) {
      store_->QueryByIds(request, [done](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) {
        done(std::shared_ptr<fenwel::ds::ItemQueryResponse>(std::move(r)));
      });
    });
    return std::make_unique<fenwel::ds::ItemQueryResponse>(*found);
  }

  static Json::Value Body(const Json::Value& entry) {
    Json::Value body;
    EXPECT_TRUE(Json::Reader().parse(entry["body"].asString(), body)) << entry["body"].asString();
    return body;
  }

  static std::string Header(const Json::Value& entry, const std::string& name) {
    for (const Json::Value& pair : entry["headers"]) {
      if (pair[0].asString() == name) return pair[1].asString();
    }
    return "<absent>";
  }
};

TEST_F(MutationTest, CreateCopyAndUpdateSendTheirBodies) {
  Start();
  ApiLog();
  MutateItemRequest create;
  create.set_type(MutateItemRequest::CREATE);
  create.set_existing_item_id("g1");
  create.set_title("Notes");
  create.set_description("d");
  create.set_starred(true);
  create.set_mime_type("text/plain");
  create.set_modified_date_millis(1700000000123);
  create.set_create_date_millis(4102444800000);  // 2100
  create.set_folder_color_rgb(0x00ff00);
  create.add_parent("root");
  Answer created = Run(&CloudDataSource::Create, create);
  EXPECT_EQ(created.status(), fenwel::ds::SUCCESS) << created.error_message();
  EXPECT_EQ(created.item_id(), "g1");
  EXPECT_EQ(created.item().title(), "Notes");
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"].asString(), "POST");
  EXPECT_EQ(Query(log[0], "supportsTeamFenwels"), "true");
  Json::Value body = Body(log[0]);
  EXPECT_EQ(body["id"].asString(), "g1");
  EXPECT_EQ(body["modifiedDate"].asString(), "2023-11-14T22:13:20.123Z");
  EXPECT_EQ(body["createdDate"].asString(), "2100-01-01T00:00:00.000Z");
  EXPECT_EQ(body["folderColorRgb"].asString(), "#00ff00");
  EXPECT_TRUE(body["labels"]["starred"].asBool());
  EXPECT_FALSE(body["labels"].isMember("trashed"));
  EXPECT_TRUE(body["editable"].asBool());
  EXPECT_EQ(body["parents"][0]["id"].asString(), "root");

  ScopedLogCapture capture;
  create.set_existing_item_id("g2");
  create.set_folder_color_rgb(0x1000000);
  EXPECT_EQ(Run(&CloudDataSource::Create, create).status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(CountLines(capture, "Bad folder color error [1000000]"), 1);
  EXPECT_FALSE(Body(ApiLog()[0]).isMember("folderColorRgb"));

  MutateItemRequest copy;
  copy.set_source_id("g1");
  copy.set_title("Copy of notes");
  copy.add_parent("p9");
  Answer copied = Run(&CloudDataSource::Copy, copy);
  EXPECT_EQ(copied.status(), fenwel::ds::SUCCESS);
  EXPECT_NE(copied.item_id(), "g1");  // the new copy's id
  EXPECT_EQ(copied.item().title(), "Copy of notes");
  log = ApiLog();
  EXPECT_EQ(log[0]["path"].asString(), "/fenwel/apiv2/files/g1/copy");
  EXPECT_EQ(Body(log[0])["parents"][0]["id"].asString(), "p9");

  std::string etag = cloud_->State()["files"]["g1"]["etag"].asString();
  MutateItemRequest update;
  update.set_type(MutateItemRequest::UPDATE);
  update.set_id("g1");
  update.set_title("Renamed");
  update.set_etag(etag);
  update.add_add_parent("p1");
  update.add_add_parent("p2");
  update.add_remove_parent("root");
  Answer updated = Run(&CloudDataSource::Update, update);
  EXPECT_EQ(updated.status(), fenwel::ds::SUCCESS) << updated.error_message();
  EXPECT_EQ(updated.item().title(), "Renamed");
  log = ApiLog();
  EXPECT_EQ(log[0]["method"].asString(), "PUT");
  EXPECT_EQ(Header(log[0], "If-Match"), etag);
  EXPECT_EQ(Query(log[0], "addParents"), "p1,p2");
  EXPECT_EQ(Query(log[0], "removeParents"), "root");
  EXPECT_EQ(Query(log[0], "modifiedDateBehavior"), "FENWEL_UI_OFFLINE");
  // The old etag no longer matches.
  Answer stale = Run(&CloudDataSource::Update, update);
  EXPECT_EQ(static_cast<Status>(stale.status()), PRECONDITION_FAILED);
  ApiLog();

  // Only the viewed date: a get that says so.
  MutateItemRequest viewed;
  viewed.set_type(MutateItemRequest::UPDATE);
  viewed.set_id("g1");
  viewed.set_update_viewed_date(true);
  viewed.set_etag("\"anything\"");
  EXPECT_EQ(Run(&CloudDataSource::Update, viewed).status(), fenwel::ds::SUCCESS);
  log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"].asString(), "GET");
  EXPECT_EQ(Query(log[0], "updateViewedDate"), "true");
  viewed.set_title("Now a real update");
  Run(&CloudDataSource::Update, viewed);
  log = ApiLog();
  EXPECT_EQ(log[0]["method"].asString(), "PUT");
  EXPECT_EQ(Header(log[0], "If-Match"), "\"anything\"");
}

TEST_F(MutationTest, AConflictingCreateReadsTheReservedId) {
  Start();
  Json::Value seed;
  seed["files"][0]["id"] = "g7";
  seed["files"][0]["title"] = "Already here";
  cloud_->Seed(seed);
  Json::Value conflict;
  conflict[0]["status"] = 409;
  conflict[0]["reason"] = "conflict";
  MutateItemRequest create;
  create.set_type(MutateItemRequest::CREATE);
  create.set_title("T");
  create.set_existing_item_id("g7");

  cloud_->Script("/fenwel/apiv2/files", conflict, "POST");
  ApiLog();
  Answer resolved = Run(&CloudDataSource::Create, create);
  EXPECT_EQ(resolved.status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(resolved.item_id(), "g7");
  EXPECT_EQ(resolved.item().title(), "Already here");
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 3u);  // the create, the batch and its one part
  EXPECT_EQ(log[1]["path"].asString(), "/batch");
  EXPECT_EQ(log[2]["path"].asString(), "/fenwel/apiv2/files/g7");
  EXPECT_EQ(Query(log[2], "reason"), "202");
  EXPECT_EQ(Query(log[2], "errorRecovery"), "true");

  ScopedLogCapture capture;
  cloud_->Script("/fenwel/apiv2/files", conflict, "POST");
  create.set_existing_item_id("g8");  // not on the server
  Answer missing = Run(&CloudDataSource::Create, create);
  EXPECT_EQ(static_cast<Status>(missing.status()), UNAVAILABLE_RESOURCE);
  EXPECT_EQ(CountLines(capture, "Failed to query item g8 with status UNAVAILABLE_RESOURCE"), 1);

  // A reserved id that is local cannot be read back: no item.
  metrics_.ExpectAssertions(1);
  cloud_->Script("/fenwel/apiv2/files", conflict, "POST");
  create.set_existing_item_id("local-3");
  Answer none = Run(&CloudDataSource::Create, create);
  EXPECT_EQ(static_cast<Status>(none.status()), kHttpError);
  EXPECT_EQ(CountLines(capture, "Expected 1 item, got 0"), 1);
  EXPECT_EQ(CountLines(capture, "Existing item id is a local id."), 1);
}

TEST_F(MutationTest, QueryByIdsAnswersWhatItFinds) {
  Start();
  Json::Value seed;
  seed["files"][0]["id"] = "a";
  seed["files"][0]["title"] = "A";
  cloud_->Seed(seed);
  ApiLog();
  auto local = Find({"local-1", "local-2"});
  EXPECT_EQ(local->status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(local->item_size(), 0);
  EXPECT_EQ(ApiLog().size(), 0u);

  auto two = Find({"a", "nope"});
  EXPECT_EQ(two->status(), fenwel::ds::SUCCESS);
  ASSERT_EQ(two->item_size(), 1);
  EXPECT_EQ(two->item(0).title(), "A");
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(Query(log[1], "fields"), "*,teamFenwelId");
  EXPECT_EQ(Query(log[1], "reportPermissionErrors"), "true");

  auto one = Find({"nope", "local-9"});
  EXPECT_EQ(static_cast<Status>(one->status()), UNAVAILABLE_RESOURCE);
  EXPECT_EQ(one->item_size(), 0);
}

TEST_F(MutationTest, RevisionsCarryMillisecondDates) {
  Start();
  Json::Value answer;
  answer[0]["body"]["items"][0]["id"] = "r1";
  answer[0]["body"]["items"][0]["mimeType"] = "text/plain";
  answer[0]["body"]["items"][0]["modifiedDate"] = "2023-11-14T22:13:20.123Z";
  answer[0]["body"]["items"][0]["fileSize"] = "77";
  answer[0]["body"]["items"][0]["pinned"] = true;
  answer[0]["body"]["items"][1]["id"] = "r2";
  answer[0]["body"]["items"][1]["downloadUrl"] = Json::nullValue;
  answer[1]["body"] = "[";
  cloud_->Script("/fenwel/apiv2/files/a/revisions", answer);
  fenwel::ds::ListRevisionsRequest request;
  request.set_id("a");
  auto list = [&] {
    return Await<fenwel::ds::ListRevisionsResponse>([&](auto done) {
      store_->ListRevisions(request,
                            [done](const fenwel::ds::ListRevisionsResponse& r) { done(r); });
    });
  };
  ScopedLogCapture capture;
  fenwel::ds::ListRevisionsResponse revisions = list();
  EXPECT_EQ(revisions.status(), fenwel::ds::SUCCESS);
  ASSERT_EQ(revisions.revision_size(), 2);
  EXPECT_EQ(revisions.revision(0).modified_date_millis(), 1700000000123);
  EXPECT_EQ(revisions.revision(0).file_size(), 77);
  EXPECT_TRUE(revisions.revision(0).pinned());
  EXPECT_EQ(revisions.revision(1).modified_date_millis(), -1);
  EXPECT_TRUE(revisions.revision(1).has_download_url());
  EXPECT_EQ(revisions.revision(1).download_url(), "");
  EXPECT_FALSE(revisions.revision(1).has_file_size());
  EXPECT_EQ(static_cast<Status>(list().status()), kHttpError);
}

class BatchMutateTest : public MutationTest {
 protected:
  using Answers = std::vector<fenwel::ds::MutateItemResponse>;
  Answers Batch(std::vector<CloudDataSource::BatchContext> contexts) {
    auto shared = std::make_shared<std::vector<CloudDataSource::BatchContext>>(std::move(contexts));
    return Await<Answers>([&](auto done) {
      store_->BatchMutate(std::move(*shared), &cache_,
                          [done](const Answers& answers) { done(answers); });
    });
  }

  // A create, a copy, a delete, an update and a content upload, in that order.
  std::vector<CloudDataSource::BatchContext> FiveKinds(brannic::testing::FileInputStream* input) {
    std::vector<CloudDataSource::BatchContext> contexts(5);
    auto request = [](MutateItemRequest::Type type) {
      auto made = std::make_unique<MutateItemRequest>();
      made->set_type(type);
      return made;
    };
    contexts[0].request = request(MutateItemRequest::CREATE);
    contexts[0].request->set_existing_item_id("g1");
    contexts[0].request->set_title("New");
    contexts[1].request = request(MutateItemRequest::COPY);
    contexts[1].request->set_source_id("a");
    contexts[2].request = request(MutateItemRequest::DELETE);
    contexts[2].request->set_id("b");
    contexts[3].request = request(MutateItemRequest::UPDATE);
    contexts[3].request->set_id("a");
    contexts[3].request->set_title("A2");
    contexts[4].item_for_content_upload = std::make_unique<fenwel::ds::Item>();
    contexts[4].item_for_content_upload->set_id("c");
    contexts[4].item_for_content_upload->set_mime_type("application/octet-stream");
    contexts[4].content_stream = input;
    return contexts;
  }

  void SeedThree() {
    Json::Value seed;
    for (const char* id : {"a", "b", "c"}) {
      Json::Value file;
      file["id"] = id;
      file["title"] = std::string("T") + id;
      seed["files"].append(file);
    }
    cloud_->Seed(seed);
    ApiLog();
  }

  std::string Source(const std::string& content) {
    std::string path = dir_.path() + "/source";
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), file);
    fclose(file);
    return path;
  }

  brannic::testing::TempDir dir_;
  brannic::testing::FileContentCache cache_;
};

TEST_F(BatchMutateTest, AnEmptyBatchAnswersAtOnce) {
  Start();
  ApiLog();
  EXPECT_TRUE(Batch({}).empty());
  EXPECT_EQ(ApiLog().size(), 0u);
}

TEST_F(BatchMutateTest, EveryKindIsAnsweredInInputOrder) {
  Start();
  SeedThree();
  const std::string content = Bytes(5000);
  brannic::testing::FileInputStream input(Source(content));
  Answers answers = Batch(FiveKinds(&input));
  ASSERT_EQ(answers.size(), 5u);
  for (const auto& answer : answers) {
    EXPECT_EQ(answer.status(), fenwel::ds::SUCCESS) << answer.error_message();
  }
  EXPECT_EQ(answers[0].item_id(), "g1");
  EXPECT_EQ(answers[0].item().title(), "New");
  EXPECT_EQ(answers[1].item_id(), "a");  // a batched copy answers with its source
  EXPECT_EQ(answers[2].item_id(), "b");
  EXPECT_EQ(answers[3].item().title(), "A2");
  EXPECT_EQ(answers[4].item_id(), "c");
  Json::Value state = cloud_->State();
  EXPECT_FALSE(state["files"].isMember("b"));
  std::string stored;
  ASSERT_TRUE(sparrin::client::Base64Decode(state["content"]["c"].asString(), &stored));
  EXPECT_EQ(stored, content);
  Json::Value log = ApiLog();
  ASSERT_GE(log.size(), 1u);
  EXPECT_EQ(log[0]["path"].asString(), "/upload/fenwel");  // one exchange in the upload format
  EXPECT_EQ(log.size(), 6u);

  // A create that carries its content goes as one multipart upload.
  std::vector<CloudDataSource::BatchContext> with_content(1);
  with_content[0].request = std::make_unique<MutateItemRequest>();
  with_content[0].request->set_type(MutateItemRequest::CREATE);
  with_content[0].request->set_existing_item_id("g5");
  with_content[0].request->set_title("Photo");
  with_content[0].request->set_mime_type("image/png");
  with_content[0].content_stream = &input;
  Answers created = Batch(std::move(with_content));
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].status(), fenwel::ds::SUCCESS) << created[0].error_message();
  EXPECT_EQ(created[0].item_id(), "g5");
  ASSERT_TRUE(sparrin::client::Base64Decode(cloud_->State()["content"]["g5"].asString(), &stored));
  EXPECT_EQ(stored, content);
}

TEST_F(BatchMutateTest, AnswersOutOfOrderMakeEveryElementRetriable) {
  Start();
  Json::Value reset;
  reset["reverse_batches"] = true;
  cloud_->Reset(reset);
  SeedThree();
  brannic::testing::FileInputStream input(Source(Bytes(100)));
  metrics_.ExpectAssertions(1);
  ScopedLogCapture capture;
  Answers answers = Batch(FiveKinds(&input));
  ASSERT_EQ(answers.size(), 5u);
  for (const auto& answer : answers) {
    EXPECT_EQ(answer.status(), fenwel::ds::TEMPORARILY_UNAVAILABLE);
    EXPECT_EQ(answer.error_message(), "Received responses out-of-order");
  }
  EXPECT_GE(CountLines(capture, "Received response out of order. Expected item ID"), 1);
}

// ---- team spaces ----

class TeamSpaceTest : public MutationTest {
 protected:
  std::unique_ptr<fenwel::ds::ItemQueryResponse> List() {
    auto found = Await<std::shared_ptr<fenwel::ds::ItemQueryResponse>>([&](auto done) {
      store_->ListTeamFenwels(fenwel::ds::TeamFenwelQueryRequest(),
                              [done](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) {
                                done(std::shared_ptr<fenwel::ds::ItemQueryResponse>(std::move(r)));
                              });
    });
    return std::make_unique<fenwel::ds::ItemQueryResponse>(*found);
  }
};

TEST_F(TeamSpaceTest, ListingPagesThroughEveryTeamSpace) {
  Start();
  ScopedLogCapture capture;
  auto none = List();
  EXPECT_EQ(none->status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(none->item_size(), 0);
  EXPECT_EQ(CountLines(capture, "User has no team fenwels."), 1);
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(Query(log[0], "maxResults"), "100");
  EXPECT_EQ(Query(log[0], "fields").rfind("nextPageToken,items(id,name,", 0), 0u);

  Json::Value seed;
  for (int i = 0; i < 250; ++i) {
    Json::Value team;
    team["id"] = "t" + std::to_string(1000 + i);
    team["name"] = "Team " + std::to_string(i);
    seed["teamfenwels"].append(team);
  }
  cloud_->Seed(seed);
  ApiLog();
  auto all = List();
  EXPECT_EQ(all->status(), fenwel::ds::SUCCESS);
  ASSERT_EQ(all->item_size(), 250);
  EXPECT_EQ(all->item(0).id(), "t1000");
  EXPECT_EQ(all->item(249).title(), "Team 249");
  EXPECT_EQ(all->item(7).team_fenwel_id(), "t1007");
  EXPECT_EQ(CountLines(capture, "Getting another page of team fenwels. Count = 100"), 1);
  EXPECT_EQ(CountLines(capture, "Getting another page of team fenwels. Count = 200"), 1);
  EXPECT_EQ(ApiLog().size(), 3u);

  // A failed page ends the call with the failure.
  Json::Value failure;
  failure[0]["status"] = 500;
  failure[0]["reason"] = "backendError";
  cloud_->Script("/fenwel/apiv2/teamfenwels", failure);
  EXPECT_NE(List()->status(), fenwel::ds::SUCCESS);
  Json::Value garbage;
  garbage[0]["body"] = "{\"items\": [";
  cloud_->Script("/fenwel/apiv2/teamfenwels", garbage);
  auto broken = List();
  EXPECT_EQ(static_cast<Status>(broken->status()), kHttpError);
  EXPECT_EQ(broken->error_message(), "Couldn't parse team fenwels response.");
}

TEST_F(TeamSpaceTest, TeamSpaceObjectsBecomeItems) {
  Start();
  Json::Value answer;
  Json::Value& items = answer[0]["body"]["items"];
  items[0]["id"] = "t1";
  items[0]["name"] = std::string(5000, 'n');
  items[0]["colorRgb"] = "#00ff00";
  items[0]["createdDate"] = "2024-01-01T00:00:00.000Z";
  items[0]["capabilities"]["canEdit"] = true;
  items[0]["capabilities"]["canDeleteTeamFenwel"] = false;
  items[0]["capabilities"]["canPrint"] = "yes";  // mistyped: skipped
  items[0]["restrictions"]["domainUsersOnly"] = true;
  items[0]["permissionsSummary"]["memberCount"] = 12;
  items[0]["primaryDomainName"] = "example.test";
  items[1]["id"] = "t2";
  items[1]["colorRgb"] = "green";
  items[1]["trusted"] = false;
  items[2]["name"] = "no id";
  cloud_->Script("/fenwel/apiv2/teamfenwels", answer);
  metrics_.ExpectAssertions(1);
  ScopedLogCapture capture;
  auto list = List();
  ASSERT_EQ(list->item_size(), 3);
  const fenwel::ds::Item& first = list->item(0);
  EXPECT_EQ(first.title().size(), 4000u);
  EXPECT_EQ(first.team_fenwel_root_data().color_rgb(), 65280);
  EXPECT_TRUE(first.team_fenwel_root_data().trusted());
  EXPECT_EQ(first.create_date_millis(), 1704067200000);
  EXPECT_EQ(first.modified_date_millis(), 1704067200000);
  EXPECT_TRUE(first.capabilities().can_edit());
  EXPECT_TRUE(first.capabilities().has_can_delete());
  EXPECT_FALSE(first.capabilities().can_delete());
  EXPECT_FALSE(first.capabilities().has_can_print());
  EXPECT_TRUE(first.restrictions().domain_users_only());
  EXPECT_EQ(first.permission_summary().member_count(), 12);
  EXPECT_EQ(first.primary_domain_name(), "example.test");
  EXPECT_EQ(first.mime_type(), "application/vnd.morrin-apps.folder");
  EXPECT_FALSE(first.editable());
  EXPECT_FALSE(list->item(1).team_fenwel_root_data().has_color_rgb());
  EXPECT_FALSE(list->item(1).team_fenwel_root_data().trusted());
  EXPECT_EQ(CountLines(capture, "Bad theme color [green]"), 1);
  EXPECT_EQ(list->item(2).id(), "");
  EXPECT_EQ(CountLines(capture, "Assertion failed: (fenwel.has_id())"), 1);
}

TEST_F(TeamSpaceTest, AConflictingCreateSendsANewRequestIdNextTime) {
  Start();
  ApiLog();
  MutateItemRequest create;
  create.set_type(MutateItemRequest::CREATE);
  create.set_is_team_fenwel(true);
  create.set_stable_id(42);
  create.set_title("Ours");
  create.set_restriction_3(true);
  Json::Value conflict;
  conflict[0]["status"] = 409;
  conflict[0]["reason"] = "conflict";
  cloud_->Script("/fenwel/apiv2/teamfenwels/42", conflict, "POST");
  cloud_->Script("/fenwel/apiv2/teamfenwels/421", conflict, "POST");
  Answer first = Run(&CloudDataSource::Create, create);
  EXPECT_EQ(static_cast<Status>(first.status()), kHttpError);
  EXPECT_TRUE(first.is_team_fenwel());
  EXPECT_EQ(static_cast<Status>(Run(&CloudDataSource::Create, create).status()), kHttpError);
  Answer third = Run(&CloudDataSource::Create, create);
  EXPECT_EQ(third.status(), fenwel::ds::SUCCESS) << third.error_message();
  EXPECT_EQ(third.item().title(), "Ours");
  EXPECT_EQ(third.item_id(), third.item().team_fenwel_id());
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["path"].asString(), "/fenwel/apiv2/teamfenwels/42");
  EXPECT_EQ(log[1]["path"].asString(), "/fenwel/apiv2/teamfenwels/421");
  EXPECT_EQ(log[2]["path"].asString(), "/fenwel/apiv2/teamfenwels/422");
  Json::Value body = Body(log[2]);
  EXPECT_EQ(body["name"].asString(), "Ours");
  EXPECT_TRUE(body["restrictions"]["domainUsersOnly"].asBool());
  EXPECT_FALSE(body["restrictions"].isMember("teamMembersOnly"));
}

TEST_F(TeamSpaceTest, ATeamSpaceRootReadByIdIsTheTeamSpace) {
  Start();
  Json::Value seed;
  seed["files"][0]["id"] = "t1";
  seed["files"][0]["title"] = "root folder";
  seed["files"][0]["teamFenwelId"] = "t1";
  seed["teamfenwels"][0]["id"] = "t1";
  seed["teamfenwels"][0]["name"] = "Team One";
  cloud_->Seed(seed);
  auto found = Find({"t1"});
  EXPECT_EQ(found->status(), fenwel::ds::SUCCESS);
  ASSERT_EQ(found->item_size(), 1);
  EXPECT_EQ(found->item(0).title(), "Team One");
  EXPECT_EQ(found->item(0).team_fenwel_id(), "t1");
}

// ---- change listing ----

class ChangesTest : public StoreTest {
 protected:
  using Responses = std::vector<std::shared_ptr<fenwel::ds::ListChangesResponse>>;
  using Listed = std::pair<Status, Responses>;

  Listed List(const std::vector<fenwel::ds::ListChangesRequest>& requests) {
    return Await<Listed>([&](auto done) {
      store_->ListChanges(
          requests,
          [done](Status status,
                 std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>> responses) {
            Responses shared;
            for (auto& response : responses) shared.emplace_back(std::move(response));
            done({status, shared});
          });
    });
  }

  static fenwel::ds::ListChangesRequest Feed(int32_t max_results, const std::string& team = "") {
    fenwel::ds::ListChangesRequest request;
    request.set_start_change_id(1);
    request.set_max_results(max_results);
    if (!team.empty()) request.set_team_fenwel_id(team);
    return request;
  }

  // The API requests inside the batches, without the batches themselves.
  Json::Value Parts() {
    Json::Value parts(Json::arrayValue);
    for (const Json::Value& entry : ApiLog()) {
      if (entry["path"].asString() != "/batch") parts.append(entry);
    }
    return parts;
  }

  void SeedFiles(int count) {
    Json::Value seed;
    for (int i = 0; i < count; ++i) {
      Json::Value file;
      file["id"] = "f" + std::to_string(100000 + i);
      file["title"] = "F";
      seed["files"].append(file);
    }
    cloud_->Seed(seed);
    ApiLog();
  }
};

TEST_F(ChangesTest, NoRequestsSendNothing) {
  Start();
  ApiLog();
  Listed listed = List({});
  EXPECT_EQ(listed.first, SUCCESS);
  EXPECT_TRUE(listed.second.empty());
  EXPECT_EQ(ApiLog().size(), 0u);
}

TEST_F(ChangesTest, FeedsSendTheirParameters) {
  Start();
  SeedFiles(3);
  Json::Value team;
  team["teamfenwels"][0]["id"] = "t1";
  cloud_->Seed(team);
  ApiLog();
  Listed listed = List({Feed(1), Feed(50, "t1")});
  ASSERT_EQ(listed.first, SUCCESS);
  ASSERT_EQ(listed.second.size(), 2u);
  EXPECT_EQ(listed.second[0]->status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(listed.second[0]->largest_change_id(), 4);
  EXPECT_EQ(listed.second[0]->item_change_size(), 0);
  EXPECT_EQ(listed.second[1]->status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(listed.second[1]->item_change_size(), 1);
  Json::Value parts = Parts();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(Query(parts[0], "fields"), "kind,largestChangeId");
  EXPECT_EQ(Query(parts[0], "maxResults"), "1");
  EXPECT_EQ(Query(parts[0], "filters"), "FENWEL_DATASERVICE");
  EXPECT_EQ(Query(parts[0], "teamFenwelId"), "<absent>");
  EXPECT_EQ(Query(parts[0], "spaces"), "FENWEL");
  EXPECT_EQ(Query(parts[1], "teamFenwelId"), "t1");
  EXPECT_EQ(Query(parts[1], "filters"), "<absent>");
  EXPECT_EQ(Query(parts[1], "fields"), "<absent>");
  EXPECT_EQ(Query(parts[1], "includeTeamFenwelItems"), "true");
}

TEST_F(ChangesTest, ChangesArePagedUpToWhatWasAskedFor) {
  Start();
  SeedFiles(5100);
  ScopedLogCapture capture;
  Listed listed = List({Feed(5000)});
  ASSERT_EQ(listed.first, SUCCESS);
  const fenwel::ds::ListChangesResponse& response = *listed.second[0];
  EXPECT_EQ(response.status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(response.item_change_size(), 5000);
  EXPECT_EQ(response.item_change(0).change_id(), 1);
  EXPECT_EQ(response.item_change(4999).change_id(), 5000);
  EXPECT_EQ(response.item_change(10).item().title(), "F");
  Json::Value parts = Parts();
  ASSERT_EQ(parts.size(), 5u);
  for (const Json::Value& part : parts) EXPECT_EQ(Query(part, "maxResults"), "1000");
  EXPECT_EQ(Query(parts[0], "pageToken"), "<absent>");
  EXPECT_EQ(Query(parts[1], "pageToken"), "1000");
  EXPECT_EQ(CountLines(capture, "Getting another page of changes for My Fenwel. Count=1000, LastId=1000"), 1);
  EXPECT_EQ(CountLines(capture, "Getting another page of changes for My Fenwel."), 4);
}

TEST_F(ChangesTest, ChangeLogMembersBecomeItemChanges) {
  Start();
  Json::Value answers;
  answers[0]["body"]["largestChangeId"] = "12345";
  Json::Value& items = answers[0]["body"]["items"];
  items[0]["id"] = "7";
  items[0]["fileId"] = "gone";
  items[0]["deleted"] = true;
  items[1]["id"] = Json::nullValue;
  items[1]["fileId"] = "x";
  items[1]["file"]["id"] = "x";
  items[1]["file"]["title"] = "X";
  items[2]["id"] = "9";  // neither item nor deletion: reported and kept
  answers[1]["body"]["largestChangeId"] = Json::nullValue;
  answers[2]["body"]["kind"] = "no largest id";
  cloud_->Script("/fenwel/apiv2/changes", answers);
  metrics_.ExpectAssertions(1);
  Listed first = List({Feed(50, "t9")});
  const fenwel::ds::ListChangesResponse& response = *first.second[0];
  EXPECT_EQ(response.largest_change_id(), 12345);
  ASSERT_EQ(response.item_change_size(), 3);
  EXPECT_TRUE(response.item_change(0).deleted());
  EXPECT_EQ(response.item_change(0).team_fenwel_id(), "t9");  // from the request
  EXPECT_EQ(response.item_change(0).change_id(), 7);
  EXPECT_EQ(response.item_change(1).change_id(), 0);
  EXPECT_EQ(response.item_change(1).item().title(), "X");
  EXPECT_FALSE(response.item_change(2).has_item());
  Listed second = List({Feed(50)});
  EXPECT_EQ(second.second[0]->status(), fenwel::ds::SUCCESS);
  EXPECT_TRUE(second.second[0]->has_largest_change_id());
  EXPECT_EQ(second.second[0]->largest_change_id(), 0);
  Listed third = List({Feed(50)});
  EXPECT_EQ(static_cast<Status>(third.second[0]->status()), kHttpError);
}

TEST_F(ChangesTest, TransientFailuresAreRetriedTenPassesThenGivenUp) {
  init_options_.mutable_backoff_options()->set_initial_delay_ms(1);
  init_options_.mutable_backoff_options()->set_max_delay_ms(4);
  Start();
  ApiLog();
  Json::Value failures;
  for (int i = 0; i < 10; ++i) {
    failures[i]["body"] = "--broken";
    failures[i]["cut"] = 1;
  }
  cloud_->Script("/batch", failures);
  Listed listed = List({Feed(50)});
  EXPECT_EQ(listed.first, SUCCESS);
  EXPECT_EQ(static_cast<Status>(listed.second[0]->status()), UNAVAILABLE_WHILE_OFFLINE);
  EXPECT_EQ(ApiLog().size(), 10u);  // ten batches, none answered

  // A largest-id-only read is never retried.
  Json::Value busy;
  busy[0]["status"] = 503;
  busy[0]["reason"] = "backendError";
  cloud_->Script("/fenwel/apiv2/changes", busy);
  Listed once = List({Feed(1)});
  EXPECT_EQ(static_cast<Status>(once.second[0]->status()), TEMPORARILY_UNAVAILABLE);
  EXPECT_EQ(Parts().size(), 1u);
}

TEST_F(ChangesTest, AMixedPassResendsOnlyTheUnfinishedRequest) {
  Start();
  Json::Value reset;
  reset["max_page"] = 20;  // the server's own page limit
  cloud_->Reset(reset);
  SeedFiles(30);
  Json::Value team;
  team["teamfenwels"][0]["id"] = "t1";
  cloud_->Seed(team);
  ApiLog();
  // My Fenwel needs a second page; the team space's feed is done at once.
  Listed listed = List({Feed(25), Feed(25, "t1")});
  ASSERT_EQ(listed.second.size(), 2u);
  EXPECT_EQ(listed.second[0]->item_change_size(), 30);  // whole pages
  EXPECT_EQ(listed.second[1]->item_change_size(), 1);
  EXPECT_EQ(listed.second[1]->item_change(0).team_fenwel_id(), "t1");
  Json::Value parts = Parts();
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(Query(parts[2], "teamFenwelId"), "<absent>");
  EXPECT_EQ(Query(parts[2], "pageToken"), "20");
}

// ---- cloud query pages ----

class QueryPageTest : public StoreTest {
 protected:
  using Page = std::shared_ptr<LocalQueryPage>;
  Page Run(int32_t page_size, const ItemQuery& query) {
    return Await<Page>([&](auto done) {
      store_->Query(page_size, query, [done](Page page) { done(page); });
    });
  }
  Page Next(const Page& page) {
    return Await<Page>([&](auto done) {
      page->GetNextQueryPage([done](Page next) { done(next); });
    });
  }
  // The list requests the fake saw.
  Json::Value Lists() {
    Json::Value lists(Json::arrayValue);
    for (const Json::Value& entry : ApiLog()) {
      if (entry["path"].asString() == "/fenwel/apiv2/files") lists.append(entry);
    }
    return lists;
  }
  void SeedFiles(const std::vector<std::string>& titles) {
    Json::Value seed;
    for (size_t i = 0; i < titles.size(); ++i) {
      seed["files"][static_cast<int>(i)]["id"] = "q" + std::to_string(i);
      seed["files"][static_cast<int>(i)]["title"] = titles[i];
    }
    cloud_->Seed(seed);
    ApiLog();
  }
};

TEST_F(QueryPageTest, TheQueryBecomesListParameters) {
  Start();
  ApiLog();
  struct Case {
    std::vector<std::string> teams;
    std::vector<int> spaces;
    int sort;  // 0: none
    bool descending;
    bool folders_first;
    const char* corpora;
    const char* team;
    const char* spaces_text;
    const char* order_by;
  };
  const std::vector<Case> cases = {
      {{"ALL", "x"}, {}, 0, false, false, "default,allTeamFenwels", "<absent>", "<absent>",
       "<absent>"},
      {{"x", "ALL"}, {1, 3}, 4, true, true, "teamFenwel", "x", "fenwel,glimra",
       "folder,title desc"},
      {{}, {0, 2}, 5, true, true, "<absent>", "<absent>", "appDataFolder", "<absent>"},
      {{}, {}, 1, false, false, "<absent>", "<absent>", "<absent>", "modifiedDate"},
  };
  ScopedLogCapture capture;
  for (const Case& c : cases) {
    ItemQuery query;
    for (const std::string& team : c.teams) query.add_team_fenwel_id(team);
    for (int space : c.spaces) {
      query.add_spaces()->set_space(static_cast<fenwel::ds::SpaceSpec::Space>(space));
    }
    if (c.sort != 0) {
      query.mutable_sort_spec()->set_sort_type(static_cast<fenwel::ds::SortSpec::SortType>(c.sort));
      query.mutable_sort_spec()->set_direction(c.descending ? fenwel::ds::SortSpec::DESCENDING
                                                            : fenwel::ds::SortSpec::ASCENDING);
      query.mutable_sort_spec()->set_folders_first(c.folders_first);
    }
    Page page = Run(50000, query);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->QueryResponse()->status(), fenwel::ds::SUCCESS);
    Json::Value lists = Lists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(Query(lists[0], "maxResults"), "10000");
    EXPECT_EQ(Query(lists[0], "corpora"), c.corpora);
    EXPECT_EQ(Query(lists[0], "teamFenwelId"), c.team);
    EXPECT_EQ(Query(lists[0], "spaces"), c.spaces_text);
    EXPECT_EQ(Query(lists[0], "orderBy"), c.order_by);
    EXPECT_EQ(Query(lists[0], "includeUnsubscribed"), c.teams.empty() ? "<absent>" : "true");
    EXPECT_EQ(Query(lists[0], "supportsTeamFenwels"), "true");
  }
  EXPECT_EQ(CountLines(capture, "Queries should not be done on SpaceSpec::UNKNOWN"), 1);
  EXPECT_EQ(CountLines(capture, "Executing cloud query for team fenwel."), 2);
}

TEST_F(QueryPageTest, PagesFollowTheTokenSkipTeamRootsAndEnd) {
  Start();
  SeedFiles({"c", "a", "b"});
  Json::Value root;
  root["files"][0]["id"] = "t1";
  root["files"][0]["teamFenwelId"] = "t1";
  root["files"][0]["title"] = "team root";
  cloud_->Seed(root);
  ApiLog();
  ItemQuery query;
  query.mutable_sort_spec()->set_sort_type(fenwel::ds::SortSpec::TITLE);
  Page page = Run(2, query);
  // The page's response is replaced by the next page's.
  fenwel::ds::ItemQueryResponse first_page = *page->QueryResponse();
  const fenwel::ds::ItemQueryResponse* first = &first_page;
  ASSERT_EQ(first->item_size(), 2);
  EXPECT_TRUE(first->has_more());
  // Sorted by title within the page.
  EXPECT_LE(first->item(0).title(), first->item(1).title());
  Page second = Next(page);
  const fenwel::ds::ItemQueryResponse* last = second->QueryResponse();
  EXPECT_EQ(last->status(), fenwel::ds::SUCCESS);
  // Four files in all, the team root left out.
  EXPECT_EQ(first->item_size() + last->item_size(), 3);
  for (const fenwel::ds::Item& item : last->item()) EXPECT_NE(item.title(), "team root");
  EXPECT_FALSE(last->has_more());
  Json::Value lists = Lists();
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(Query(lists[1], "pageToken"), "2");
  Page over = Next(second);
  EXPECT_EQ(static_cast<Status>(over->QueryResponse()->status()), kParseError);
  EXPECT_EQ(over->QueryResponse()->error_message(), "Query is finished");
  EXPECT_EQ(Lists().size(), 0u);

  CachingInfo info;
  over->GetCachingInfo([&](CachingInfo answered) { info = answered; });
  EXPECT_TRUE(info.store_query && info.store_items);
  EXPECT_EQ(over->GetSharedResponse(), nullptr);
  EXPECT_NE(over->ReleaseResponsePtr(), nullptr);
  EXPECT_EQ(over->QueryResponse(), nullptr);
}

TEST_F(QueryPageTest, TooLargeAnswersShrinkThePageAndABusyServerKeepsTheToken) {
  Start();
  Json::Value large;
  for (int i = 0; i < 4; ++i) {
    large[i]["status"] = 500;
    large[i]["reason"] = "responseTooLarge";
  }
  cloud_->Script("/fenwel/apiv2/files", large, "GET");
  ApiLog();
  ScopedLogCapture capture;
  Page page = Run(5000, ItemQuery());
  EXPECT_EQ(static_cast<Status>(page->QueryResponse()->status()), kResponseTooLarge);
  EXPECT_FALSE(page->QueryResponse()->has_more());
  Json::Value lists = Lists();
  ASSERT_EQ(lists.size(), 4u);
  const char* sizes[] = {"5000", "2500", "1250", "1000"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Query(lists[i], "maxResults"), sizes[i]);
  EXPECT_EQ(CountLines(capture, "Retryable error running query"), 3);
  EXPECT_EQ(CountLines(capture, "Non-retryable error running query"), 1);

  SeedFiles({"a", "b", "c"});
  Page busy_page = Run(2, ItemQuery());
  ASSERT_EQ(busy_page->QueryResponse()->item_size(), 2);
  Json::Value busy;
  busy[0]["status"] = 503;
  busy[0]["reason"] = "backendError";
  cloud_->Script("/fenwel/apiv2/files", busy, "GET");
  ApiLog();
  Page busy_answer = Next(busy_page);
  EXPECT_EQ(static_cast<Status>(busy_answer->QueryResponse()->status()), TEMPORARILY_UNAVAILABLE);
  EXPECT_TRUE(busy_answer->QueryResponse()->has_more());
  Page again = Next(busy_answer);
  EXPECT_EQ(again->QueryResponse()->status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(again->QueryResponse()->item_size(), 1);
  lists = Lists();
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(Query(lists[0], "pageToken"), "2");
  EXPECT_EQ(Query(lists[1], "pageToken"), "2");
}

TEST_F(QueryPageTest, AnIdAloneIsReadByIdAndNothingElseMayJoinIt) {
  Start();
  SeedFiles({"only"});
  ItemQuery by_id;
  by_id.set_id("q0");
  Page page = Run(10, by_id);
  ASSERT_EQ(page->QueryResponse()->item_size(), 1);
  EXPECT_EQ(page->QueryResponse()->item(0).title(), "only");
  EXPECT_FALSE(page->QueryResponse()->has_more());
  Page next = Next(page);
  EXPECT_EQ(static_cast<Status>(next->QueryResponse()->status()), kHttpError);
  EXPECT_EQ(next->QueryResponse()->error_message(), "Query is finished");

  by_id.add_title()->set_title("only");
  ApiLog();
  Page refused = Run(10, by_id);
  EXPECT_EQ(static_cast<Status>(refused->QueryResponse()->status()), kHttpError);
  EXPECT_EQ(refused->QueryResponse()->error_message(),
            "Unsupported query: id on top of other constraints.");
  EXPECT_EQ(ApiLog().size(), 0u);
}

// ---- trace spans ----

class TraceTest : public BatchMutateTest {
 protected:
  struct Span {
    std::string name;
    std::string function;
    std::vector<std::pair<std::string, std::string>> arguments;
  };

  // Spans begun since the last call, in order.
  std::vector<Span> Begun() {
    std::vector<Span> spans;
    std::vector<TraceEvent> events = trace_sink_->events();
    for (size_t i = seen_events_; i < events.size(); ++i) {
      if (events[i].phase() != TraceEvent::BEGIN) continue;
      Span span{events[i].name(), events[i].location().function_name(), {}};
      for (const TraceEventArgument& argument : events[i].argument()) {
        span.arguments.emplace_back(argument.name(), argument.value());
      }
      spans.push_back(span);
    }
    seen_events_ = events.size();
    return spans;
  }

  // Field-event notifications since the last call.
  std::vector<brannic::testing::CapturingTraceSink::FieldEventCall> FieldEvents() {
    auto calls = trace_sink_->field_events();
    std::vector<brannic::testing::CapturingTraceSink::FieldEventCall> fresh(
        calls.begin() + static_cast<std::ptrdiff_t>(seen_field_events_), calls.end());
    seen_field_events_ = calls.size();
    return fresh;
  }

  static std::string CodeName(int32_t code) {
    return FieldEvent_Name(static_cast<FieldEvent>(code));
  }

  size_t seen_events_ = 0;
  size_t seen_field_events_ = 0;
};

TEST_F(TraceTest, EveryOperationOpensItsSpanAndMarksAFailedAnswer) {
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
    int32_t code;
    const char* function;
    Arguments arguments;
    const char* failing_path;  // null: only a broken exchange fails the span
    const char* failing_method;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"root id", 15, "GetRootId", {}, "/fenwel/apiv2/about", "GET", [&] { RootId(); }},
      {"dump stats", 19, "GetDumpStats", {}, "/fenwel/apiv2/settings", "GET",
       [&] { DumpStats(); }},
      {"cloud ids", 17, "FetchCloudIds", {}, "/fenwel/apiv2/files/generateIds", "GET",
       [&] { CloudIds(); }},
      {"remove", 6, "Remove", {}, "/fenwel/apiv2/files/a/remove", "", [&] { Remove(on_a); }},
      {"update", 3, "Update", {}, "/fenwel/apiv2/files/a", "PUT",
       [&] { Run(&CloudDataSource::Update, on_a); }},
      {"copy", 5, "Copy", {}, "/fenwel/apiv2/files/a/copy", "POST",
       [&] { Run(&CloudDataSource::Copy, copy_a); }},
      {"create", 4, "Create", {}, "/fenwel/apiv2/files", "POST",
       [&] { Run(&CloudDataSource::Create, create); }},
      {"revisions", 14, "ListRevisions", {}, "/fenwel/apiv2/files/a/revisions", "GET",
       [&] {
         fenwel::ds::ListRevisionsRequest request;
         request.set_id("a");
         Await<fenwel::ds::ListRevisionsResponse>([&](auto done) {
           store_->ListRevisions(request,
                                 [done](const fenwel::ds::ListRevisionsResponse& r) { done(r); });
         });
       }},
      {"team spaces", 20, "ListTeamFenwels", {}, "/fenwel/apiv2/teamfenwels", "GET",
       [&] {
         Await<std::shared_ptr<fenwel::ds::ItemQueryResponse>>([&](auto done) {
           store_->ListTeamFenwels(
               fenwel::ds::TeamFenwelQueryRequest(),
               [done](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) {
                 done(std::shared_ptr<fenwel::ds::ItemQueryResponse>(std::move(r)));
               });
         });
       }},
      {"by ids", 2, "QueryByIds", {{"id_count", "2"}, {"id_0", "b"}}, nullptr, nullptr,
       [&] { Find({"local-1", "b", "c"}); }},
      {"batch", 16, "BatchMutate", {{"batch_size", "1"}}, nullptr, nullptr,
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
    for (bool failing : {false, true}) {
      if (failing && c.failing_path == nullptr) continue;
      SCOPED_TRACE(failing ? "failing" : "succeeding");
      if (failing) {
        Json::Value failure;
        failure[0]["status"] = 500;
        failure[0]["reason"] = "backendError";
        cloud_->Script(c.failing_path, failure, c.failing_method);
      }
      Begun();
      FieldEvents();
      c.run();
      std::vector<Span> spans = Begun();
      ASSERT_EQ(spans.size(), 1u);
      EXPECT_EQ(spans[0].name, CodeName(c.code));
      EXPECT_EQ(spans[0].function, c.function);
      EXPECT_EQ(spans[0].arguments, c.arguments);
      auto calls = FieldEvents();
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
    store_->ListChanges({feed, feed},
                        [done](Status status,
                               std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>>) {
                          done(status);
                        });
  });
  std::vector<Span> spans = Begun();
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].name, CodeName(34));
  EXPECT_EQ(spans[0].function, "AddListChangesRequestToBatch");
  EXPECT_EQ(spans[1].name, CodeName(34));
  EXPECT_EQ(spans[2].name, CodeName(11));
  EXPECT_EQ(spans[2].function, "ListChangesSync");
  EXPECT_EQ(spans[2].arguments, (std::vector<std::pair<std::string, std::string>>{
                                    {"batch_size", "2"}}));
  for (const auto& call : FieldEvents()) EXPECT_FALSE(call.error);

  ItemQuery query;
  query.set_trashed(false);
  auto list_page = [&] {
    return Await<std::shared_ptr<LocalQueryPage>>([&](auto done) {
      store_->Query(100, query, [done](std::shared_ptr<LocalQueryPage> page) { done(page); });
    });
  };
  ApiLog();
  list_page();
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  spans = Begun();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].name, CodeName(9));
  EXPECT_EQ(spans[0].function, "MakeFieldEvent");
  EXPECT_EQ(spans[0].arguments, (std::vector<std::pair<std::string, std::string>>{
                                    {"query", Query(log[0], "q") + " order by "}}));
  auto calls = FieldEvents();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[1].error);

  Json::Value failure;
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
  auto feed = [](int32_t max_results, const std::string& team_id) {
    fenwel::ds::ListChangesRequest request;
    request.set_start_change_id(1);
    request.set_max_results(max_results);
    if (!team_id.empty()) request.set_team_fenwel_id(team_id);
    return request;
  };
  auto list = [&](std::vector<fenwel::ds::ListChangesRequest> requests) {
    return Await<Status>([&](auto done) {
      store_->ListChanges(std::move(requests),
                          [done](Status status,
                                 std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>>) {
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
  EXPECT_EQ(names(Begun()), (std::vector<std::string>{
                                CodeName(34) + "@AddListChangesRequestToBatch",
                                CodeName(35) + "@AddListChangesRequestToBatch",
                                CodeName(10) + "@ListChangesSync"}));
  for (const auto& call : FieldEvents()) EXPECT_FALSE(call.error);

  // A broken batch exchange marks the span of the query by ids and of the batch mutation.
  Json::Value cut;
  cut[0]["status"] = 200;
  cut[0]["body"] = std::string(400, 'x');
  cut[0]["cut"] = 10;
  for (const char* operation : {"by ids", "batch"}) {
    SCOPED_TRACE(operation);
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
  cloud_->Reset(reverse);
  SeedThree();
  brannic::testing::FileInputStream input(Source(Bytes(100)));
  metrics_.ExpectAssertions(1);
  Begun();
  Batch(FiveKinds(&input));
  std::vector<std::string> begun = names(Begun());
  EXPECT_EQ(std::count(begun.begin(), begun.end(), CodeName(26) + "@MatchBatchResponses"), 1);

  // A change listing cut short by the shutdown marks its span failed; after the shutdown its
  // callback never runs.
  Json::Value held;
  held[0]["status"] = 200;
  held[0]["hold"] = true;
  cloud_->Script("/batch", held, "POST");
  ApiLog();
  FieldEvents();
  std::atomic<int> answered{0};
  OnTask([&] {
    store_->ListChanges({feed(50, "")},
                        [&answered](Status,
                                    std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>>) {
                          ++answered;
                        });
  });
  for (int tries = 0; tries < 3000 && cloud_->Log().size() == 0; ++tries) {
    std::this_thread::yield();
  }
  ASSERT_EQ(cloud_->Log().size(), 1u);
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
  Trace(0, false);
  Start();
  Json::Value seed;
  seed["files"][0]["id"] = "a";
  seed["files"][0]["thumbnail_base64"] = brannic::testing::Base64Encode("png");
  cloud_->Seed(seed);
  Begun();
  Await<Status>([&](auto done) {
    store_->DownloadThumbnail("a", [](DataBuffer) { return SUCCESS; },
                              [done](Status status) { done(status); });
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
  brannic::testing::FileInputStream input(Source("hello"));
  auto uploaded = Await<fenwel::ds::MutateItemResponse>([&](auto done) {
    store_->ResumableUpload(url.second, item, 0, 5, &input, &cache_,
                            [done](const fenwel::ds::MutateItemResponse& r) { done(r); });
  });
  EXPECT_EQ(uploaded.status(), fenwel::ds::SUCCESS) << uploaded.error_message();
  std::vector<Span> spans = Begun();
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].name, "Download Thumbnail");
  EXPECT_EQ(spans[0].function, "DownloadThumbnail");
  EXPECT_EQ(spans[0].arguments,
            (std::vector<std::pair<std::string, std::string>>{{"item", "a"}}));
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
    TearDown();
    seen_events_ = 0;
    seen_field_events_ = 0;
    Trace(setting.min_level, setting.force);
    Start();
    SeedThree();
    RootId();
    Await<Status>([&](auto done) {
      store_->DownloadContent("a", "r7", 5, 10, true, nullptr,
                              [](DataBuffer) { return SUCCESS; },
                              [done](Status status) { done(status); });
    });
    std::vector<Span> spans = Begun();
    auto calls = FieldEvents();
    // Field-event notifications come with the force flag; records with level 0.
    EXPECT_EQ(calls.size(), setting.force ? 2u : 0u);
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

// ---- hostile answers over the writes, batches, change feeds, team spaces and query pages ----

TEST_F(BatchMutateTest, HostileAnswersGiveOneClassifiedAnswerPerOperation) {
  ScopedLogCapture capture;
  Start();
  SeedThree();
  auto valid = [](int status) { return fenwel::ds::ResultStatus_IsValid(status); };
  MutateItemRequest update;
  update.set_id("a");
  update.set_title("A2");
  MutateItemRequest copy;
  copy.set_source_id("a");
  MutateItemRequest create;
  create.set_existing_item_id("g1");
  create.set_title("New");
  MutateItemRequest team_create;
  team_create.set_type(MutateItemRequest::CREATE);
  team_create.set_is_team_fenwel(true);
  team_create.set_stable_id(42);
  team_create.set_title("Ours");
  MutateItemRequest team_update;
  team_update.set_id("t1");
  team_update.set_is_team_fenwel(true);
  team_update.set_title("Renamed");
  auto mutate = [&](void (CloudDataSource::*operation)(const MutateItemRequest&,
                                                       CloudDataSource::MutateCallback),
                    const MutateItemRequest& request) {
    Answer answer = Run(operation, request);
    EXPECT_TRUE(valid(answer.status())) << answer.status();
  };
  struct Operation {
    const char* name;
    const char* path;  // the scripted path: the request itself or its batch part
    const char* method;
    std::function<void()> run;
  };
  const std::vector<Operation> operations = {
      {"update", "/fenwel/apiv2/files/a", "PUT", [&] { mutate(&CloudDataSource::Update, update); }},
      {"copy", "/fenwel/apiv2/files/a/copy", "POST",
       [&] { mutate(&CloudDataSource::Copy, copy); }},
      {"create", "/fenwel/apiv2/files", "POST", [&] { mutate(&CloudDataSource::Create, create); }},
      {"delete", "/fenwel/apiv2/files/a", "DELETE",
       [&] { mutate(&CloudDataSource::Delete, update); }},
      {"team create", "/fenwel/apiv2/teamfenwels/42", "POST",
       [&] { mutate(&CloudDataSource::Create, team_create); }},
      {"team update", "/fenwel/apiv2/teamfenwels/t1", "PUT",
       [&] { mutate(&CloudDataSource::Update, team_update); }},
      {"batch", "/fenwel/apiv2/files/a", "PUT",
       [&] {
         std::vector<CloudDataSource::BatchContext> contexts(1);
         contexts[0].request = std::make_unique<MutateItemRequest>(update);
         contexts[0].request->set_type(MutateItemRequest::UPDATE);
         Answers answers = Batch(std::move(contexts));
         ASSERT_EQ(answers.size(), 1u);
         EXPECT_TRUE(valid(answers[0].status()));
       }},
      {"by ids", "/fenwel/apiv2/files/b", "GET",
       [&] {
         auto found = Find({"b"});
         EXPECT_TRUE(valid(found->status()));
         if (found->status() != fenwel::ds::SUCCESS) { EXPECT_EQ(found->item_size(), 0); }
       }},
      {"changes", "/fenwel/apiv2/changes", "GET",
       [&] {
         fenwel::ds::ListChangesRequest feed;
         feed.set_start_change_id(1);
         feed.set_max_results(1);  // one pass: no retry waits on a real clock
         using Listed = std::pair<Status, std::vector<fenwel::ds::ListChangesResponse>>;
         Listed listed = Await<Listed>([&](auto done) {
           store_->ListChanges(
               {feed}, [done](Status status,
                              std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>> all) {
                 std::vector<fenwel::ds::ListChangesResponse> copies;
                 for (auto& response : all) copies.push_back(*response);
                 done({status, copies});
               });
         });
         EXPECT_TRUE(Status_IsValid(listed.first));
         ASSERT_EQ(listed.second.size(), 1u);
         EXPECT_TRUE(valid(listed.second[0].status()));
         EXPECT_LE(listed.second[0].item_change_size(), 1);
       }},
      {"team spaces", "/fenwel/apiv2/teamfenwels", "GET",
       [&] {
         auto listed = Await<std::shared_ptr<fenwel::ds::ItemQueryResponse>>([&](auto done) {
           store_->ListTeamFenwels(
               fenwel::ds::TeamFenwelQueryRequest(),
               [done](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) {
                 done(std::shared_ptr<fenwel::ds::ItemQueryResponse>(std::move(r)));
               });
         });
         EXPECT_TRUE(valid(listed->status()));
       }},
      {"query page", "/fenwel/apiv2/files", "GET",
       [&] {
         ItemQuery query;
         query.set_trashed(false);
         auto page = Await<std::shared_ptr<LocalQueryPage>>([&](auto done) {
           store_->Query(100, query, [done](std::shared_ptr<LocalQueryPage> p) { done(p); });
         });
         ASSERT_NE(page, nullptr);
         auto response = page->ReleaseResponsePtr();
         ASSERT_NE(response, nullptr);
         EXPECT_TRUE(valid(response->status()));
       }},
  };
  // Answers about another item or a team space without id are failed checks the store reports
  // and goes on from; here they are welcome, whatever their number.
  constexpr int32_t kAnyNumber = 1 << 20;
  int32_t reports_before = metrics_.assertions();
  metrics_.ExpectAssertions(kAnyNumber);
  Json::Value hostile = brannic::testing::FakeCloud::HostileAnswers();
  for (const Json::Value& answer : hostile) {
    SCOPED_TRACE(answer["body"].asString().substr(0, 60));
    for (const Operation& operation : operations) {
      SCOPED_TRACE(operation.name);
      Json::Value once(Json::arrayValue);
      once.append(answer);
      cloud_->Script(operation.path, once, operation.method);
      operation.run();
      // The scripted answer was the one taken: nothing of it is left for the next operation.
      bool used = false;
      for (const Json::Value& entry : ApiLog()) {
        used = used || (entry["path"].asString() == operation.path &&
                        entry["method"].asString() == operation.method);
      }
      EXPECT_TRUE(used);
    }
  }
  metrics_.ExpectAssertions(metrics_.assertions() - reports_before - kAnyNumber);
  // Checks failed by several operations each name their own operation in the log.
  const int team_checks = CountLines(capture, "Assertion failed: (fenwel.has_id())");
  EXPECT_GT(team_checks, 0);
  EXPECT_EQ(CountLines(capture, "ConvertTeamFenwelToItem Assertion failed: (fenwel.has_id())"),
            team_checks);
}

}  // namespace
}  // namespace brannic::fenwel_api
