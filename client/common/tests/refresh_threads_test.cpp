// The whole client over the fake cloud, whose token has expired once for each kind of request
// that may meet it: a request alone, the upload batch of a write, a file's download. The
// credential's refresh flow answers at once, from a thread of its own or late, once, twice or
// with a failure, through a transport that answers on its worker (with the client's cloud thread
// and without) or blocks the client's own thread: no code of the client runs off its thread (no
// thread check fails), what the user did reaches the cloud, and what the user reads is the
// file's. A refresh still under way when the client shuts down answers into a client that is
// gone: nothing of it runs, and nothing crashes.
#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/base/thread.h"
#include "client/common/tests/end_to_end_store.h"
#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/fake_cloud/cloud_faults.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {
namespace {

using sparrin::client::OAuth2AuthorizationFlow;
using sparrin::client::OAuth2Credential;
using sparrin::client::OAuth2RequestOptions;

constexpr char kRootId[] = "0ARootFolder";
constexpr char kSeededId[] = "seeded1";

// When the flow answers a refresh it is asked for.
enum class When {
  kAtOnce,     // inside the call, on the thread that asked
  kOwnThread,  // from a thread of its own, whenever that thread gets to it
  kLate,       // from its own thread once the client's thread has run on for a while, or
               // held until the test lets it go
};

// How long the client's thread runs on before a late refresh answers.
constexpr uint32_t kLateMs = 30;

// Gives a host's answers when it is told to: inside the call, from a thread of its own, or late
// (or held until the test lets them go).
class Answerer {
 public:
  explicit Answerer(When when) : when_(when) {}
  ~Answerer() {
    // What is still held answers nobody once the thread is gone.
    std::lock_guard<std::mutex> lock(mutex_);
    held_.clear();
  }

  void Give(std::function<void()> give) {
    switch (when_) {
      case When::kAtOnce:
        give();
        return;
      case When::kOwnThread:
        thread_.task_runner()->PostTask(Location("Answer", __FILE__, __LINE__), std::move(give));
        return;
      case When::kLate: {
        std::lock_guard<std::mutex> lock(mutex_);
        if (hold_ || loop_ == nullptr) {
          held_.push_back(std::move(give));
          return;
        }
        // The answer leaves for the answerer's thread from a task of the client's thread that
        // runs well after the one that asked returned.
        loop_->Execute(kLateMs, [this, give = std::move(give)]() mutable {
          thread_.task_runner()->PostTask(Location("Answer", __FILE__, __LINE__), std::move(give));
        });
        return;
      }
    }
  }

  // The client's loop, which times late answers; they are held without it.
  void set_loop(EventLoopPlatformDelegate* loop) {
    std::lock_guard<std::mutex> lock(mutex_);
    loop_ = loop;
  }
  // Late answers are held from now on until ReleaseHeld.
  void HoldLate() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = true;
  }
  // Lets every held answer go from the answerer's thread.
  void ReleaseHeld() {
    std::deque<std::function<void()>> held;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held.swap(held_);
    }
    for (auto& give : held) {
      thread_.task_runner()->PostTask(Location("Release", __FILE__, __LINE__), std::move(give));
    }
  }
  size_t held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_.size();
  }
  // The answerer's thread lets go of every held answer without giving it, as a host's pool that
  // is torn down does.
  void DropHeld() {
    std::promise<void> dropped;
    thread_.task_runner()->PostTask(Location("Drop", __FILE__, __LINE__), [this, &dropped] {
      std::deque<std::function<void()>> gone;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        gone.swap(held_);
      }
      gone.clear();
      dropped.set_value();
    });
    dropped.get_future().wait();
  }
  // Returns once the answerer's thread ran what was posted to it before.
  void Flush() {
    std::promise<void> ran;
    thread_.task_runner()->PostTask(Location("Flush", __FILE__, __LINE__),
                                    [&ran] { ran.set_value(); });
    ran.get_future().wait();
  }

 private:
  const When when_;
  std::mutex mutex_;
  std::deque<std::function<void()>> held_;
  EventLoopPlatformDelegate* loop_ = nullptr;
  bool hold_ = false;
  Thread thread_{"host answers", nullptr};
};

// A refresh flow as a host binds one: it hands out the fake's token, on its own terms.
class RowFlow : public OAuth2AuthorizationFlow, public Answerer {
 public:
  // Every answer is given `times` times.
  RowFlow(When when, int times) : Answerer(when), times_(times) {}

