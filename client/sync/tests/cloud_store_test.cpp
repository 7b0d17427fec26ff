/*
 * Drives the cloud store against a fake cloud, with a fake clock and a task queue that moves when
 * the test runs it, and checks what it answers, what it sends and how its limits change. The
 * limiter tests build a bare CloudStoreImpl; the fixture tests start a harness, usually seed the
 * cloud, issue a call through Await and compare the answers with the cloud's log and state.
 * Forwarded calls wait in the queue, so a test can look between posting and sending. Start must
 * come after SetUp, and tables that need a clean engine repeat TearDown, SetUp and Start for each
 * row.
 */
#include "client/sync/cloud_store.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "client/proto/status.pb.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/cloud_store_harness.h"
#include "testing/filesync/manual_task_runner.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using testing::CloudStoreHarness;
using testing::FileInputStream;
using testing::ScopedLogCapture;
using BatchContext = CloudStore::BatchContext;
using Response = fenwel::ds::MutateItemResponse;
using Responses = std::vector<Response>;

// Counts matching lines, not matches: a line that holds the fragment twice still adds one.
int CountLines(ScopedLogCapture& log, const std::string& fragment) {
  int count = 0;
  for (const auto& line : log.sink().lines()) {
    if (line.text.find(fragment) != std::string::npos) ++count;
  }
  return count;
}

// Makes content that repeats after 23 bytes: from 'a' it runs to 'w' and starts over, so bytes
// sent from a wrong offset show up in a comparison unless the shift is a multiple of 23. From 'k'
// the last two of a full run of 23 lie above 127, so that content is not plain ASCII. A count of 0
// gives an empty string.
std::string Bytes(size_t count, char seed = 'a') {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(seed + i % 23);
  return bytes;
}

// Headers are logged as [name, value] pairs. The first exact match wins, upper and lower case
// counting as different, and a missing header gives "" just as an empty one does.
std::string Header(const Json::Value& entry, const std::string& name) {
  for (const Json::Value& header : entry["headers"]) {
    if (header[0].asString() == name) return header[1].asString();
  }
  return "";
}

// The fake cloud's log in short: "batch" and "upload-batch" for batch calls and "part <method>
// <path>" for their parts, "start <path>" for a new resumable upload, "status" for a resumable
// status query, "put <bytes>" for content sent to a resumable upload, else method and path.
std::vector<std::string> Summary(const Json::Value& log) {
  std::vector<std::string> lines;
  for (const Json::Value& entry : log) {
    std::string method = entry["method"].asString();
    std::string path = entry["path"].asString();
    // One prefix at most is cut: "/upload/fenwel/apiv2/files/b" becomes "upload files/b", which no
    // longer starts with the second prefix, and "/fenwel/apiv2/files/a" becomes "files/a". Paths
    // such as "/batch" and "/upload/fenwel" fit neither and stay whole, which the comparisons
    // below count on.
    for (const char* prefix : {"/upload/fenwel/apiv2/", "/fenwel/apiv2/"}) {
      if (path.rfind(prefix, 0) == 0) {
        path = std::string(prefix).find("upload") != std::string::npos
                   ? "upload " + path.substr(strlen(prefix))
                   : path.substr(strlen(prefix));
      }
    }
    const Json::Value& query = entry["query"];
    // A query parameter is logged as a list of values, so the first one is read. Without the
    // isMember check a plain call would be looked up for a parameter it does not have.
    const bool resumable =
        query.isMember("uploadType") && query["uploadType"][0].asString() == "resumable";
    // The order of these tests matters. Parts of a batch come first, as they have an ordinary
    // method and path and would otherwise read like calls of their own.
    if (entry.isMember("batch_index")) {
      lines.push_back("part " + method + " " + path);
    } else if (method == "POST" && path == "/batch") {
      lines.push_back("batch");
    } else if (method == "PUT" && path == "/upload/fenwel") {
      // The path still has its full form here because the prefix loop needs "/apiv2/" after it.
      lines.push_back("upload-batch");
    } else if (query.isMember("upload_id")) {
      lines.push_back(Header(entry, "Content-Range") == "bytes */*"
                          ? "status"
                          : "put " + std::to_string(entry["body_size"].asInt()));
    } else if (resumable) {
      lines.push_back("start " + path);
    } else {
      lines.push_back(method + " " + path);
    }
  }
  return lines;
}

MutateItemRequest Update(const std::string& id, const std::string& title) {
  MutateItemRequest request;
  request.set_type(MutateItemRequest::UPDATE);
  request.set_id(id);
  request.set_title(title);
  return request;
}

// Fixture that owns the harness and the options it starts with. A test calls Start itself, which
// leaves room to set up a log capture first, and table tests call TearDown, SetUp and Start again
// so that back-off, quota window and scripted answers of one row cannot reach the next.
class CloudStoreTest : public testing::FakeCloudSuite {
 protected:
  // Uploads of this many bytes and more go the resumable way.
  static constexpr int64_t kMinimum = 64;

  void SetUp() override {
    FakeCloudSuite::SetUp();
    harness_ = std::make_unique<CloudStoreHarness>(cloud_);
    // Has to be set before Start, which passes options_ on. With 64, an upload of 63 bytes travels
    // in a batch and one of 64 bytes is resumable.
    options_.set_resumable_upload_minimum_size_bytes(kMinimum);
  }
  // Drops the engine while the test's own locals are still alive, which also makes it usable in
  // the middle of a test, before another SetUp.
  void TearDown() override { harness_.reset(); }

  void Start() { harness_->Start(options_); }
  CloudStoreImpl* store() { return harness_->cloud_store(); }

  // Titles follow from the ids, so "a" is called "Ta". The log is emptied at the end, so later
  // checks of it see just what the test itself causes; a test that seeds after making calls loses
  // their entries.
  void Seed(const std::vector<std::string>& ids) {
    Json::Value seed;
    for (const std::string& id : ids) {
      Json::Value file;
      file["id"] = id;
      file["title"] = "T" + id;
      seed["files"].append(file);
    }
    cloud_->Seed(seed);
    cloud_->Log(true);
  }

  // Issues `call` and runs the engine's thread until its one answer came; a second answer fails
  // the test.
  template <typename T>
  T Await(const std::function<void(std::function<void(T)>)>& call) {
    // Answers gather in a shared vector that the callback co-owns, so a late second answer has a
    // valid place to land even after this frame is gone.
    auto answers = std::make_shared<std::vector<T>>();
    call([answers](T value) { answers->push_back(std::move(value)); });
    harness_->RunUntil([&] { return !answers->empty(); });
    // Waiting stops at the first answer, so the rest of the queue is run as well; otherwise a
    // duplicate answer could still be queued and the count below would miss it.
    harness_->Drain();
    EXPECT_EQ(answers->size(), 1u);
    return std::move(answers->front());
  }

  // Runs what the engine's thread has queued until the fake cloud has logged `count` requests.
  bool RunUntilCloudSaw(size_t count) {
    // For tests whose answer is held back, where waiting for the callback would not end. The queue
    // is emptied before each look at the log, because a request is sent from a queued task, and
    // the yield gives other threads a turn. The number of tries is bounded so that a request that
    // does not come gives false instead of a hang.
    for (int tries = 0; tries < 100000; ++tries) {
      while (harness_->store().runner()->queued() > 0) harness_->store().runner()->RunNext();
      if (cloud_->Log().size() >= count) return true;
      std::this_thread::yield();
    }
    return false;
  }

  Responses Batch(std::vector<BatchContext> batch, CloudStore::UploadListener listener = {}) {
    // A BatchContext owns its request through a unique_ptr and so cannot be copied. The contexts
    // are moved out of the vector when Await issues the call, which happens once.
    auto held = std::make_shared<std::vector<BatchContext>>(std::move(batch));
    return Await<Responses>([&](auto done) {
      store()->BatchMutateWithListener(std::move(*held), harness_->cache_share(), listener, done);
    });
  }