  sparrin::client::Status PerformRefreshToken(const OAuth2RequestOptions&,
                                              OAuth2Credential* credential) override {
    credential->set_access_token(FakeCloud::kToken);
    return sparrin::client::Status();
  }

  void PerformRefreshTokenAsync(const OAuth2RequestOptions&, OAuth2Credential* credential,
                                std::function<void(sparrin::client::Status)> callback) override {
    asked_.fetch_add(1);
    sparrin::client::Status answer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      answer = failure_;
    }
    Give([this, credential, callback = std::move(callback), answer] {
      if (answer.ok()) credential->set_access_token(FakeCloud::kToken);
      for (int i = 0; i < times_; ++i) callback(answer);
    });
  }

  int asked() const { return asked_.load(); }
  // Refreshes asked for from now on answer `failure` (OK: they succeed).
  void AnswerFrom(sparrin::client::Status failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::move(failure);
  }

 private:
  const int times_;
  std::atomic<int> asked_{0};
  std::mutex mutex_;
  sparrin::client::Status failure_;
};

// What a host's error handler was asked, by callback.
struct Asked {
  std::atomic<int> transport_error{0};
  std::atomic<int> redirect{0};
  std::atomic<int> http_error{0};
  std::atomic<int> refreshed{0};
};

// A host's error handler written from the header: a failed attempt is tried once more after a
// back-off its own thread times, a redirect is followed as the library's handler follows it, a
// 401 re-authorizes through the library's refresh; every decision is given (`times` times) when
// the answerer lets it, on whatever thread that is. It reads and changes the request only inside
// each call, as the header asks.
class HostErrorHandler : public sparrin::client::HttpTransportErrorHandler {
 public:
  HostErrorHandler(Answerer* answerer, int times, Asked* asked)
      : answerer_(answerer), times_(times), asked_(asked) {}

  void OnTransportErrorAsync(int32_t num_retries, sparrin::client::HttpRequest*,
                             Decision callback) override {
    asked_->transport_error.fetch_add(1);
    Decide(num_retries < 1, std::move(callback));
  }
  void OnRedirectAsync(int32_t num_redirects, sparrin::client::HttpRequest* request,
                       Decision callback) override {
    asked_->redirect.fetch_add(1);
    Decide(DecideRedirect(num_redirects, request), std::move(callback));
  }
  void OnHttpErrorAsync(int32_t num_retries, sparrin::client::HttpRequest* request,
                        Decision callback) override {
    asked_->http_error.fetch_add(1);
    const int32_t code = request->state()->http_code();
    if (code == 401) {
      HttpTransportErrorHandler::OnHttpErrorAsync(
          num_retries, request,
          [this, callback = std::move(callback)](bool again) { Decide(again, callback); });
      return;
    }
    Decide(code >= 500 && num_retries < 1, std::move(callback));
  }
  void OnCredentialRefreshed(Decision callback, sparrin::client::HttpRequest* request,
                             const sparrin::client::Status& refresh_status) override {
    asked_->refreshed.fetch_add(1);
    HttpTransportErrorHandler::OnCredentialRefreshed(std::move(callback), request, refresh_status);
  }

 private:
  // What is given holds nothing of the handler, which goes with the client.
  void Decide(bool again, Decision callback) {
    answerer_->Give([again, callback = std::move(callback), times = times_] {
      for (int i = 0; i < times; ++i) callback(again);
    });
  }

  Answerer* answerer_;
  const int times_;
  Asked* asked_;
};

enum class Link {
  kWorkerCloudThread,  // the transport answers on its worker, the client has its cloud thread
  kWorker,             // the transport answers on its worker, no cloud thread
  kBlocking,           // the transport blocks the client's own thread for each exchange
};

struct Row;
void PrintTo(const Row& row, std::ostream* out);

struct Row {
  const char* name;
  Link link;
  When when;
  int times = 1;
  // What the download's refresh answers (the others succeed).
  sparrin::client::Status download_refresh = sparrin::client::Status();
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string Pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 251);
  return bytes;
}

class RefreshThreadsTest : public FakeCloudSuite, public ::testing::WithParamInterface<Row> {
 protected:
  EndToEndPaths Paths() const {
    return {dir_.File("client.db"), cloud_->Url(""), cloud_->ca_path()};
  }