  Response AwaitMutation(const std::function<void(CloudStore::MutateCallback)>& call) {
    // Mutation callbacks get a const reference, while Await collects values, so the response is
    // copied on its way and can be read after the callback has returned.
    return Await<Response>([&](auto done) { call([done](const Response& r) { done(r); }); });
  }

  std::shared_ptr<FileInputStream> Stream(const std::string& bytes) {
    return std::make_shared<FileInputStream>(harness_->Source(bytes));
  }

  // With neither an item for upload nor a stream, the entry belongs to the group that travels in
  // the metadata batch call.
  BatchContext MetadataOnly(const MutateItemRequest& request) {
    BatchContext context;
    context.request = std::make_unique<MutateItemRequest>(request);
    return context;
  }
  // A create that carries its content.
  BatchContext CreateWithContent(const std::string& reserved_id, size_t size) {
    // The reserved id is set both in the request and in the upload's item, so the answer and the
    // stored content can be looked up under the same name. entry_size must equal the stream's
    // length, as it is what the choice between a batched and a resumable upload goes by.
    BatchContext context;
    context.request = std::make_unique<MutateItemRequest>();
    context.request->set_type(MutateItemRequest::CREATE);
    context.request->set_title("new " + reserved_id);
    context.request->set_existing_item_id(reserved_id);
    context.request->add_parent("root");
    context.item_for_content_upload = std::make_unique<fenwel::ds::Item>();
    context.item_for_content_upload->set_id(reserved_id);
    context.item_for_content_upload->set_mime_type("text/plain");
    context.content_stream = Stream(Bytes(size));
    context.entry_size = static_cast<int64_t>(size);
    return context;
  }
  // New content for an item the cloud has.
  BatchContext ContentUpdate(const std::string& id, const std::string& bytes,
                             int64_t operation_id) {
    // No mutation request is set, so this entry is content alone. The operation id is what an
    // upload listener is called with, which is how a row can tell which upload it heard of.
    BatchContext context;
    context.item_for_content_upload = std::make_unique<fenwel::ds::Item>();
    context.item_for_content_upload->set_id(id);
    context.item_for_content_upload->set_mime_type("text/plain");
    context.content_stream = Stream(bytes);
    context.entry_size = static_cast<int64_t>(bytes.size());
    context.operation_id = operation_id;
    return context;
  }

  static bool IsLocal(const BatchContext& context) {
    // Reads the upload's item without a check, so it must not be given a metadata-only entry.
    return context.item_for_content_upload->id().rfind("local-", 0) == 0;
  }
  static std::vector<BatchContext> Single(BatchContext context) {
    // Built with push_back because a braced list would copy its elements, and these can only be
    // moved.
    std::vector<BatchContext> batch;
    batch.push_back(std::move(context));
    return batch;
  }

  // A batch whose update of "a" the cloud refuses for quota opens the quota window.
  void OpenQuotaWindow() {
    Json::Value quota;
    quota[0]["status"] = 403;
    quota[0]["reason"] = "quotaExceeded";
    quota[0]["message"] = "The user's quota is used up.";
    // The refusal is scripted for the update of "a" itself, not for the batch call around it: the
    // batch succeeds and one of its parts carries the quota answer.
    cloud_->Script("/fenwel/apiv2/files/a", quota, "PUT");
    std::vector<BatchContext> batch;
    batch.push_back(MetadataOnly(Update("a", "over quota")));
    Responses answers = Batch(std::move(batch));
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].status(), fenwel::ds::QUOTA_EXCEEDED);
    ASSERT_TRUE(store()->quota_exceeded());
    cloud_->Log(true);
  }

  std::string CloudContent(const std::string& id) {
    Json::Value content = cloud_->State()["content"][id];
    return content.isString() ? content.asString() : "<none>";
  }

  options::InitializeOptions options_;
  std::unique_ptr<CloudStoreHarness> harness_;
};

// ---- the batch-size limiter ----

// One step of a scripted run: move the clock, ask, and what the answer and the limit must be.
struct LimiterStep {
  int64_t advance_ms;
  enum { kIncrease, kDecrease } call;
  int32_t batch_size;  // for increases
  bool changed;
  int32_t limit_after;
};

// Each run gets its own store and clock, and the steps of a run build on one another: time adds up
// and the limit carries over. The store is given null collaborators, as the limiter needs just the
// clock and the options.
TEST(CloudStoreLimiterTest, ScriptedRunsRaiseAndLowerTheLimitOnlyWhenTheirIntervalsHavePassed) {
  struct Run {
    const char* name;
    int32_t configured;  // -1: the option left unset
    std::vector<LimiterStep> steps;
  };
  using S = LimiterStep;
  // In the first run the sixth full batch comes at 5 x 1000 + 5001 = 10001 ms, past the 10 s
  // interval, and reports a change although 64 is the ceiling. In the third, 32 is reached at 6 s,
  // the five batches of 10 do not count, and the fifth batch of 32 lifts the limit by 3 to 35. In
  // the last, a limit of 0 still reports a change on the increase but stays 0, and the decrease
  // brings it to 1.
  const std::vector<Run> runs = {
      {"five full batches within 10 s change nothing; the first after 10 s keeps the ceiling",
       -1,
       {{1000, S::kIncrease, 64, false, 64},
        {1000, S::kIncrease, 64, false, 64},
        {1000, S::kIncrease, 64, false, 64},
        {1000, S::kIncrease, 64, false, 64},
        {1000, S::kIncrease, 64, false, 64},
        {5001, S::kIncrease, 64, true, 64}}},
      {"decreases: refused within 5 s, halved at 6 s, refused 1 s later",
       -1,
       {{4999, S::kDecrease, 0, false, 64},
        {1001, S::kDecrease, 0, true, 32},
        {1000, S::kDecrease, 0, false, 32}}},
      {"batches smaller than the limit are not counted; full ones climb by the step",
       -1,
       {{6000, S::kDecrease, 0, true, 32},
        {11000, S::kIncrease, 10, false, 32},
        {0, S::kIncrease, 10, false, 32},
        {0, S::kIncrease, 10, false, 32},
        {0, S::kIncrease, 10, false, 32},
        {0, S::kIncrease, 10, false, 32},
        {0, S::kIncrease, 32, false, 32},
        {0, S::kIncrease, 32, false, 32},
        {0, S::kIncrease, 32, false, 32},
        {0, S::kIncrease, 32, false, 32},
        {0, S::kIncrease, 32, true, 35}}},
      {"halving stops at 1, where decreases are always refused",
       -1,
       {{5001, S::kDecrease, 0, true, 32},
        {5001, S::kDecrease, 0, true, 16},
        {5001, S::kDecrease, 0, true, 8},
        {5001, S::kDecrease, 0, true, 4},
        {5001, S::kDecrease, 0, true, 2},
        {5001, S::kDecrease, 0, true, 1},
        {5001, S::kDecrease, 0, false, 1},
        {60000, S::kDecrease, 0, false, 1}}},
      {"a configured 0 stays 0 on increases and becomes 1 on the first decrease",
       0,
       {{0, S::kIncrease, 0, false, 0},
        {0, S::kIncrease, 0, false, 0},
        {0, S::kIncrease, 0, false, 0},
        {0, S::kIncrease, 0, false, 0},
        {10001, S::kIncrease, 0, true, 0},
        {5001, S::kDecrease, 0, true, 1}}},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    testing::FakeClock clock;
    testing::RecordingMetricsDelegate metrics;
    CloudStoreImpl store(nullptr, nullptr, nullptr, &metrics, &clock);
    EXPECT_EQ(store.GetMaxBatchSize(), 0);  // no limiter before Initialize
    options::InitializeOptions options;
    if (run.configured >= 0) options.set_max_batch_size(run.configured);
    auto runner = std::make_shared<testing::ManualTaskRunner>();
    // Starts as a value other than SUCCESS, so the check after Initialize proves that the callback
    // ran. The runner is not run here, which means Initialize has to answer before it returns.
    Status initialized = INTERRUPTED;
    store.Initialize(options, {}, false, nullptr, runner, nullptr,
                     [&](Status status) { initialized = status; });
    ASSERT_EQ(initialized, SUCCESS);
    // With the option unset the limit is 64, while a configured 0 is kept as 0 and not read as
    // unset.
    EXPECT_EQ(store.GetMaxBatchSize(), run.configured >= 0 ? run.configured : 64);
    for (size_t i = 0; i < run.steps.size(); ++i) {
      const LimiterStep& step = run.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      clock.AdvanceMillis(step.advance_ms);
      // The result says whether the limiter acted, which is not the same as the limit having
      // moved: at the ceiling an increase gives true and leaves 64. That is why both are checked.
      bool changed = step.call == S::kIncrease ? store.MaybeIncreaseBatchSize(step.batch_size)
                                               : store.MaybeDecreaseBatchSize();
      EXPECT_EQ(changed, step.changed);
      EXPECT_EQ(store.GetMaxBatchSize(), step.limit_after);
    }
  }
}

// A second Initialize starts the limiter afresh.
TEST(CloudStoreLimiterTest, InitializeAgainReplacesTheLimiter) {
  testing::FakeClock clock;
  CloudStoreImpl store(nullptr, nullptr, nullptr, nullptr, &clock);
  auto runner = std::make_shared<testing::ManualTaskRunner>();
  options::InitializeOptions options;
  store.Initialize(options, {}, false, nullptr, runner, nullptr, [](Status) {});
  clock.AdvanceMillis(6000);
  // 6000 ms is past the decrease interval, so the first limiter does fall to 32 before it is
  // replaced. The 10 checked below then comes from the new options, not from the halved value.
  ASSERT_TRUE(store.MaybeDecreaseBatchSize());
  options.set_max_batch_size(10);
  store.Initialize(options, {}, false, nullptr, runner, nullptr, [](Status) {});
  EXPECT_EQ(store.GetMaxBatchSize(), 10);
  EXPECT_FALSE(store.MaybeDecreaseBatchSize());  // the new limiter's interval starts now
}

// ---- forwarding through the back-off ----

TEST_F(CloudStoreTest, TransientAnswersMakeTheNextCallWaitAndOtherAnswersResetTheDelay) {
  Start();
  Json::Value unavailable;
  unavailable[0]["status"] = 503;
  unavailable[0]["body"] = "busy";
  auto account = [&] {
    return Await<Status>([&](auto done) {
      store()->GetAccount([done](Status status, const fenwel::ds::Account&) { done(status); });
    });
  };
  auto root = [&] {
    return Await<std::string>(
        [&](auto done) { store()->GetRootId([done](const std::string& id) { done(id); }); });
  };
  struct Step {
    // One step of a sequence that shares a single store, so the steps depend on their order;
    // moving one changes what the next is posted with.
    const char* name;
    bool script_unavailable;
    std::function<bool()> call;  // true when the answer was the expected one
    uint32_t posted_with;        // the delay this call was posted with
    int64_t delay_after;
  };
  // The first 503 is posted with 0 and leaves 200; the next account call is posted with 200,
  // succeeds and leaves 0. After another 503 a root id answer brings 200 back to 0, and a root id
  // call that fails at rest leaves it at 0, since its callback passes on an id and no status.
  const std::vector<Step> steps = {
      {"at rest", false, [&] { return account() == SUCCESS; }, 0, 0},
      {"a 503", true, [&] { return account() == TEMPORARILY_UNAVAILABLE; }, 0, 200},
      {"the next call waits", false, [&] { return account() == SUCCESS; }, 200, 0},
      {"a 503 again", true, [&] { return account() == TEMPORARILY_UNAVAILABLE; }, 0, 200},
      {"a root id answer resets", false,
       [&] { return root() == testing::FakeCloud::kDefaultRootId; }, 200, 0},
      {"a failed root id answer never grows it", true, [&] { return root().empty(); }, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Both the account call and the root id call read this path, so the same script makes either
    // of them fail.
    if (step.script_unavailable) cloud_->Script("/fenwel/apiv2/about", unavailable);
    harness_->delays().clear();
    EXPECT_TRUE(step.call());
    // Comparing the whole list, cleared just before, also shows that the call was posted exactly
    // once and that a 503 is not retried behind the caller's back.
    EXPECT_EQ(harness_->delays(), std::vector<uint32_t>{step.posted_with});
    EXPECT_EQ(store()->current_backoff_delay_ms(), step.delay_after);
  }
}

// Each forwarded operation's answer reaches the back-off through the status its filter reads: a
// 503 on the operation's own request makes the next call wait.
TEST_F(CloudStoreTest, EveryForwardedOperationFeedsTheBackOffFromItsAnswer) {
  Start();
  Seed({"a"});
  fenwel::ds::Item item;
  item.set_id("a");
  item.set_mime_type("text/plain");
  using Url = std::pair<Status, std::string>;
  // A real upload URL is fetched first, because the last two rows need a session that the fake
  // cloud knows.
  Url url = Await<Url>([&](auto done) {
    store()->GetResumableUploadUrl(item, MutateItemRequest(),
                                   [done](Status status, const std::string& u) {
                                     done({status, u});
                                   });
  });
  ASSERT_EQ(url.first, SUCCESS);
  // Cuts the path out of the URL, from "/upload/" up to the '?': with these at 21 and 49, substr
  // takes 49 - 21 = 28 characters from 21. Rows keep a c_str() pointer into this string, so it has
  // to stay alive and unchanged for as long as they are used.
  const std::string upload_path = url.second.substr(
      url.second.find("/upload/"), url.second.find('?') - url.second.find("/upload/"));
  // "hello" is 5 bytes long, which matches the range 0 to 5 that the ResumableUpload row passes.
  std::shared_ptr<FileInputStream> input = Stream("hello");
  auto status_of = [](const Response& response) { return static_cast<int>(response.status()); };
  // A row scripts one failing answer by path and method and then makes the call. The method is
  // needed because several operations share a path: "files/a" is read by GET in two rows and
  // updated by PUT in another.
  struct Row {
    const char* name;
    const char* path;
    const char* method;
    // Callbacks of different shapes are brought down to one int. Where a response can be null, -1
    // stands for it, so a missing response fails the comparison instead of being read through a
    // null pointer.
    std::function<int()> call;  // the answered status
  };
  const std::vector<Row> rows = {
      {"GetFeatureSwitches", "/fenwel/apiv2/settings", "GET",
       [&] {
         return Await<int>([&](auto done) {
           store()->GetFeatureSwitches(
               [done](Status status, const fenwel::ds::UserPrefList&) { done(status); });
         });
       }},
      {"GetDumpStats", "/fenwel/apiv2/settings", "GET",
       [&] {
         return Await<int>([&](auto done) {
           store()->GetDumpStats(
               [done](Status status, const fenwel::ds::VorskStats&) { done(status); });
         });
       }},
      {"Query", "/fenwel/apiv2/files", "GET",
       [&] {
         ItemQuery query;
         query.set_starred(true);
         return Await<int>([&](auto done) {
           store()->Query(10, query, [done](std::shared_ptr<LocalQueryPage> page) {
             done(page && page->QueryResponse() ? page->QueryResponse()->status() : -1);
           });
         });
       }},
      {"QueryByIds", "/fenwel/apiv2/files/a", "GET",
       [&] {
         fenwel::ds::FindByIdsRequest request;
         request.add_id("a");
         return Await<int>([&](auto done) {
           store()->QueryByIds(request,
                               [done](std::unique_ptr<fenwel::ds::ItemQueryResponse> response) {
                                 done(response ? response->status() : -1);
                               });
         });
       }},
      {"ListTeamFenwels", "/fenwel/apiv2/teamfenwels", "GET",
       [&] {
         return Await<int>([&](auto done) {
           store()->ListTeamFenwels(fenwel::ds::TeamFenwelQueryRequest(),
                                    [done](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) {
                                      done(r ? r->status() : -1);
                                    });
         });
       }},
      {"FetchCloudIds", "/fenwel/apiv2/files/generateIds", "GET",
       [&] {
         return Await<int>([&](auto done) {
           store()->FetchCloudIds(
               [done](Status status, const std::vector<std::string>&) { done(status); });
         });
       }},
      {"Update", "/fenwel/apiv2/files/a", "PUT",
       [&] {
         return status_of(
             AwaitMutation([&](auto done) { store()->Update(Update("a", "x"), done); }));
       }},
      {"Remove", "/fenwel/apiv2/files/a/remove", "POST",
       [&] {
         MutateItemRequest request;
         request.set_type(MutateItemRequest::REMOVE);
         request.set_id("a");
         request.add_parent("root");
         return status_of(AwaitMutation([&](auto done) { store()->Remove(request, done); }));
       }},
      {"DownloadContent", "/fenwel/apiv2/files/a", "GET",
       [&] {
         return Await<int>([&](auto done) {
           store()->DownloadContent(
               "a", "", 0, 5, true, nullptr, [](DataBuffer) { return SUCCESS; },
               [done](Status status) { done(status); });
         });
       }},
      {"GetResumableUploadUrl", "/upload/fenwel/apiv2/files/a", "PUT",
       [&] {
         return Await<int>([&](auto done) {
           store()->GetResumableUploadUrl(
               item, MutateItemRequest(),
               [done](Status status, const std::string&) { done(status); });
         });
       }},
      {"GetResumableUploadStatus", upload_path.c_str(), "POST",
       [&] {
         return Await<int>([&](auto done) {
           store()->GetResumableUploadStatus(url.second,
                                             [done](Status status, int64_t) { done(status); });
         });
       }},
      {"ResumableUpload", upload_path.c_str(), "PUT",
       [&] {
         return status_of(AwaitMutation([&](auto done) {
           store()->ResumableUpload(url.second, item, 0, 5, input, harness_->cache_share(), done);
         }));
       }},
  };
  Json::Value unavailable;
  unavailable[0]["status"] = 503;
  unavailable[0]["body"] = "busy";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    cloud_->Script(row.path, unavailable, row.method);
    EXPECT_EQ(row.call(), TEMPORARILY_UNAVAILABLE);
    // One transient answer from rest gives 200. Rows are kept apart by the root id call that
    // follows; without it a second 503 would start from a delay other than 0.
    EXPECT_EQ(store()->current_backoff_delay_ms(), 200);
    // A root id answer always brings it back to rest.
    Await<std::string>(
        [&](auto done) { store()->GetRootId([done](const std::string& id) { done(id); }); });
    EXPECT_EQ(store()->current_backoff_delay_ms(), 0);
  }
}