  void SetUp() override {
    FakeCloudSuite::SetUp();
    const Row& row = GetParam();
    flow_ = std::make_unique<RowFlow>(row.when, row.times);
    SeedRootFolder(cloud_, kRootId, "My Fenwel");
    Json::Value seed;
    Json::Value& file = seed["files"].append(Json::Value(Json::objectValue));
    file["id"] = kSeededId;
    file["title"] = "seeded.bin";
    file["mimeType"] = "application/octet-stream";
    file["parents"][0]["id"] = kRootId;
    file["content_base64"] = Base64Encode(seeded_);
    file["editable"] = true;
    cloud_->Seed(seed);
  }

  void StartClient() {
    client_ = std::make_unique<EndToEndClient>(
        Paths(), [](options::InitializeOptions* options) { options->set_push_task_delay_ms(1); });
    client_->set_refresh_flow(flow_.get());
    flow_->set_loop(&client_->loop());
    if (decider_) {
      client_->set_error_handler(
          std::make_unique<HostErrorHandler>(decider_.get(), GetParam().times, &asked_));
      decider_->set_loop(&client_->loop());
    }
    if (GetParam().link == Link::kWorker) client_->set_cloud_thread(false);
    if (GetParam().link == Link::kBlocking) client_->set_transport_blocking_the_loop();
    ASSERT_EQ(client_->Start(), SUCCESS);
    ASSERT_TRUE(Until([&] { return StoresItemTitled(Paths().database, "seeded.bin"); }))
        << "the start-up fetch never stored the seeded file";
  }

  bool Until(const std::function<bool()>& done) { return client_->RunUntil(done); }

  // The next API request "<method> <path>" matches gets 401, as an expired token does.
  void ExpireTokenFor(const std::string& match) {
    FaultSchedule expired;
    expired.share = 1;
    expired.kinds = {"401"};
    expired.match = match;
    expired.limit = 1;
    StartFaults(*cloud_, expired);
  }

  int64_t StableIdOf(const std::string& id) {
    for (const auto& [stable_id, item] : ReadStoredState(Paths().database).items) {
      if (item.id() == id) return stable_id;
    }
    return 0;
  }

  bool Pushed() {
    const StoredState state = ReadStoredState(Paths().database);
    return state.operations.empty();
  }

  TempDir dir_;
  const std::string seeded_ = Pattern(300000, 1);
  std::unique_ptr<RowFlow> flow_;
  // The host's error handler's answers, when the client has one.
  std::unique_ptr<Answerer> decider_;
  Asked asked_;
  std::unique_ptr<EndToEndClient> client_;
};

TEST_P(RefreshThreadsTest, EveryRefreshAnswersOnTheClientsThread) {
  ScopedLogCapture log;
  ExpireTokenFor("^GET /fenwel/apiv2/about$");  // a request of the start-up, alone
  ASSERT_NO_FATAL_FAILURE(StartClient());
  EXPECT_EQ(StopFaults(*cloud_).Total(), 1) << "the start-up never met the expired token";
  const int startup_refreshes = flow_->asked();
  EXPECT_GE(startup_refreshes, 1);

  // A new file's content goes in an upload batch, which meets the expired token as a whole.
  fenwel::ds::MutateItemResponse created =
      client_->Create("application/octet-stream", "written.bin", "root");
  ASSERT_TRUE(created.status() == fenwel::ds::SUCCESS ||
              created.status() == fenwel::ds::OPTIMISTIC_SUCCESS)
      << "status " << created.status();
  const int64_t written = created.item().stable_id();
  ASSERT_TRUE(Until([&] { return Pushed(); })) << "the create never reached the cloud";
  const std::string bytes = Pattern(20000, 5);
  ExpireTokenFor("^PUT /upload/fenwel$");
  ASSERT_EQ(client_->WriteWhole(written, bytes), SUCCESS);
  ASSERT_TRUE(Until([&] { return Pushed(); })) << "the write never reached the cloud";
  EXPECT_EQ(StopFaults(*cloud_).Total(), 1) << "the upload batch never met the expired token";
  const std::string written_id = ReadStoredState(Paths().database).items[written].id();
  EXPECT_TRUE(cloud_->State()["content"][written_id].asString() == Base64Encode(bytes))
      << "the cloud does not hold what was written";

  // A rename goes in a plain batch, which meets it as a whole too.
  ExpireTokenFor("^POST /batch$");
  fenwel::ds::MutateItemResponse renamed =
      client_->Mutate([&](Brannic* core, Brannic::MutateCallback done) {
        fenwel::ds::UpdateItemRequest request;
        request.set_id(written_id);
        request.set_title("renamed.bin");
        core->Update(request, std::move(done));
      });
  EXPECT_TRUE(renamed.status() == fenwel::ds::SUCCESS ||
              renamed.status() == fenwel::ds::OPTIMISTIC_SUCCESS)
      << "status " << renamed.status();
  ASSERT_TRUE(Until([&] { return Pushed(); })) << "the rename never reached the cloud";
  EXPECT_EQ(StopFaults(*cloud_).Total(), 1) << "the plain batch never met the expired token";
  EXPECT_EQ(cloud_->State()["files"][written_id]["title"].asString(), "renamed.bin");

  // A download meets it alone, and its bytes go through the chunk writer. A refresh that fails
  // fails that try; the read, whatever it answers, never answers wrong bytes.
  flow_->AnswerFrom(GetParam().download_refresh);
  ExpireTokenFor(std::string("^GET /fenwel/apiv2/files/") + kSeededId + "$");
  std::string read;
  const Status read_status =
      client_->ReadWhole(StableIdOf(kSeededId), static_cast<int64_t>(seeded_.size()), &read);
  if (GetParam().download_refresh.ok()) {
    EXPECT_EQ(read_status, SUCCESS);
    EXPECT_TRUE(read == seeded_) << "read " << read.size() << " bytes";
  } else {
    EXPECT_NE(read_status, INTERRUPTED) << "the read never answered";
    EXPECT_EQ(seeded_.compare(0, read.size(), read), 0) << "a wrong byte was read";
  }
  flow_->AnswerFrom(sparrin::client::Status());
  EXPECT_EQ(StopFaults(*cloud_).Total(), 1) << "the download never met the expired token";

  EXPECT_GE(flow_->asked(), 4);
  client_->Stop();
  flow_->Flush();
  const std::vector<std::string> breaches = ThreadCheckBreaches(log.sink().lines());
  EXPECT_TRUE(breaches.empty()) << breaches.size() << " thread checks failed, the first:\n"
                                << breaches.front();
  const std::vector<std::string> failed = SoftAssertions(log.sink().lines());
  EXPECT_TRUE(failed.empty()) << failed.front();
}