// Revisions and thumbnails go straight to the source, past the back-off; the plain batch entry
// point is reported and then works as the one with a listener.
TEST_F(CloudStoreTest, DirectCallsSkipTheBackOffAndThePlainBatchIsReported) {
  ScopedLogCapture log;
  Start();
  Seed({"a", "b"});
  // Announces the reports that this test expects, and the log count at the end checks the same
  // number.
  harness_->metrics().ExpectAssertions(2);
  fenwel::ds::ListRevisionsRequest revisions;
  revisions.set_id("a");
  bool listed = false;
  store()->ListRevisions(revisions, [&](const fenwel::ds::ListRevisionsResponse& response) {
    EXPECT_EQ(response.status(), fenwel::ds::SUCCESS);
    listed = true;
  });
  bool thumbnail = false;
  store()->DownloadThumbnail(
      "a", [](DataBuffer) { return SUCCESS; }, [&](Status) { thumbnail = true; });
  // Looked at before the queue runs: a call through the back-off would have recorded its delay by
  // now, even a delay of 0, as the transient steps above show.
  EXPECT_TRUE(harness_->delays().empty());
  harness_->RunUntil([&] { return listed && thumbnail; });

  std::vector<BatchContext> batch;
  // 70 bytes are over the minimum of 64, so the plain entry point is tried on the resumable way,
  // where a listener would be called if there were one.
  batch.push_back(ContentUpdate("b", Bytes(70), 1));
  auto held = std::make_shared<std::vector<BatchContext>>(std::move(batch));
  Responses answers = Await<Responses>(
      [&](auto done) { store()->BatchMutate(std::move(*held), harness_->cache_share(), done); });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status(), fenwel::ds::SUCCESS) << answers[0].error_message();
  EXPECT_EQ(CloudContent("b"), testing::Base64Encode(Bytes(70)));
  EXPECT_EQ(CountLines(log, "Assertion failed: (false)"), 2);
}

// The call is posted, never made inside the caller's frame.
TEST_F(CloudStoreTest, ForwardedCallsReachTheSourceOnlyFromTheExecutor) {
  Start();
  Seed({"a"});
  bool answered = false;
  store()->Update(Update("a", "A2"), [&](const Response& response) {
    EXPECT_EQ(response.status(), fenwel::ds::SUCCESS) << response.error_message();
    answered = true;
  });
  // The queue has not been run since Update was called, so an empty log together with one recorded
  // delay shows that the call is posted and not yet made.
  EXPECT_EQ(cloud_->Log().size(), 0u);
  EXPECT_EQ(harness_->delays().size(), 1u);
  harness_->RunUntil([&] { return answered; });
  EXPECT_EQ(cloud_->State()["files"]["a"]["title"].asString(), "A2");
}

// Both passes make the same two calls, one in flight during Shutdown and one made after it. In the
// second the source goes on working, so the answers do come back and it is the cloud store alone
// that must drop them.
TEST_F(CloudStoreTest, NothingReachesDoneAfterShutdown) {
  for (bool source_keeps_running : {false, true}) {
    SCOPED_TRACE(source_keeps_running ? "only the cloud store drops" : "both drop");
    TearDown();
    SetUp();
    Start();
    harness_->source()->keep_running_after_shutdown = source_keeps_running;
    Json::Value held;
    // "hold" keeps the answer back in the fake cloud until Release, which fixes the moment at
    // which Shutdown falls: after sending and before the answer.
    held[0]["hold"] = true;
    held[0]["body"] = "{\"kind\": \"fenwel#about\", \"rootFolderId\": \"root\"}";
    cloud_->Script("/fenwel/apiv2/about", held);
    int answers = 0;
    store()->GetAccount([&](Status, const fenwel::ds::Account&) { ++answers; });
    // Without this wait the request might still be queued at Shutdown, and the test would no
    // longer cover an answer that is on its way.
    ASSERT_TRUE(RunUntilCloudSaw(1));
    store()->Shutdown();
    EXPECT_EQ(harness_->source()->shutdowns, 1);
    cloud_->Release();
    // A call made after Shutdown still goes out, and its answer is dropped too.
    store()->GetRootId([&](const std::string&) { ++answers; });
    if (source_keeps_running) {
      EXPECT_TRUE(RunUntilCloudSaw(2));
    }
    harness_->Drain();
    EXPECT_EQ(answers, 0);
    // The late root id call reaches the cloud just when the source keeps running, hence 2 requests
    // against 1. The count of 0 answers holds either way.
    EXPECT_EQ(cloud_->Log().size(), source_keeps_running ? 2u : 1u);
  }
}

TEST_F(CloudStoreTest, InvalidCreatesAreAnsweredAtOnceAndNeverSent) {
  ScopedLogCapture log;
  Start();
  MutateItemRequest create;
  create.set_type(MutateItemRequest::CREATE);
  create.add_parent("root");
  create.set_mime_type("text/plain");
  std::vector<Response> answers;
  // The callback runs before Create returns, so the vector is checked without running the queue.
  // No recorded delay means that the request did not get as far as the back-off.
  store()->Create(create, [&](const Response& response) { answers.push_back(response); });
  ASSERT_EQ(answers.size(), 1u);  // inside the call
  EXPECT_EQ(answers[0].status(), fenwel::ds::VALIDATION_FAILED);
  EXPECT_EQ(answers[0].error_message(), "Create requests must specify a non-empty item title.");
  EXPECT_EQ(CountLines(log, "Create requests must specify a non-empty item title."), 1);
  EXPECT_TRUE(harness_->delays().empty());
  harness_->Drain();
  EXPECT_EQ(cloud_->Log().size(), 0u);

  // The title is the one thing added to the refused request, so its success shows that nothing
  // else was missing.
  create.set_title("named");
  Response created = AwaitMutation([&](auto done) { store()->Create(create, done); });
  EXPECT_EQ(created.status(), fenwel::ds::SUCCESS) << created.error_message();
  EXPECT_EQ(Summary(cloud_->Log()), std::vector<std::string>{"POST files"});
}

// ---- the quota window ----

TEST_F(CloudStoreTest, ResumableUploadsWaitTwoMinutesAfterABatchSawTheQuotaUsedUp) {
  ScopedLogCapture log;
  Start();
  Seed({"a", "b"});
  fenwel::ds::Item item;
  item.set_id("b");
  item.set_mime_type("text/plain");
  using Url = std::pair<Status, std::string>;
  // The URL is fetched before the window opens, and OpenQuotaWindow empties the log, so the final
  // check sees the upload alone.
  Url url = Await<Url>([&](auto done) {
    store()->GetResumableUploadUrl(item, MutateItemRequest(),
                                   [done](Status status, const std::string& u) {
                                     done({status, u});
                                   });
  });
  ASSERT_EQ(url.first, SUCCESS);
  OpenQuotaWindow();
  const std::string bytes = Bytes(100);
  std::shared_ptr<FileInputStream> input = Stream(bytes);
  auto upload = [&] {
    return AwaitMutation([&](auto done) {
      store()->ResumableUpload(url.second, item, 0, 100, input, harness_->cache_share(), done);
    });
  };
  // The window lasts two minutes on the fake clock: 119000 ms is still inside, and the 1001 ms
  // added further down make 120001 ms, just past it.
  harness_->clock().AdvanceMillis(119000);
  harness_->delays().clear();
  EXPECT_EQ(upload().status(), fenwel::ds::QUOTA_EXCEEDED);
  // The refusal comes from the store itself: the call is neither posted nor sent, and the window
  // stays open.
  EXPECT_TRUE(harness_->delays().empty());
  EXPECT_EQ(cloud_->Log().size(), 0u);
  EXPECT_EQ(CountLines(log, "Quota was exceeded recently, skipping resumable upload."), 1);
  EXPECT_TRUE(store()->quota_exceeded());

  harness_->clock().AdvanceMillis(1001);
  // Same URL and same stream as the refused attempt, and all 100 bytes arrive, so the refusal must
  // leave both usable.
  Response sent = upload();
  EXPECT_EQ(sent.status(), fenwel::ds::SUCCESS) << sent.error_message();
  EXPECT_FALSE(store()->quota_exceeded());
  EXPECT_EQ(Summary(cloud_->Log()), std::vector<std::string>{"put 100"});
  EXPECT_EQ(CloudContent("b"), testing::Base64Encode(bytes));
}

// Answers of calls made on their own never open the window.
TEST_F(CloudStoreTest, AQuotaAnswerOutsideABatchLeavesUploadsFree) {
  Start();
  Seed({"a"});
  Json::Value quota;
  quota[0]["status"] = 403;
  quota[0]["reason"] = "quotaExceeded";
  // The same refusal of the same path as in OpenQuotaWindow, but for an update sent alone. The
  // caller still gets QUOTA_EXCEEDED; what differs is that the store does not remember it.
  cloud_->Script("/fenwel/apiv2/files/a", quota, "PUT");
  Response answer = AwaitMutation([&](auto done) { store()->Update(Update("a", "x"), done); });
  EXPECT_EQ(answer.status(), fenwel::ds::QUOTA_EXCEEDED);
  EXPECT_FALSE(store()->quota_exceeded());
}

// ---- upload batching ----

std::string AnsweredId(const Response& response) {
  return response.item_id().empty() ? response.item().id() : response.item_id();
}