// A refresh asked for by a download is still under way when the client shuts down; its answer
// comes from the flow's thread into a client that is gone.
class RefreshAfterShutdownTest : public RefreshThreadsTest {};

TEST_P(RefreshAfterShutdownTest, RunsNothing) {
  ScopedLogCapture log;
  ASSERT_NO_FATAL_FAILURE(StartClient());
  flow_->HoldLate();
  flow_->AnswerFrom(GetParam().download_refresh);
  ExpireTokenFor(std::string("^GET /fenwel/apiv2/files/") + kSeededId + "$");
  std::shared_ptr<ContentContext> context;
  Status opened = INTERRUPTED;
  bool answered = false;
  client_->client()->Open(StableIdOf(kSeededId),
                          [&](Status status, std::shared_ptr<ContentContext> made) {
                            opened = status;
                            context = std::move(made);
                            answered = true;
                          });
  ASSERT_TRUE(Until([&] { return answered; }));
  ASSERT_EQ(opened, SUCCESS);
  int reads = 0;
  Status read_status = INTERRUPTED;
  client_->client()->Read(context, 0, 1000, [&](Status status, DataBuffer) {
    read_status = status;
    ++reads;
  });
  ASSERT_TRUE(Until([&] { return flow_->held() > 0; })) << "no refresh was asked for";
  client_->ShutDownCore();
  flow_->ReleaseHeld();
  flow_->Flush();
  client_->Stop();
  flow_->Flush();
  EXPECT_LE(reads, 1);
  if (reads == 1) {
    EXPECT_NE(read_status, SUCCESS);
  }
  // The refresh's answer sent nothing again: only the refused download reached the cloud.
  int downloads = 0;
  for (const Json::Value& entry : cloud_->Log()) {
    downloads += entry["method"].asString() == "GET" &&
                 entry["path"].asString() == std::string("/fenwel/apiv2/files/") + kSeededId;
  }
  EXPECT_EQ(downloads, 1);
  const std::vector<std::string> breaches = ThreadCheckBreaches(log.sink().lines());
  EXPECT_TRUE(breaches.empty()) << breaches.size() << " thread checks failed, the first:\n"
                                << breaches.front();
}

// A refresh asked for by a batch (the plain one of a rename, the upload one of a write) is still
// under way when the client shuts down, or answers once the client is gone altogether: nothing of
// it runs, nothing is sent again, and the host's credential the flow writes into is still there.
struct HeldBatch {
  const char* name;
  bool upload;      // the write's upload batch, else the rename's plain batch
  bool after_gone;  // answered once the whole client is destroyed, else between shutdown and stop
};