// A row describes a whole batch and what must come of it: the answers by position, the requests
// sent, the uploads reported to the listener, the log lines and the content left in the cloud.
TEST_F(CloudStoreTest, BatchesTravelByTheirGroupsAndAreAnsweredInRequestOrder) {
  struct Row {
    const char* name;
    bool quota_first;
    // A function and not a ready batch, because its streams and URLs come from the harness and the
    // fake cloud of the current row, which do not exist until SetUp has run in the loop below. It
    // must not be called before that.
    std::function<std::vector<BatchContext>()> build;
    std::vector<int64_t> cancelled_operations;  // the listener answers CANCELLED for these
    std::vector<int> statuses;
    // Needs one entry for each status, as both are read with the same index.
    std::vector<std::string> ids;  // "" where no id is answered
    // Sorted because the order in which the groups go out is not what is tested here. New rows
    // have to list their lines in sorted order too, or they will not match.
    std::vector<std::string> log;  // sorted Summary lines
    // Operation ids in the order the listener heard them, not sorted. An upload is heard of once
    // it has a new URL, so rows that settle on a stored URL expect nothing here.
    std::vector<int64_t> heard;
    std::vector<std::pair<std::string, int>> log_lines;  // fragment, times
    std::map<std::string, std::string> content;          // cloud id -> bytes it must hold
  };
  MutateItemRequest untitled;
  untitled.set_type(MutateItemRequest::CREATE);
  untitled.add_parent("root");
  const std::string seventy = Bytes(70, 'k');
  const std::string eighty = Bytes(80, 'e');
  // Gives an entry a stored upload URL, as if an earlier attempt had left one. An item with a
  // local id gets the path for new files, ending in "/files", and one the cloud knows gets
  // "/files/b".
  auto with_url = [&](BatchContext context, const std::string& upload_id, int64_t offset) {
    context.resumable_upload_url = cloud_->Url(
        "/upload/fenwel/apiv2/files" +
        std::string(IsLocal(context) ? "" : "/" + context.item_for_content_upload->id()) +
        "?uploadType=resumable&upload_id=" + upload_id);
    context.offset = offset;
    return context;
  };
  // In the row about the minimum, 63 bytes give an "upload-batch" and 64 give a "start" and "put
  // 64". In the CANCELLED row both uploads are started and heard, but just one "put 70" follows,
  // so the listener is asked between the URL and the content. With the stale URL, offset 40 is
  // given up and "put 80" sends everything again. In the last row the two small uploads make two
  // "upload-batch" calls, one each.
  const std::vector<Row> rows = {
      {"invalid requests are answered at once and the rest go in one batch",
       false,
       [&] {
         std::vector<BatchContext> batch;
         batch.push_back(MetadataOnly(Update("a", "A2")));
         batch.push_back(MetadataOnly(untitled));
         batch.push_back(MetadataOnly(Update("b", "B2")));
         batch.push_back(MetadataOnly(Update("c", "C2")));
         return batch;
       },
       {},
       {1, 39, 1, 1},
       {"a", "", "b", "c"},
       {"batch", "part PUT files/a", "part PUT files/b", "part PUT files/c"},
       {},
       {{"Invalid mutation request with status <invalid Status> and error message: Create "
         "requests must specify a non-empty item title.",
         1}},
       {}},
      {"metadata goes in one batch call and a small create with its content in another",
       false,
       [&] {
         std::vector<BatchContext> batch;
         batch.push_back(MetadataOnly(Update("a", "A2")));
         batch.push_back(CreateWithContent("g1", 10));
         return batch;
       },
       {},
       {1, 1},
       {"a", "g1"},
       {"batch", "part POST upload files", "part PUT files/a", "upload-batch"},
       {},
       {},
       {{"g1", Bytes(10)}}},
      {"one byte under the minimum goes batched with its metadata, the minimum resumable",
       false,
       [&] {
         std::vector<BatchContext> batch;
         batch.push_back(CreateWithContent("g1", kMinimum - 1));
         batch.push_back(CreateWithContent("g2", kMinimum));
         // Not yet in the cloud: the upload's item still has its local id.
         batch.back().item_for_content_upload->set_id("local-12");
         batch.back().operation_id = 12;
         return batch;
       },
       {},
       {1, 1},
       {"g1", "g2"},
       {"part POST upload files", "put 64", "start upload files", "upload-batch"},
       {12},
       {},
       {{"g1", Bytes(kMinimum - 1)}, {"g2", Bytes(kMinimum)}}},
      {"a stored URL is asked first; complete while the item has no cloud id retries later",
       false,
       [&] { return Single(with_url(ContentUpdate("local-9", "hello", 5), "u1", 0)); },
       {},
       {10},
       {""},
       {"status"},
       {},
       {{"Retrying resumable upload until item has cloud ID.", 1}},
       {}},
      {"a stored URL the server reports complete answers the item",
       false,
       [&] { return Single(with_url(ContentUpdate("b", "hello", 5), "u2", 0)); },
       {},
       {1},
       {"b"},
       {"status"},
       {},
       {},
       {}},
      {"a failed status query gets a new URL whose upload starts at 0",
       false,
       [&] { return Single(with_url(ContentUpdate("b", eighty, 3), "gone", 40)); },
       {},
       {1},
       {"b"},
       {"put 80", "start upload files/b", "status"},
       {3},
       {},
       {{"b", eighty}}},
      {"a listener's CANCELLED skips its entry and the next one still goes",
       false,
       [&] {
         std::vector<BatchContext> batch;
         batch.push_back(ContentUpdate("b", seventy, 1));
         batch.push_back(ContentUpdate("c", seventy, 2));
         return batch;
       },
       {1},
       {8, 1},
       {"", "c"},
       {"put 70", "start upload files/b", "start upload files/c"},
       {1, 2},
       {},
       {{"c", seventy}}},
      {"inside the quota window only metadata goes",
       true,
       [&] {
         std::vector<BatchContext> batch;
         batch.push_back(MetadataOnly(Update("b", "B2")));
         batch.push_back(CreateWithContent("g1", 10));
         batch.push_back(ContentUpdate("c", Bytes(10), 4));
         batch.push_back(ContentUpdate("a", seventy, 5));
         return batch;
       },
       {},
       {1, 31, 31, 31},
       {"b", "", "", ""},
       {"batch", "part PUT files/b"},
       {},
       {{"Quota was exceeded recently, skipping upload.", 2},
        {"Quota was exceeded recently, skipping resumable upload.", 1}},
       {}},
      {"answers come in request order across all four groups",
       false,
       [&] {
         std::vector<BatchContext> batch;
         batch.push_back(ContentUpdate("c", seventy, 7));
         batch.push_back(MetadataOnly(Update("a", "A2")));
         batch.push_back(MetadataOnly(untitled));
         batch.push_back(CreateWithContent("g1", 10));
         batch.push_back(ContentUpdate("b", Bytes(10), 8));
         return batch;
       },
       {},
       {1, 1, 39, 1, 1},
       {"c", "a", "", "g1", "b"},
       {"batch", "part POST upload files", "part PUT files/a", "part PUT upload files/b", "put 70",
        "start upload files/c", "upload-batch", "upload-batch"},
       {7},
       {},
       {{"c", seventy}, {"g1", Bytes(10)}, {"b", Bytes(10)}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    ScopedLogCapture log;
    Start();
    Seed({"a", "b", "c"});
    Json::Value uploads;
    // Both stored uploads hold all 5 of 5 bytes, but just u2 is tied to a file. That is the
    // difference between the row that must retry later and the one that is answered with "b". An
    // upload named "gone" is left out, so asking for its status fails.
    uploads["uploads"]["u1"]["received_base64"] = testing::Base64Encode("hello");
    uploads["uploads"]["u1"]["total"] = 5;
    uploads["uploads"]["u2"]["file_id"] = "b";
    uploads["uploads"]["u2"]["received_base64"] = testing::Base64Encode("hello");
    uploads["uploads"]["u2"]["total"] = 5;
    cloud_->Seed(uploads);
    // Has to follow the seeding, as it updates "a", and comes before the log is emptied for the
    // row.
    if (row.quota_first) OpenQuotaWindow();
    cloud_->Log(true);
    std::vector<int64_t> heard;
    std::vector<std::string> urls;
    // The listener's return value decides whether the upload goes on, so an operation listed as
    // cancelled gets its URL but sends no content.
    Responses answers = Batch(
        row.build(), [&](int64_t operation, const std::string& url, ExecutionContext* context) {
          EXPECT_NE(context, nullptr);
          heard.push_back(operation);
          urls.push_back(url);
          for (int64_t cancelled : row.cancelled_operations) {
            if (cancelled == operation) return CANCELLED;
          }
          return SUCCESS;
        });
    // ASSERT and not EXPECT: with a wrong number of answers, the loop below would read past the
    // row's lists.
    ASSERT_EQ(answers.size(), row.statuses.size());
    for (size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i].status(), row.statuses[i]) << i << ": " << answers[i].error_message();
      if (!row.ids[i].empty()) {
        EXPECT_EQ(AnsweredId(answers[i]), row.ids[i]) << i;
      }
    }
    std::vector<std::string> summary = Summary(cloud_->Log());
    std::sort(summary.begin(), summary.end());
    EXPECT_EQ(summary, row.log);
    EXPECT_EQ(heard, row.heard);
    for (const std::string& url : urls) {
      // When a stored URL has failed, the listener must hear of the one that replaces it; whoever
      // kept the old one would resume with it and fail again.
      EXPECT_EQ(url.find("upload_id=gone"), std::string::npos) << "the stale URL was reported";
    }
    for (const auto& [fragment, times] : row.log_lines) {
      EXPECT_EQ(CountLines(log, fragment), times) << fragment;
    }
    for (const auto& [id, bytes] : row.content) {
      EXPECT_EQ(CloudContent(id), testing::Base64Encode(bytes)) << id;
    }
  }
}
// The engine goes down in the middle of a resumable upload: the store first, then its contexts.
TEST_F(CloudStoreTest, AResumableUploadOutlivedByNothingEndsQuietly) {
  Start();
  Seed({"b"});
  Json::Value held;
  // The start of the upload is held, so the engine is torn down while the upload waits for its
  // URL.
  held[0]["hold"] = true;
  held[0]["status"] = 503;
  cloud_->Script("/upload/fenwel/apiv2/files/b", held, "PUT");
  std::vector<BatchContext> batch;
  // 70 bytes, over the minimum, so that the entry takes the resumable way and its first request is
  // the one held above.
  batch.push_back(ContentUpdate("b", Bytes(70), 1));
  int answers = 0;
  store()->BatchMutateWithListener(std::move(batch), harness_->cache_share(), {},
                                   [&](Responses) { ++answers; });
  ASSERT_TRUE(RunUntilCloudSaw(1));
  harness_->DestroyCloudStore();
  harness_->store().CancelAll();
  // The held 503 is let go after both the store and the waiting contexts are gone, and draining
  // then runs whatever it still sets off while the counter is alive. The callback must not be
  // called even to report a failure.
  cloud_->Release();
  harness_->Drain();
  EXPECT_EQ(answers, 0);
}

// ---- the pool of server-made cloud ids ----

Json::Value IdsAnswer(const std::vector<std::string>& ids) {
  Json::Value answer;
  answer["body"]["kind"] = "fenwel#generatedIds";
  answer["body"]["space"] = "fenwel";
  // Set as an empty array first, so that an answer without ids still has an empty "ids" list and
  // not a missing one.
  answer["body"]["ids"] = Json::Value(Json::arrayValue);
  for (const std::string& id : ids) answer["body"]["ids"].append(id);
  return answer;
}

// Pads to two digits so that text order equals number order up to 99: "p02" sorts before "p10",
// while "p2" would not. The pool hands out its smallest ids first, so the expected values rest on
// this.
std::vector<std::string> Numbered(const std::string& prefix, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    ids.push_back(prefix + (i < 10 ? "0" : "") + std::to_string(i));
  }
  return ids;
}