TEST_P(RefreshAfterShutdownTest, ABatchsRefreshRunsNothing) {
  const HeldBatch cases[] = {{"plain batch, during shutdown", false, false},
                             {"upload batch, during shutdown", true, false},
                             {"plain batch, client gone", false, true},
                             {"upload batch, client gone", true, true}};
  for (const HeldBatch& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log;
    flow_ = std::make_unique<RowFlow>(GetParam().when, GetParam().times);
    ASSERT_NO_FATAL_FAILURE(StartClient());
    fenwel::ds::MutateItemResponse created =
        client_->Create("application/octet-stream", std::string(c.name) + ".bin", "root");
    ASSERT_TRUE(created.status() == fenwel::ds::SUCCESS ||
                created.status() == fenwel::ds::OPTIMISTIC_SUCCESS)
        << "status " << created.status();
    ASSERT_TRUE(Until([&] { return Pushed(); })) << "the create never reached the cloud";
    const int64_t written = created.item().stable_id();
    const std::string written_id = ReadStoredState(Paths().database).items[written].id();
    const std::string method = c.upload ? "PUT" : "POST";
    const std::string path = c.upload ? "/upload/fenwel" : "/batch";
    auto sent = [&] {
      int count = 0;
      for (const Json::Value& entry : cloud_->Log()) {
        count += entry["method"].asString() == method && entry["path"].asString() == path;
      }
      return count;
    };
    const int sent_before = sent();
    flow_->HoldLate();
    flow_->AnswerFrom(GetParam().download_refresh);
    ExpireTokenFor("^" + method + " " + path + "$");
    if (c.upload) {
      ASSERT_EQ(client_->WriteWhole(written, Pattern(20000, 9)), SUCCESS);
    } else {
      client_->client()->Update(
          [&] {
            fenwel::ds::UpdateItemRequest request;
            request.set_id(written_id);
            request.set_title("renamed.bin");
            return request;
          }(),
          [](const fenwel::ds::MutateItemResponse&) {});
    }
    ASSERT_TRUE(Until([&] { return flow_->held() > 0; })) << "no refresh was asked for";
    client_->ShutDownCore();
    if (c.after_gone) {
      client_.reset();
      flow_->ReleaseHeld();
      flow_->Flush();
    } else {
      flow_->ReleaseHeld();
      flow_->Flush();
      client_->Stop();
      flow_->Flush();
      client_.reset();
    }
    StopFaults(*cloud_);
    EXPECT_EQ(sent() - sent_before, 1) << "the refused batch was sent again";
    const std::vector<std::string> breaches = ThreadCheckBreaches(log.sink().lines());
    EXPECT_TRUE(breaches.empty()) << breaches.size() << " thread checks failed, the first:\n"
                                  << breaches.front();
  }
}

// The same client with a host's error handler in place of the library's: each of its decisions
// (after a lost connection, a redirect, a server error, a refreshed token) comes at once, from its
// own thread after a back-off, late or twice, and the request goes on, or ends, on the client's
// own thread with the outcome the handler chose.
class HostDecisionsTest : public RefreshThreadsTest {
 protected:
  void SetUp() override {
    RefreshThreadsTest::SetUp();
    decider_ = std::make_unique<Answerer>(GetParam().when);
  }

  void Fault(const std::string& kind, const std::string& match, int limit) {
    FaultSchedule schedule;
    schedule.share = 1;
    schedule.kinds = {kind};
    schedule.match = match;
    schedule.limit = limit;
    StartFaults(*cloud_, schedule);
  }

  int Sent(const std::string& method, const std::string& path) {
    int count = 0;
    for (const Json::Value& entry : cloud_->Log()) {
      count += entry["method"].asString() == method && entry["path"].asString() == path;
    }
    return count;
  }

  void ExpectNoBreach(ScopedLogCapture& log) {
    const std::vector<std::string> breaches = ThreadCheckBreaches(log.sink().lines());
    EXPECT_TRUE(breaches.empty()) << breaches.size() << " thread checks failed, the first:\n"
                                  << breaches.front();
  }
};

TEST_P(HostDecisionsTest, EveryDecisionRunsTheRequestOnTheClientsThread) {
  ScopedLogCapture log;
  // The start-up's first request is sent elsewhere once, then meets the expired token.
  Json::Value redirect;
  redirect[0]["status"] = 307;
  redirect[0]["headers"]["Location"] = cloud_->Url("/fenwel/apiv2/about");
  cloud_->Script("/fenwel/apiv2/about", redirect);
  ExpireTokenFor("^GET /fenwel/apiv2/about$");
  ASSERT_NO_FATAL_FAILURE(StartClient());
  EXPECT_EQ(StopFaults(*cloud_).Total(), 1) << "the start-up never met the expired token";
  EXPECT_GE(asked_.redirect.load(), 1) << "the handler was never asked about a redirect";
  EXPECT_GE(asked_.refreshed.load(), 1) << "the handler never re-authorized";

  // The upload batch of a write meets a busy server once: the handler tries it again.
  fenwel::ds::MutateItemResponse created =
      client_->Create("application/octet-stream", "written.bin", "root");
  ASSERT_TRUE(created.status() == fenwel::ds::SUCCESS ||
              created.status() == fenwel::ds::OPTIMISTIC_SUCCESS)
      << "status " << created.status();
  const int64_t written = created.item().stable_id();
  ASSERT_TRUE(Until([&] { return Pushed(); })) << "the create never reached the cloud";
  const std::string bytes = Pattern(20000, 5);
  const int http_errors = asked_.http_error.load();
  const int uploads = Sent("PUT", "/upload/fenwel");
  Fault("503", "^PUT /upload/fenwel$", 1);
  ASSERT_EQ(client_->WriteWhole(written, bytes), SUCCESS);
  ASSERT_TRUE(Until([&] { return Pushed(); })) << "the write never reached the cloud";
  EXPECT_EQ(StopFaults(*cloud_).Total(), 1) << "the upload batch never met the busy server";
  EXPECT_GT(asked_.http_error.load(), http_errors);
  // The handler's retry sent the whole batch again at once, media and all: nothing waited for
  // the time limit, and the client had no need to send it a third time.
  EXPECT_EQ(Sent("PUT", "/upload/fenwel") - uploads, 2);
  const std::string written_id = ReadStoredState(Paths().database).items[written].id();
  EXPECT_TRUE(cloud_->State()["content"][written_id].asString() == Base64Encode(bytes))
      << "the cloud does not hold what was written";

  // A rename's batch loses its connection once (the server did it): the handler sends it again.
  Fault("close", "^POST /batch$", 1);
  fenwel::ds::MutateItemResponse renamed =
      client_->Mutate([&](Brannic* core, Brannic::MutateCallback done) {
        fenwel::ds::UpdateItemRequest request;
        request.set_id(written_id);
        request.set_title("renamed.bin");
        core->Update(request, std::move(done));
      });
  EXPECT_TRUE(renamed.status() == fenwel::ds::SUCCESS ||
              renamed.status() == fenwel::ds::OPTIMISTIC_SUCCESS)
      << "status " << renamed.status();
  ASSERT_TRUE(Until([&] { return Pushed(); })) << "the rename never reached the cloud";
  EXPECT_EQ(StopFaults(*cloud_).Total(), 1) << "the rename's batch never lost its connection";
  EXPECT_GE(asked_.transport_error.load(), 1);
  EXPECT_EQ(cloud_->State()["files"][written_id]["title"].asString(), "renamed.bin");

  // A second rename's batch meets a busy server twice: the handler gives up after one more try,
  // the batch fails on the client's thread, and the client pushes it again later.
  Fault("503", "^POST /batch$", 2);
  fenwel::ds::MutateItemResponse again =
      client_->Mutate([&](Brannic* core, Brannic::MutateCallback done) {
        fenwel::ds::UpdateItemRequest request;
        request.set_id(written_id);
        request.set_title("again.bin");
        core->Update(request, std::move(done));
      });
  EXPECT_TRUE(again.status() == fenwel::ds::SUCCESS ||
              again.status() == fenwel::ds::OPTIMISTIC_SUCCESS)
      << "status " << again.status();
  ASSERT_TRUE(Until([&] { return Pushed(); })) << "the second rename never reached the cloud";
  EXPECT_EQ(StopFaults(*cloud_).Total(), 2) << "the second rename's batch never met the faults";
  EXPECT_EQ(cloud_->State()["files"][written_id]["title"].asString(), "again.bin");

  // A download meets a busy server twice: the handler tries once more, then gives up, and the
  // request ends with the server's answer. The read, whatever it answers, never answers a wrong
  // byte, and a read after it gets the whole file.
  const std::string download = std::string("/fenwel/apiv2/files/") + kSeededId;
  Fault("503", "^GET " + download + "$", 2);
  std::string read;
  const Status first =
      client_->ReadWhole(StableIdOf(kSeededId), static_cast<int64_t>(seeded_.size()), &read);
  EXPECT_NE(first, INTERRUPTED) << "the read never answered";
  EXPECT_EQ(seeded_.compare(0, read.size(), read), 0) << "a wrong byte was read";
  EXPECT_EQ(StopFaults(*cloud_).Total(), 2) << "the download never met the busy server twice";
  read.clear();
  EXPECT_EQ(client_->ReadWhole(StableIdOf(kSeededId), static_cast<int64_t>(seeded_.size()), &read),
            SUCCESS);
  EXPECT_TRUE(read == seeded_) << "read " << read.size() << " bytes";

  client_->Stop();
  decider_->Flush();
  flow_->Flush();
  ExpectNoBreach(log);
  const std::vector<std::string> failed = SoftAssertions(log.sink().lines());
  EXPECT_TRUE(failed.empty()) << failed.front();
}