// Adds direct access to the local store's pool, past the cloud store, so that a test can fill it
// before a call and see what is left after it.
class CloudIdPoolTest : public CloudStoreTest {
 protected:
  void Pool(std::vector<std::string> ids) {
    bool done = false;
    harness_->store().store()->PersistPrefetchedCloudIds(std::move(ids), [&](Status status) {
      EXPECT_EQ(status, SUCCESS);
      done = true;
    });
    harness_->RunUntil([&] { return done; });
  }
  // Empties the pool and answers what it held.
  std::vector<std::string> TakeAll() {
    std::vector<std::string> all;
    bool done = false;
    // 1000 is more than these tests put in the pool, so one take empties it. It can therefore be
    // used once per check: a second call would find nothing.
    harness_->store().store()->TakePrefetchedCloudIds(
        1000, [&](Status status, std::vector<std::string> ids) {
          EXPECT_EQ(status, SUCCESS);
          all = std::move(ids);
          done = true;
        });
    harness_->RunUntil([&] { return done; });
    return all;
  }
  int GenerateCalls() {
    int calls = 0;
    // Adds 1 for each matching line, as the comparison counts as 0 or 1. It covers the log since
    // it was last emptied, so tests empty it just before the call they check.
    for (const std::string& line : Summary(cloud_->Log())) calls += line == "GET files/generateIds";
    return calls;
  }
};

// Checks a fetch from both ends: the ids handed out with their order, and what the pool holds and
// the cloud was asked afterwards.
TEST_F(CloudIdPoolTest, IdsComeFromThePoolFirstAndSpareCloudIdsGoBackToIt) {
  struct Row {
    const char* name;
    std::vector<std::string> pooled;
    int32_t count;
    bool in_transaction;
    // The inner lists are used up in order, one per call. "{{}}" scripts one answer without ids,
    // while "{}" scripts nothing because no cloud call is expected.
    std::vector<std::vector<std::string>> cloud_answers;  // one per generateIds call
    int fail_begin;                                       // SUCCESS: the store begins
    Status status;
    std::vector<std::string> ids;  // {"keep"}: untouched
    std::vector<std::string> pool_after;
    int cloud_calls;
  };
  const std::vector<std::string> ten = Numbered("p", 10);
  const std::vector<std::string> twenty = Numbered("g", 20);
  // With an empty pool, 2 asked and g00 to g19 received, ids are taken from the back: g19, g18,
  // and g00 to g17 go to the pool. With p00 pooled and 3 asked, x1 and then x2 arrive and the
  // result is p00, x2, x1. An answer that brings nothing new ends the fetch instead of asking
  // again; the p00 taken before that has left the pool although the caller's ids are untouched.
  const std::vector<Row> rows = {
      {"ten pooled, three asked: the three smallest, no cloud call",
       ten,
       3,
       true,
       {},
       SUCCESS,
       SUCCESS,
       {"p00", "p01", "p02"},
       std::vector<std::string>(ten.begin() + 3, ten.end()),
       0},
      {"an empty pool and twenty per call: the last two, the other eighteen pooled",
       {},
       2,
       true,
       {twenty},
       SUCCESS,
       SUCCESS,
       {"g19", "g18"},
       std::vector<std::string>(twenty.begin(), twenty.begin() + 18),
       1},
      {"one pooled and one per call: two calls, nothing pooled",
       {"p00"},
       3,
       false,
       {{"x1"}, {"x2"}},
       SUCCESS,
       SUCCESS,
       {"p00", "x2", "x1"},
       {},
       2},
      {"an empty cloud answer",
       {},
       2,
       true,
       {{}},
       SUCCESS,
       TEMPORARILY_UNAVAILABLE,
       {"keep"},
       {},
       1},
      {"empty and repeated ids from the cloud are never handed out",
       {"p00"},
       3,
       false,
       {{"p00", "", "x1", "x1"}, {"x1", "x2"}},
       SUCCESS,
       SUCCESS,
       {"p00", "x2", "x1"},
       {},
       2},
      {"a cloud answering only ids already handed out",
       {"p00"},
       2,
       true,
       {{"p00"}},
       SUCCESS,
       TEMPORARILY_UNAVAILABLE,
       {"keep"},
       {},
       1},
      {"a failed begin touches neither the pool nor the cloud",
       {"p00"},
       1,
       true,
       {},
       DATABASE_ERROR,
       DATABASE_ERROR,
       {"keep"},
       {"p00"},
       0},
      {"without a transaction a failing begin does not matter",
       {"p00"},
       1,
       false,
       {},
       DATABASE_ERROR,
       SUCCESS,
       {"p00"},
       {},
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    Start();
    if (!row.pooled.empty()) Pool(row.pooled);
    for (const auto& answer : row.cloud_answers) {
      Json::Value answers;
      answers.append(IdsAnswer(answer));
      cloud_->Script("/fenwel/apiv2/files/generateIds", answers);
    }
    cloud_->Log(true);
    // Set after the pool was filled and put back before it is read again, so the failure meets the
    // fetch alone and not the helpers around it.
    harness_->store().sqlite()->fail_begin = row.fail_begin;
    // "keep" makes it visible whether a failing call has written to the output: it must still be
    // there, while a success replaces it and does not append to it.
    std::vector<std::string> ids = {"keep"};
    Status status = INTERRUPTED;
    harness_->RunInContext([&](ExecutionContext* context) {
      status =
          store()->FetchFromCloudAndLocalStoreSync(row.count, row.in_transaction, &ids, context);
    });
    harness_->store().sqlite()->fail_begin = SUCCESS;
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(ids, row.ids);
    // Reads the local store and leaves the pool empty, without adding a generateIds call to the
    // count checked next.
    EXPECT_EQ(TakeAll(), row.pool_after);
    EXPECT_EQ(GenerateCalls(), row.cloud_calls);
  }
}

TEST_F(CloudIdPoolTest, FailedCloudCallsReturnTheirStatusAndLeaveTheIdsUntouched) {
  Start();
  Json::Value missing;
  missing[0]["status"] = 404;
  missing[0]["reason"] = "notFound";
  // The pool is empty here, so the fetch has to ask the cloud. A refused call passes on its own
  // status, unlike an empty but successful answer, which gives TEMPORARILY_UNAVAILABLE.
  cloud_->Script("/fenwel/apiv2/files/generateIds", missing);
  std::vector<std::string> ids = {"keep"};
  Status status = INTERRUPTED;
  harness_->RunInContext([&](ExecutionContext* context) {
    status = store()->FetchFromCloudAndLocalStoreSync(1, true, &ids, context);
  });
  EXPECT_EQ(status, UNAVAILABLE_RESOURCE);
  EXPECT_EQ(ids, std::vector<std::string>{"keep"});
}

TEST_F(CloudIdPoolTest, CancellingWhileTheTakeIsPendingEndsInterruptedWithoutACloudCall) {
  for (bool in_transaction : {false, true}) {
    SCOPED_TRACE(in_transaction ? "in a transaction" : "no transaction");
    TearDown();
    SetUp();
    Start();
    cloud_->Log(true);
    std::vector<std::string> ids = {"keep"};
    // Starts as SUCCESS, the opposite of the other tests, so that INTERRUPTED can come from the
    // call alone.
    Status status = SUCCESS;
    bool ended = false;
    // Started and left waiting, as nothing runs the queue in between. The function writes to
    // locals of this loop, so it has to end before they go out of scope, which the check after
    // CancelAll makes sure of.
    harness_->store().Start([&](ExecutionContext* context) {
      status = store()->FetchFromCloudAndLocalStoreSync(2, in_transaction, &ids, context);
      ended = true;
    });
    ASSERT_FALSE(ended);  // waiting for the store
    harness_->store().CancelAll();
    // Cancelling must end the fetch before CancelAll returns; the queue is drained afterwards to
    // show that no cloud call follows late.
    EXPECT_TRUE(ended);
    EXPECT_EQ(status, INTERRUPTED);
    EXPECT_EQ(ids, std::vector<std::string>{"keep"});
    harness_->Drain();
    EXPECT_EQ(GenerateCalls(), 0);
  }
}

TEST_F(CloudIdPoolTest, AZeroCountIsReportedAndAnswersNothing) {
  Start();
  harness_->metrics().ExpectAssertions(1);
  Pool({"p00"});
  std::vector<std::string> ids = {"keep"};
  Status status = INTERRUPTED;
  harness_->RunInContext([&](ExecutionContext* context) {
    status = store()->FetchFromCloudAndLocalStoreSync(0, false, &ids, context);
  });
  EXPECT_EQ(status, SUCCESS);
  // A count of 0 succeeds and clears the output, where a failure would have left "keep" in it. The
  // pooled id stays where it was.
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(TakeAll(), std::vector<std::string>{"p00"});
}
// ---- answers that do not fit what was sent ----

// A source answering fewer or more responses than it was sent entries: every request still gets
// exactly one answer, none is read past either list, and the batch filter feeds the back-off.
TEST_F(CloudStoreTest, BatchAnswersOfTheWrongLengthStillAnswerEachRequestOnce) {
  using Edit = std::function<void(Responses*)>;
  // Takes an int because the callers pass the client's own Status values, whose number is carried
  // over into the response's ResultStatus.
  auto with_status = [](int status) {
    Response response;
    response.set_status(static_cast<fenwel::ds::ResultStatus>(status));
    return response;
  };
  // A row breaks the source's answer in one way and gives the effect on the answers, the reports,
  // the back-off and the quota window.
  struct Row {
    const char* name;
    // Small content uploads go to the source one at a time, so an edit of the first source batch
    // touches the first entry and leaves the second alone. Metadata updates share one source
    // batch, so there an edit can reach all three.
    bool sequential;  // two small content updates instead of three metadata updates
    Edit edit;        // applied to the first data-source batch only; none: every answer twice
    // The rows that put in TEMPORARILY_UNAVAILABLE and QUOTA_EXCEEDED expect 10 and 31 in those
    // places. A request left without an answer gets 10 as well.
    std::vector<int> statuses;
    // A list of the wrong length is reported once, whether too short or too long. Edits that keep
    // the length, and a repeated answer, are not reported.
    int assertions;
    // A 10 filled in for a missing answer leaves the delay at 0; a transient status that the
    // source really answered raises it to 200, unless a quota answer stands beside it.
    int64_t delay_after;
    bool quota_after;
  };
  const std::vector<Row> rows = {
      {"one answer short", false, [](Responses* r) { r->pop_back(); }, {1, 1, 10}, 1, 0, false},
      {"no answers at all", false, [](Responses* r) { r->clear(); }, {10, 10, 10}, 1, 0, false},
      {"a surplus quota answer is dropped and opens nothing",
       false,
       [&](Responses* r) { r->push_back(with_status(QUOTA_EXCEEDED)); },
       {1, 1, 1},
       1,
       0,
       false},
      {"a transient answer grows the back-off",
       false,
       [&](Responses* r) { (*r)[1] = with_status(TEMPORARILY_UNAVAILABLE); },
       {1, 10, 1},
       0,
       200,
       false},
      {"a quota answer beside a transient one resets it and opens the window",
       false,
       [&](Responses* r) {
         (*r)[0] = with_status(TEMPORARILY_UNAVAILABLE);
         (*r)[2] = with_status(QUOTA_EXCEEDED);
       },
       {10, 1, 31},
       0,
       0,
       true},
      {"a single upload answered with nothing; the next entry still goes",
       true,
       [](Responses* r) { r->clear(); },
       {10, 1},
       1,
       0,
       false},
      {"a single upload answered with two responses",
       true,
       [&](Responses* r) { r->push_back(with_status(GENERIC_ERROR)); },
       {1, 1},
       1,
       0,
       false},
      {"every batch answered twice", false, nullptr, {1, 1, 1}, 0, 0, false},
      {"every single upload answered twice", true, nullptr, {1, 1}, 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    Start();
    Seed({"a", "b", "c"});
    harness_->metrics().ExpectAssertions(row.assertions);
    // Shared so that the flag outlasts this scope and stays the same one if the function holding
    // it is copied. It limits the edit to the first source batch, which keeps the second upload of
    // a sequential row unharmed.
    auto edited = std::make_shared<bool>(false);
    if (row.edit) {
      harness_->source()->batch_edit = [edited, edit = row.edit](Responses* responses) {
        if (*edited) return;
        *edited = true;
        edit(responses);
      };
    } else {
      // Await makes the check for these rows: a repeated answer that got through to the caller
      // would show as a second one after draining.
      harness_->source()->answer_batches_twice = true;
    }
    std::vector<BatchContext> batch;
    if (row.sequential) {
      batch.push_back(ContentUpdate("b", Bytes(10), 1));
      batch.push_back(ContentUpdate("c", Bytes(10), 2));
    } else {
      for (const char* id : {"a", "b", "c"}) batch.push_back(MetadataOnly(Update(id, "new")));
    }
    Responses answers = Batch(std::move(batch));
    ASSERT_EQ(answers.size(), row.statuses.size());
    const std::vector<std::string> ids = row.sequential ? std::vector<std::string>{"b", "c"}
                                                        : std::vector<std::string>{"a", "b", "c"};
    for (size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i].status(), row.statuses[i]) << i;
      if (answers[i].status() == fenwel::ds::SUCCESS) {
        // The id is compared for successes alone, and it proves that an answer still belongs to
        // its request after the list was shortened or lengthened.
        EXPECT_EQ(AnsweredId(answers[i]), ids[i]);
      }
    }
    EXPECT_EQ(harness_->metrics().assertions(), row.assertions);
    EXPECT_EQ(store()->current_backoff_delay_ms(), row.delay_after);
    EXPECT_EQ(store()->quota_exceeded(), row.quota_after);
  }
}