// A decision to try a download again is still to come when the client shuts down, or once the
// client is gone altogether: nothing is sent again, nothing of it runs off the client's thread,
// and the execution that waited for it is freed (the sanitized build's leak check).
class HostDecisionAfterShutdownTest : public HostDecisionsTest {};

TEST_P(HostDecisionAfterShutdownTest, SendsNothingAgain) {
  for (const bool after_gone : {false, true}) {
    SCOPED_TRACE(after_gone ? "client gone" : "during shutdown");
    ScopedLogCapture log;
    flow_ = std::make_unique<RowFlow>(GetParam().when, GetParam().times);
    decider_ = std::make_unique<Answerer>(GetParam().when);
    ASSERT_NO_FATAL_FAILURE(StartClient());
    cloud_->Log(true);
    decider_->HoldLate();
    const std::string download = std::string("/fenwel/apiv2/files/") + kSeededId;
    Fault("503", "^GET " + download + "$", 1);
    std::shared_ptr<ContentContext> context;
    Status opened = INTERRUPTED;
    bool answered = false;
    client_->client()->Open(StableIdOf(kSeededId),
                            [&](Status status, std::shared_ptr<ContentContext> made) {
                              opened = status;
                              context = std::move(made);
                              answered = true;
                            });
    ASSERT_TRUE(Until([&] { return answered; }));
    ASSERT_EQ(opened, SUCCESS);
    int reads = 0;
    Status read_status = INTERRUPTED;
    client_->client()->Read(context, 0, 1000, [&](Status status, DataBuffer) {
      read_status = status;
      ++reads;
    });
    ASSERT_TRUE(Until([&] { return decider_->held() > 0; })) << "the handler was never asked";
    client_->ShutDownCore();
    if (after_gone) {
      client_.reset();
      decider_->ReleaseHeld();
      decider_->Flush();
    } else {
      decider_->ReleaseHeld();
      decider_->Flush();
      client_->Stop();
      decider_->Flush();
      client_.reset();
    }
    StopFaults(*cloud_);
    EXPECT_LE(reads, 1);
    if (reads == 1) {
      EXPECT_NE(read_status, SUCCESS);
    }
    EXPECT_EQ(Sent("GET", download), 1) << "the refused download was sent again";
    ExpectNoBreach(log);
    client_.reset();
  }
}

// The host's pool that holds a decision is torn down before it decides: the rename's batch that
// waited for it still ends, as refused, on the client's thread, and the client pushes the rename
// again later.
class DroppedDecisionTest : public HostDecisionsTest {};

TEST_P(DroppedDecisionTest, TheRequestStillEnds) {
  ScopedLogCapture log;
  ASSERT_NO_FATAL_FAILURE(StartClient());
  fenwel::ds::MutateItemResponse created =
      client_->Create("application/octet-stream", "dropped.bin", "root");
  ASSERT_TRUE(created.status() == fenwel::ds::SUCCESS ||
              created.status() == fenwel::ds::OPTIMISTIC_SUCCESS)
      << "status " << created.status();
  ASSERT_TRUE(Until([&] { return Pushed(); })) << "the create never reached the cloud";
  const std::string id = ReadStoredState(Paths().database).items[created.item().stable_id()].id();
  decider_->HoldLate();
  Fault("503", "^POST /batch$", 1);
  client_->client()->Update(
      [&] {
        fenwel::ds::UpdateItemRequest request;
        request.set_id(id);
        request.set_title("renamed.bin");
        return request;
      }(),
      [](const fenwel::ds::MutateItemResponse&) {});
  ASSERT_TRUE(Until([&] { return decider_->held() > 0; })) << "the handler was never asked";
  decider_->DropHeld();
  ASSERT_TRUE(Until([&] { return Pushed(); })) << "the rename never reached the cloud";
  EXPECT_EQ(StopFaults(*cloud_).Total(), 1);
  EXPECT_EQ(cloud_->State()["files"][id]["title"].asString(), "renamed.bin");
  client_->Stop();
  decider_->Flush();
  ExpectNoBreach(log);
}

const sparrin::client::Status kDown(sparrin::client::UNAVAILABLE, "token endpoint down");
const sparrin::client::Status kRevoked(sparrin::client::PERMISSION_DENIED, "grant revoked");

INSTANTIATE_TEST_SUITE_P(
    Refreshes, RefreshThreadsTest,
    ::testing::Values(Row{"AtOnceCloudThread", Link::kWorkerCloudThread, When::kAtOnce},
                      Row{"OwnThreadCloudThread", Link::kWorkerCloudThread, When::kOwnThread},
                      Row{"LateCloudThread", Link::kWorkerCloudThread, When::kLate},
                      Row{"AtOnceWorker", Link::kWorker, When::kAtOnce},
                      Row{"OwnThreadWorker", Link::kWorker, When::kOwnThread},
                      Row{"LateWorker", Link::kWorker, When::kLate},
                      Row{"AtOnceBlocking", Link::kBlocking, When::kAtOnce},
                      Row{"OwnThreadBlocking", Link::kBlocking, When::kOwnThread},
                      Row{"LateBlocking", Link::kBlocking, When::kLate},
                      Row{"TwiceOwnThread", Link::kWorker, When::kOwnThread, 2},
                      Row{"TwiceLateCloudThread", Link::kWorkerCloudThread, When::kLate, 2},
                      Row{"FailsOwnThread", Link::kWorker, When::kOwnThread, 1, kDown},
                      Row{"RevokedLate", Link::kWorkerCloudThread, When::kLate, 1, kRevoked},
                      Row{"FailsAtOnceBlocking", Link::kBlocking, When::kAtOnce, 1, kDown}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Decisions, HostDecisionsTest,
    ::testing::Values(Row{"AtOnceCloudThread", Link::kWorkerCloudThread, When::kAtOnce},
                      Row{"OwnThreadCloudThread", Link::kWorkerCloudThread, When::kOwnThread},
                      Row{"LateCloudThread", Link::kWorkerCloudThread, When::kLate},
                      Row{"AtOnceWorker", Link::kWorker, When::kAtOnce},
                      Row{"OwnThreadWorker", Link::kWorker, When::kOwnThread},
                      Row{"LateWorker", Link::kWorker, When::kLate},
                      Row{"AtOnceBlocking", Link::kBlocking, When::kAtOnce},
                      Row{"OwnThreadBlocking", Link::kBlocking, When::kOwnThread},
                      Row{"LateBlocking", Link::kBlocking, When::kLate},
                      Row{"TwiceAtOnceWorker", Link::kWorker, When::kAtOnce, 2},
                      Row{"TwiceOwnThreadCloudThread", Link::kWorkerCloudThread, When::kOwnThread,
                          2},
                      Row{"TwiceLateBlocking", Link::kBlocking, When::kLate, 2}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    HeldDecisions, HostDecisionAfterShutdownTest,
    ::testing::Values(Row{"CloudThread", Link::kWorkerCloudThread, When::kLate},
                      Row{"Worker", Link::kWorker, When::kLate},
                      Row{"Blocking", Link::kBlocking, When::kLate},
                      Row{"Twice", Link::kWorker, When::kLate, 2}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    DroppedDecisions, DroppedDecisionTest,
    ::testing::Values(Row{"CloudThread", Link::kWorkerCloudThread, When::kLate},
                      Row{"Worker", Link::kWorker, When::kLate},
                      Row{"Blocking", Link::kBlocking, When::kLate}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    HeldRefreshes, RefreshAfterShutdownTest,
    ::testing::Values(Row{"CloudThread", Link::kWorkerCloudThread, When::kLate},
                      Row{"Worker", Link::kWorker, When::kLate},
                      Row{"Blocking", Link::kBlocking, When::kLate},
                      Row{"Twice", Link::kWorker, When::kLate, 2},
                      Row{"Fails", Link::kWorkerCloudThread, When::kLate, 1, kDown}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brannic::testing