// Every answer of the hostile server, on every way a batch travels: one answer per request, each
// a status the client knows.
TEST_F(CloudStoreTest, HostileAnswersGiveEachRequestOneKnownStatus) {
  // The outcome of a hostile answer is left open: which status comes out may differ, but the
  // number of answers and their being known values may not.
  const Json::Value hostile = testing::FakeCloud::HostileAnswers();
  for (const Json::Value& answer : hostile) {
    SCOPED_TRACE(answer["body"].asString().substr(0, 60));
    TearDown();
    SetUp();
    Start();
    Seed({"a", "b", "c"});
    Json::Value once(Json::arrayValue);
    once.append(answer);
    // Puts the same hostile answer, once for each path, on the metadata batch call, on the update
    // of "b", on the upload of the small create and on the start of the resumable upload of "c".
    for (const auto& [path, method] : std::vector<std::pair<std::string, std::string>>{
             {"/batch", "POST"},
             {"/fenwel/apiv2/files/b", "PUT"},
             {"/upload/fenwel/apiv2/files", "POST"},
             {"/upload/fenwel/apiv2/files/c", "PUT"}}) {
      cloud_->Script(path, once, method);
    }
    std::vector<BatchContext> batch;
    batch.push_back(MetadataOnly(Update("a", "A2")));
    batch.push_back(MetadataOnly(Update("b", "B2")));
    batch.push_back(CreateWithContent("g1", 10));
    // 70 bytes make this the batch's one resumable entry; the other three travel in batch calls.
    batch.push_back(ContentUpdate("c", Bytes(70), 4));
    int heard = 0;
    Responses answers =
        Batch(std::move(batch), [&](int64_t, const std::string& url, ExecutionContext*) {
          ++heard;
          EXPECT_FALSE(url.empty());
          return SUCCESS;
        });
    ASSERT_EQ(answers.size(), 4u);
    for (const Response& response : answers) {
      // True for numbers that the enum declares, so a status copied unchecked from a hostile
      // answer would be caught here.
      EXPECT_TRUE(fenwel::ds::ResultStatus_IsValid(response.status())) << response.status();
    }
    // Just the upload of "c" can be reported, and it may end before it has a URL, so both 0 and 1
    // are right, while 2 would mean that it was announced twice.
    EXPECT_LE(heard, 1);
  }
}
}  // namespace
}  // namespace brannic
