#include "client/fenwel_api/cross_thread_transport_decorator.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/base/thread.h"
#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "sparrin/clients/cpp/util/url.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/curl_http_transport.h"
#include "testing/filesync/fake_cloud.h"

namespace brannic::fenwel_api {
namespace {

using sparrin::client::HttpRequest;
using sparrin::client::HttpRequestState;
using sparrin::client::HttpResponse;
using sparrin::client::Status;
using sparrin::client::TransportConfig;
using sparrin::client::TransportOptions;

// What the real request saw of one attempt.
struct Attempt {
  std::thread::id thread;
  HttpResponse* response;
  std::string method;
  std::string url;
  std::string body;
  std::string authorization;
  std::string marker;
  int64_t timeout_ms;
  sparrin::client::HttpHeaderMap headers;
  sparrin::client::AuthorizationCredential* credential = nullptr;
};

// The wrapped transport: records where and with what each hook runs and answers from a list of
// codes (200 when it runs out). Asynchronous attempts may finish on a thread of their own, as a
// platform transport does.
class RecordingTransport : public sparrin::client::HttpTransport {
 public:
  explicit RecordingTransport(const TransportOptions& options) : HttpTransport(options) {}
  ~RecordingTransport() override { JoinPlatformThreads(); }

  void JoinPlatformThreads() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex);
      threads.swap(platform_threads);
    }
    for (std::thread& thread : threads) thread.join();
  }

  std::unique_ptr<HttpRequest> NewHttpRequest(const std::string& method) override;
  void Shutdown() override {
    std::lock_guard<std::mutex> lock(mutex);
    shutdown_thread = std::this_thread::get_id();
  }

  std::mutex mutex;
  std::vector<Attempt> attempts;
  std::vector<std::thread::id> made_on;
  std::vector<int32_t> codes;
  // The Location of each redirect answer, in order.
  std::vector<std::string> locations;
  bool finish_on_platform_thread = false;
  // When set, platform threads wait for it before answering.
  std::shared_future<void> platform_gate;
  std::vector<std::thread> platform_threads;
  std::thread::id shutdown_thread;
  // Runs in the middle of an attempt, before the answer is written.
  std::function<void()> midway;
  // Where each prepared request was prepared and what it was then.
  struct Prepared {
    std::thread::id thread;
    std::string url;
    bool own;  // a request of this transport's own class
  };
  std::vector<Prepared> prepared;
  // What the host does besides, at the end of each preparation.
  std::function<void(HttpRequest*)> also_prepare;
  // Whether the host signs every request itself.
  bool signs = false;
  bool HostSignsRequests() const override { return signs; }

  // As a host's transport may: it marks each request, and moves one to a host of its own.
  void OnRequestPrepared(HttpRequest* request) override;
};

class RecordingRequest : public HttpRequest {
 public:
  RecordingRequest(const std::string& method, RecordingTransport* transport)
      : HttpRequest(method, transport), recording_(transport) {}

 protected:
  void DoExecute(HttpResponse* response) override {
    Attempt attempt{std::this_thread::get_id(), response, http_method(), url(), "", "", "",
                    options().timeout_ms,       headers()};
    if (content_reader() != nullptr) content_reader()->ReadToString(INT64_MAX, &attempt.body);
    if (async_content_reader() != nullptr) {
      char buffer[64];
      int64_t count = 0;
      do {
        async_content_reader()->ReadAsync(sizeof(buffer), buffer, [&](int64_t n) { count = n; });
        if (count > 0) attempt.body.append(buffer, static_cast<size_t>(count));
      } while (count > 0);
    }
    if (const std::string* value = FindHeaderValue("Authorization")) attempt.authorization = *value;
    if (const std::string* value = FindHeaderValue("X-Marker")) attempt.marker = *value;
    attempt.credential = credential();
    int32_t code = 200;
    std::string location;
    {
      std::lock_guard<std::mutex> lock(recording_->mutex);
      recording_->attempts.push_back(attempt);
      if (!recording_->codes.empty()) {
        code = recording_->codes.front();
        recording_->codes.erase(recording_->codes.begin());
      }
      if (code >= 300 && code < 400 && !recording_->locations.empty()) {
        location = recording_->locations.front();
        recording_->locations.erase(recording_->locations.begin());
      }
    }
    if (recording_->midway) recording_->midway();
    if (code < 0) {  // the link failed
      response->state()->set_transport_status(Status(sparrin::client::UNAVAILABLE, "no link"));
      return;
    }
    response->state()->set_http_code(code);
    if (!location.empty()) response->AddHeader("Location", location);
    response->AddHeader("X-Answer", std::to_string(code));
    response->body_writer()->Write("answer " + std::to_string(code));
    response->body_writer()->End();
  }

  void DoExecuteAsync(HttpResponse* response, std::function<void()> done) override {
    if (!recording_->finish_on_platform_thread) {
      DoExecute(response);
      done();
      return;
    }
    std::lock_guard<std::mutex> lock(recording_->mutex);
    recording_->platform_threads.emplace_back([this, response, done = std::move(done)] {
      if (recording_->platform_gate.valid()) recording_->platform_gate.wait();
      DoExecute(response);
      done();
    });
  }

 private:
  RecordingTransport* recording_;
};

void RecordingTransport::OnRequestPrepared(HttpRequest* request) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    prepared.push_back({std::this_thread::get_id(), request->url(),
                        dynamic_cast<RecordingRequest*>(request) != nullptr});
  }
  request->AddHeader("X-Prepared", "by the host");
  if (request->url() == "https://h/moved") request->set_url("https://h/moved?via=host");
  if (also_prepare) also_prepare(request);
}

std::unique_ptr<HttpRequest> RecordingTransport::NewHttpRequest(const std::string& method) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    made_on.push_back(std::this_thread::get_id());
  }
  return std::make_unique<RecordingRequest>(method, this);
}

std::thread::id ThreadOf(Thread& thread) {
  std::promise<std::thread::id> id;
  thread.PostTask(Location("ThreadOf", "test", 0),
                  [&] { id.set_value(std::this_thread::get_id()); });
  return id.get_future().get();
}

// Runs `work` on `thread` and waits for it.
void RunOn(Thread& thread, std::function<void()> work) {
  std::promise<void> finished;
  thread.PostTask(Location("RunOn", "test", 0), [&] {
    work();
    finished.set_value();
  });
  finished.get_future().get();
}

class DecoratorTest : public ::testing::Test {
 protected:
  DecoratorTest() {
    auto recording = std::make_unique<RecordingTransport>(config_.default_transport_options());
    recording_ = recording.get();
    decorator_ = std::make_unique<CrossThreadTransportDecorator>(
        std::move(recording), transport_thread_.task_runner(), task_thread_.task_runner());
    transport_id_ = ThreadOf(transport_thread_);
    task_id_ = ThreadOf(task_thread_);
  }
  ~DecoratorTest() override {
    decorator_.reset();
    transport_thread_.Stop();
    task_thread_.Stop();
  }

  // Forgets the attempts so far; the next ones are answered with `codes`, a redirect among them
  // with `location`.
  void AnswerNext(std::vector<int32_t> codes, const std::string& location) {
    std::lock_guard<std::mutex> lock(recording_->mutex);
    recording_->attempts.clear();
    recording_->codes = std::move(codes);
    recording_->locations = {location};
  }

  TransportConfig config_;
  Thread transport_thread_{"Transport", nullptr};
  Thread task_thread_{"Task", nullptr};
  RecordingTransport* recording_;
  std::unique_ptr<CrossThreadTransportDecorator> decorator_;
  std::thread::id transport_id_;
  std::thread::id task_id_;
};

TEST_F(DecoratorTest, SynchronousRequestsRunOnTheTransportThread) {
  sparrin::client::OAuth2Credential credential;
  credential.set_access_token("tok");
  const std::string body = "payload";
  auto request = decorator_->NewHttpRequest("PATCH");
  ASSERT_EQ(recording_->made_on.size(), 1u);
  EXPECT_EQ(recording_->made_on[0], transport_id_);
  request->set_url("https://h/files/1");
  request->set_credential(&credential);
  request->AddHeader("X-Marker", "m");
  request->mutable_options()->timeout_ms = 1234;
  request->set_content_reader(sparrin::client::NewInMemoryDataReader(body.data(), body.size()));
  ASSERT_TRUE(request->Execute().ok());
  ASSERT_EQ(recording_->attempts.size(), 1u);
  const Attempt& attempt = recording_->attempts[0];
  EXPECT_EQ(attempt.thread, transport_id_);
  // The real request wrote into a response of its own, handed over when the attempt ended.
  EXPECT_NE(attempt.response, request->response());
  EXPECT_EQ(attempt.method, "PATCH");
  EXPECT_EQ(attempt.url, "https://h/files/1");
  EXPECT_EQ(attempt.body, "payload");
  EXPECT_EQ(attempt.authorization, "Bearer tok");
  EXPECT_EQ(attempt.marker, "m");
  EXPECT_EQ(attempt.timeout_ms, 1234);
  std::string answer;
  ASSERT_TRUE(request->response()->GetBodyString(&answer).ok());
  EXPECT_EQ(answer, "answer 200");
}

TEST_F(DecoratorTest, AsynchronousCompletionsComeBackOnTheTaskThread) {
  for (bool platform : {false, true}) {
    SCOPED_TRACE(platform ? "finished on a platform thread" : "finished inline");
    recording_->finish_on_platform_thread = platform;
    std::unique_ptr<HttpRequest> request;
    std::promise<std::thread::id> called_on;
    RunOn(task_thread_, [&] {
      request = decorator_->NewHttpRequest("GET");
      request->set_url("https://h/about");
      request->AddHeader("X-Marker", platform ? "p" : "i");
      request->ExecuteAsync([&](HttpRequest*) { called_on.set_value(std::this_thread::get_id()); });
    });
    EXPECT_EQ(called_on.get_future().get(), task_id_);
    EXPECT_NE(recording_->attempts.back().thread, task_id_);
    EXPECT_EQ(recording_->attempts.back().marker, platform ? "p" : "i");
    EXPECT_EQ(request->response()->http_code(), 200);
    EXPECT_EQ(*request->response()->FindHeaderValue("x-answer"), "200");
    std::string answer;
    ASSERT_TRUE(request->response()->GetBodyString(&answer).ok());
    EXPECT_EQ(answer, "answer 200");
    RunOn(task_thread_, [&] { request.reset(); });
  }
}

// Hands out `token` on each refresh and counts them.
class CountingFlow : public sparrin::client::OAuth2AuthorizationFlow {
 public:
  explicit CountingFlow(std::string token = "fresh") : token_(std::move(token)) {}
  Status PerformRefreshToken(const sparrin::client::OAuth2RequestOptions&,
                             sparrin::client::OAuth2Credential* credential) override {
    ++refreshes;
    credential->set_access_token(token_);
    return Status();
  }
  void PerformRefreshTokenAsync(const sparrin::client::OAuth2RequestOptions& options,
                                sparrin::client::OAuth2Credential* credential,
                                std::function<void(Status)> callback) override {
    callback(PerformRefreshToken(options, credential));
  }
  std::atomic<int> refreshes{0};

 private:
  std::string token_;
};

TEST_F(DecoratorTest, ARetriedAttemptSendsTheBodyAgainFromItsStart) {
  CountingFlow flow;
  sparrin::client::OAuth2Credential credential;
  credential.set_flow(&flow);
  credential.set_access_token("stale");
  recording_->codes = {401, 201};
  const std::string body = "content";
  std::promise<int32_t> code;
  std::unique_ptr<HttpRequest> request;
  RunOn(task_thread_, [&] {
    request = decorator_->NewHttpRequest("POST");
    request->set_url("https://h/files");
    request->set_credential(&credential);
    request->set_content_reader(sparrin::client::NewInMemoryDataReader(body.data(), body.size()));
    request->ExecuteAsync(
        [&](HttpRequest* done) { code.set_value(done->response()->http_code()); });
  });
  EXPECT_EQ(code.get_future().get(), 201);
  ASSERT_EQ(recording_->attempts.size(), 2u);
  EXPECT_EQ(recording_->attempts[0].authorization, "Bearer stale");
  EXPECT_EQ(recording_->attempts[1].authorization, "Bearer fresh");
  EXPECT_EQ(recording_->attempts[1].body, "content");
  std::string answer;
  ASSERT_TRUE(request->response()->GetBodyString(&answer).ok());
  EXPECT_EQ(answer, "answer 201");  // not the two bodies joined
  RunOn(task_thread_, [&] { request.reset(); });
}

// An upload body in memory that can start over.
class MemoryBody : public sparrin::client::AsyncDataReader {
 public:
  explicit MemoryBody(std::string bytes) : bytes_(std::move(bytes)) {}
  bool HasError() const override { return false; }
  void ReadAsync(int64_t max, char* buffer, std::function<void(int64_t)> callback) override {
    int64_t count = std::min<int64_t>(max, static_cast<int64_t>(bytes_.size() - position_));
    bytes_.copy(buffer, static_cast<size_t>(count), position_);
    position_ += static_cast<size_t>(count);
    callback(count);
  }
  void TotalLengthIfKnown(std::function<void(int64_t)> callback) override {
    callback(static_cast<int64_t>(bytes_.size()));
  }
  bool Rewind() override {
    position_ = 0;
    return true;
  }

 private:
  std::string bytes_;
  size_t position_ = 0;
};

std::string HeaderOf(const Attempt& attempt, const std::string& name) {
  auto found = attempt.headers.find(name);
  return found == attempt.headers.end() ? "<none>" : found->second;
}

// The second attempt of a request (after a redirect or a re-authorization) is the outer request
// as it stands then: its method, URL, headers and whole body, with Authorization only for the
// API's scheme and host.
TEST_F(DecoratorTest, EveryAttemptCarriesTheOuterRequestAsItStandsThen) {
  struct Case {
    const char* name;
    const char* method;
    std::string body;  // empty: none
    bool async_body;
    std::vector<int32_t> codes;
    std::string location;
    // The second attempt.
    std::string method2;
    std::string url2;
    std::string authorization2;
    std::string body2;
    std::string if_none_match2;
  };
  const std::string api = "https://api.example/files/1";
  const Case cases[] = {
      {"302 to another host",
       "GET",
       "",
       false,
       {302},
       "https://evil.example/steal",
       "GET",
       "https://evil.example/steal",
       "<none>",
       "",
       "<none>"},
      {"302 to another scheme",
       "GET",
       "",
       false,
       {302},
       "http://api.example/files/1",
       "GET",
       "http://api.example/files/1",
       "<none>",
       "",
       "<none>"},
      {"302 on the same host",
       "GET",
       "",
       false,
       {302},
       "/files/2",
       "GET",
       "https://api.example/files/2",
       "Bearer tok",
       "",
       "<none>"},
      {"303 after a POST",
       "POST",
       "payload",
       false,
       {303},
       "/done",
       "GET",
       "https://api.example/done",
       "Bearer tok",
       "",
       "<none>"},
      {"307 after a POST",
       "POST",
       "payload",
       false,
       {307},
       "/again",
       "POST",
       "https://api.example/again",
       "Bearer tok",
       "payload",
       "<none>"},
      {"401 with a body",
       "PATCH",
       "payload",
       false,
       {401},
       "",
       "PATCH",
       api,
       "Bearer fresh",
       "payload",
       "\"e1\""},
      {"401 with an upload body",
       "PUT",
       "upload bytes",
       true,
       {401},
       "",
       "PUT",
       api,
       "Bearer fresh",
       "upload bytes",
       "\"e1\""},
  };
  for (bool async : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (async ? ", asynchronous" : ", synchronous"));
      CountingFlow flow;
      sparrin::client::OAuth2Credential credential;
      credential.set_flow(&flow);
      credential.set_access_token("tok");
      AnswerNext(c.codes, c.location);
      std::unique_ptr<HttpRequest> request;
      std::promise<Status> result;
      RunOn(task_thread_, [&] {
        request = decorator_->NewHttpRequest(c.method);
        request->set_url(api);
        request->set_credential(&credential);
        request->AddHeader("If-None-Match", "\"e1\"");
        if (c.async_body) {
          request->set_content_reader(nullptr);
          request->set_async_content_reader(std::make_unique<MemoryBody>(c.body));
        } else if (!c.body.empty()) {
          request->AddHeader("Content-Type", "text/plain");
          request->set_content_reader(
              sparrin::client::NewInMemoryDataReader(c.body.data(), c.body.size()));
        }
        if (async) {
          request->ExecuteAsync(
              [&](HttpRequest* done) { result.set_value(done->state()->status()); });
        } else {
          result.set_value(request->Execute());
        }
      });
      EXPECT_TRUE(result.get_future().get().ok());
      std::lock_guard<std::mutex> lock(recording_->mutex);
      ASSERT_EQ(recording_->attempts.size(), 2u);
      const Attempt& first = recording_->attempts[0];
      EXPECT_EQ(first.authorization, "Bearer tok");
      EXPECT_EQ(first.body, c.body);
      const Attempt& second = recording_->attempts[1];
      EXPECT_EQ(second.method, c.method2);
      EXPECT_EQ(second.url, c.url2);
      EXPECT_EQ(HeaderOf(second, "Authorization"), c.authorization2);
      EXPECT_EQ(second.body, c.body2);
      EXPECT_EQ(HeaderOf(second, "If-None-Match"), c.if_none_match2);
      if (c.body2.empty()) {
        EXPECT_EQ(HeaderOf(second, "Content-Type"), "<none>");
        EXPECT_EQ(HeaderOf(second, "Content-Length"), "<none>");
      }
      EXPECT_EQ(HeaderOf(second, "Host"), sparrin::client::ParsedUrl(c.url2).netloc());
      RunOn(task_thread_, [&] { request.reset(); });
    }
  }
}

// A synchronous caller released by Shutdown reads its response while the real request is still
// under way: nothing of that late answer reaches it.
TEST_F(DecoratorTest, ACallerReleasedByShutdownGetsNothingOfTheLateAnswer) {
  std::promise<void> reached;
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  recording_->midway = [&reached, opened] {
    reached.set_value();
    opened.wait();
  };
  auto request = decorator_->NewHttpRequest("GET");
  request->set_url("https://h/slow");
  std::promise<Status> result;
  std::thread caller([&] { result.set_value(request->Execute()); });
  reached.get_future().wait();  // the real request is under way on the transport thread
  decorator_->Shutdown();
  Status status = result.get_future().get();
  caller.join();
  EXPECT_EQ(status.error_code(), sparrin::client::ABORTED);
  gate.set_value();
  RunOn(transport_thread_, [] {});  // the real request has written its whole answer
  EXPECT_EQ(request->response()->http_code(), 0);
  EXPECT_EQ(request->response()->FindHeaderValue("X-Answer"), nullptr);
  std::string body;
  request->response()->GetBodyString(&body);
  EXPECT_EQ(body, "");
  EXPECT_EQ(request->state()->state_code(), HttpRequestState::ABORTED);
}

// Clearing an outer request whose answer is still on its way ends it once; the late answer is
// dropped and the request serves again.
TEST_F(DecoratorTest, ClearingARequestInFlightDropsItsLateAnswer) {
  recording_->finish_on_platform_thread = true;
  std::promise<void> gate;
  recording_->platform_gate = gate.get_future().share();
  std::unique_ptr<HttpRequest> request;
  std::vector<Status> seen;
  RunOn(task_thread_, [&] {
    request = decorator_->NewHttpRequest("GET");
    request->set_url("https://h/first");
    request->ExecuteAsync([&](HttpRequest* done) { seen.push_back(done->state()->status()); });
  });
  RunOn(transport_thread_, [] {});  // the real request is under way
  RunOn(task_thread_, [&] { request->Clear(); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].error_code(), sparrin::client::ABORTED);
  gate.set_value();
  recording_->JoinPlatformThreads();
  RunOn(task_thread_, [] {});  // the late completion has been through the task thread
  EXPECT_EQ(seen.size(), 1u);
  RunOn(task_thread_, [&] {
    EXPECT_EQ(request->state()->state_code(), HttpRequestState::UNSENT);
    EXPECT_EQ(request->response()->http_code(), 0);
  });
  recording_->finish_on_platform_thread = false;
  recording_->codes = {201};
  std::promise<int32_t> code;
  RunOn(task_thread_, [&] {
    request->set_url("https://h/second");
    request->ExecuteAsync(
        [&](HttpRequest* done) { code.set_value(done->response()->http_code()); });
  });
  EXPECT_EQ(code.get_future().get(), 201);
  std::string body;
  RunOn(task_thread_, [&] { request->response()->GetBodyString(&body); });
  EXPECT_EQ(body, "answer 201");
  RunOn(task_thread_, [&] { request.reset(); });
}

// Destroying an outer request whose answer never comes returns at once; the answer, when it
// does come, runs nothing.
TEST_F(DecoratorTest, DestroyingARequestInFlightDoesNotWaitForItsAnswer) {
  recording_->finish_on_platform_thread = true;
  std::promise<void> gate;
  recording_->platform_gate = gate.get_future().share();
  std::unique_ptr<HttpRequest> request;
  int calls = 0;
  RunOn(task_thread_, [&] {
    request = decorator_->NewHttpRequest("GET");
    request->set_url("https://h/never");
    request->ExecuteAsync([&](HttpRequest*) { ++calls; });
  });
  RunOn(transport_thread_, [] {});
  RunOn(task_thread_, [&] { request.reset(); });  // would wait for the gate
  gate.set_value();
  recording_->JoinPlatformThreads();
  RunOn(transport_thread_, [] {});
  RunOn(task_thread_, [] {});
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(recording_->attempts.size(), 1u);
}

TEST_F(DecoratorTest, ShutdownReleasesWaitersAndLateValuesAreDropped) {
  // Hold the transport thread so that the caller must wait for it.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  transport_thread_.PostTask(Location("Gate", "test", 0), [opened] { opened.wait(); });

  std::promise<void> shut;
  std::thread shutter([&] {
    decorator_->Shutdown();
    shut.set_value();
  });
  shut.get_future().get();  // Shutdown returned although the transport thread is held
  auto inert = decorator_->NewHttpRequest("GET");
  inert->set_url("https://h/");
  int called = 0;
  Status inert_status;
  std::thread::id inert_thread;
  inert->ExecuteAsync([&](HttpRequest* done) {
    ++called;
    inert_status = done->state()->transport_status();
    inert_thread = std::this_thread::get_id();
  });
  auto sync = decorator_->NewHttpRequest("GET");
  sync->set_url("https://h/");
  Status status = sync->Execute();
  EXPECT_EQ(status.error_code(), sparrin::client::ABORTED);
  gate.set_value();
  shutter.join();
  RunOn(transport_thread_, [] {});  // every queued hop has run
  RunOn(task_thread_, [] {});
  // The inert request sends nothing and still ends, once, on the task thread.
  EXPECT_EQ(called, 1);
  EXPECT_EQ(inert_status.error_code(), sparrin::client::ABORTED);
  EXPECT_EQ(inert_status.error_message(), "Transport shut down");
  EXPECT_EQ(inert_thread, task_id_);
  EXPECT_TRUE(recording_->attempts.empty());
  EXPECT_TRUE(recording_->made_on.empty());  // the late make did not happen
  EXPECT_EQ(recording_->shutdown_thread, transport_id_);
}

// The client's task runner as the decorator sees it at the end: still running, stopped by the
// client's Shutdown, or gone with its client, when it drops whatever it is given.
class ClientRunner : public TaskRunner {
 public:
  explicit ClientRunner(std::shared_ptr<TaskRunner> inner)
      : TaskRunner(nullptr), inner_(std::move(inner)) {}
  void PostDelayedTask(uint32_t delay_ms, Closure closure) override {
    if (gone) return;
    inner_->PostDelayedTask(delay_ms, std::move(closure));
  }
  std::atomic<bool> gone{false};

 private:
  std::shared_ptr<TaskRunner> inner_;
};

// A request that deletes itself when done must be done at some point, or it and all its
// callback holds live forever: every asynchronous execution caught by Shutdown ends ABORTED,
// also when the client's task runner was stopped before the transport or is gone.
TEST(DecoratorShutdownTest, SelfDeletingRequestsCaughtByShutdownFreeThemselves) {
  enum class Moment { kHopQueued, kAnswerInFlight, kMadeAfterShutdown };
  enum class Runner { kRunning, kStopped, kGone };
  for (Moment moment : {Moment::kHopQueued, Moment::kAnswerInFlight, Moment::kMadeAfterShutdown})
    for (Runner runner : {Runner::kRunning, Runner::kStopped, Runner::kGone}) {
      SCOPED_TRACE(static_cast<int>(moment) * 10 + static_cast<int>(runner));
      TransportConfig config;
      Thread transport_thread("Transport", nullptr);
      Thread task_thread("Task", nullptr);
      auto client_runner = std::make_shared<ClientRunner>(task_thread.task_runner());
      auto end_runner = [&] {
        if (runner == Runner::kStopped) client_runner->cancel_flag()->store(true);
        if (runner == Runner::kGone) client_runner->gone = true;
      };
      std::promise<void> gate;
      std::shared_future<void> opened = gate.get_future().share();
      auto recording = std::make_unique<RecordingTransport>(config.default_transport_options());
      RecordingTransport* seen = recording.get();
      seen->finish_on_platform_thread = true;
      if (moment == Moment::kAnswerInFlight) seen->platform_gate = opened;
      auto decorator = std::make_unique<CrossThreadTransportDecorator>(
          std::move(recording), transport_thread.task_runner(), client_runner);

      auto held = std::make_shared<int>(0);  // what the callback keeps alive
      std::weak_ptr<int> alive = held;
      std::atomic<int> calls{0};
      Status status;
      HttpRequest* request = nullptr;
      auto make = [&] {
        RunOn(task_thread, [&] {
          request = decorator->NewHttpRequest("GET").release();
          request->set_url("https://h/");
        });
      };
      auto execute = [&] {
        RunOn(task_thread, [&, held = std::move(held)]() mutable {
          request->DeleteWhenDone();
          request->ExecuteAsync([&calls, &status, held](HttpRequest* done) {
            status = done->state()->transport_status();
            ++calls;
          });
          held.reset();
        });
      };
      switch (moment) {
        case Moment::kHopQueued:
          make();
          transport_thread.PostTask(Location("Gate", "test", 0), [opened] { opened.wait(); });
          execute();
          end_runner();
          decorator->Shutdown();
          break;
        case Moment::kAnswerInFlight:
          make();
          execute();
          RunOn(transport_thread, [] {});  // the real request is under way
          end_runner();
          decorator->Shutdown();
          break;
        case Moment::kMadeAfterShutdown:
          end_runner();
          decorator->Shutdown();
          make();
          execute();
          break;
      }
      gate.set_value();
      RunOn(transport_thread, [] {});
      seen->JoinPlatformThreads();
      // Completions the client's runner dropped went to the transport thread.
      RunOn(transport_thread, [] {});
      RunOn(task_thread, [] {});
      EXPECT_EQ(calls.load(), 1);
      EXPECT_EQ(status.error_code(), sparrin::client::ABORTED);
      EXPECT_TRUE(alive.expired());
      decorator.reset();
      transport_thread.Stop();
      task_thread.Stop();
    }
}

TEST_F(DecoratorTest, WaitingCallersAreReleasedByShutdown) {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  auto request = decorator_->NewHttpRequest("GET");
  request->set_url("https://h/");
  transport_thread_.PostTask(Location("Gate", "test", 0), [opened] { opened.wait(); });
  std::promise<Status> result;
  std::thread caller([&] { result.set_value(request->Execute()); });
  decorator_->Shutdown();
  Status status = result.get_future().get();  // returned while the transport thread is held
  EXPECT_FALSE(status.ok());
  gate.set_value();
  caller.join();
  RunOn(transport_thread_, [] {});
  EXPECT_TRUE(recording_->attempts.empty());  // the hop saw the shutdown and did nothing
}

// Callers on two threads preparing requests through one decorator at once each get what the
// host made of their own request, not of the other's.
TEST_F(DecoratorTest, CallersPreparingAtOnceEachGetTheirOwnRequestBack) {
  constexpr int kRequestsPerCaller = 50;
  recording_->also_prepare = [](HttpRequest* request) {
    request->AddHeader("X-For", request->url());
  };
  auto caller = [&](const std::string& name, std::vector<std::string>* mismatches) {
    for (int i = 0; i < kRequestsPerCaller; ++i) {
      const std::string url = "https://h/" + name + "/" + std::to_string(i);
      auto request = decorator_->NewHttpRequest("GET");
      request->set_url(url);
      request->transport()->OnRequestPrepared(request.get());
      const std::string* made_for = request->FindHeaderValue("X-For");
      if (made_for == nullptr || *made_for != url || request->url() != url) {
        mismatches->push_back(url + " came back as " + request->url() + " for " +
                              (made_for != nullptr ? *made_for : "nothing"));
      }
    }
  };
  std::vector<std::string> first_mismatches;
  std::vector<std::string> second_mismatches;
  std::thread first(caller, "first", &first_mismatches);
  std::thread second(caller, "second", &second_mismatches);
  first.join();
  second.join();
  EXPECT_TRUE(first_mismatches.empty()) << first_mismatches.front();
  EXPECT_TRUE(second_mismatches.empty()) << second_mismatches.front();
  EXPECT_EQ(recording_->prepared.size(), 2u * kRequestsPerCaller);
}

TEST_F(DecoratorTest, ACallerWaitingForItsRequestToBePreparedIsReleasedByShutdown) {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  auto request = decorator_->NewHttpRequest("GET");
  request->set_url("https://h/");
  transport_thread_.PostTask(Location("Gate", "test", 0), [opened] { opened.wait(); });
  std::promise<void> returned;
  std::thread caller([&] {
    request->transport()->OnRequestPrepared(request.get());
    returned.set_value();
  });
  decorator_->Shutdown();
  returned.get_future().get();  // while the transport thread is held
  gate.set_value();
  caller.join();
  RunOn(transport_thread_, [] {});
  EXPECT_TRUE(recording_->prepared.empty()) << "the hop ran after the shutdown";
  EXPECT_EQ(request->url(), "https://h/");
}

TEST(DecoratorOneThreadTest, HopsAskedOnTheTransportThreadRunInline) {
  TransportConfig config;
  Thread thread("Both", nullptr);
  auto recording = std::make_unique<RecordingTransport>(config.default_transport_options());
  RecordingTransport* seen = recording.get();
  CrossThreadTransportDecorator decorator(std::move(recording), thread.task_runner(),
                                          thread.task_runner());
  Status status(sparrin::client::UNKNOWN, "not run");
  RunOn(thread, [&] {
    auto request = decorator.NewHttpRequest("GET");
    request->set_url("https://h/");
    status = request->Execute();
  });
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(seen->attempts.size(), 1u);
  thread.Stop();
}

// Without a transport thread the wrapped transport runs on the caller's thread, and an answer it
// gives on a platform thread of its own, or inline, still comes back on the task thread. The
// requests keep the wrapped transport's default options.
TEST(DecoratorWithoutTransportThreadTest, AnswersComeOnTheTaskThreadWhereverTheyAreGiven) {
  TransportConfig config;
  Thread task("Task", nullptr);
  const std::thread::id task_id = ThreadOf(task);
  auto recording = std::make_unique<RecordingTransport>(config.default_transport_options());
  RecordingTransport* seen = recording.get();
  // The host's defaults for the transport it made hold for the requests the decorator makes.
  recording->mutable_default_request_options()->timeout_ms = 4321;
  auto decorator = std::make_unique<CrossThreadTransportDecorator>(std::move(recording), nullptr,
                                                                   task.task_runner());
  for (bool platform : {false, true}) {
    SCOPED_TRACE(platform ? "answered on a platform thread" : "answered inline");
    seen->finish_on_platform_thread = platform;
    std::unique_ptr<HttpRequest> request;
    std::promise<std::thread::id> called_on;
    RunOn(task, [&] {
      request = decorator->NewHttpRequest("GET");
      request->set_url("https://h/about");
      request->ExecuteAsync([&](HttpRequest*) { called_on.set_value(std::this_thread::get_id()); });
    });
    EXPECT_EQ(called_on.get_future().get(), task_id);
    EXPECT_EQ(seen->made_on.back(), task_id);
    EXPECT_EQ(seen->attempts.back().thread == task_id, !platform);
    EXPECT_EQ(seen->attempts.back().timeout_ms, 4321);
    EXPECT_EQ(request->response()->http_code(), 200);
    RunOn(task, [&] {
      request->Clear();
      EXPECT_TRUE(request->Execute().ok()) << "a synchronous request runs where it is asked";
      request.reset();
    });
    EXPECT_EQ(seen->attempts.back().thread, task_id);
  }
  seen->JoinPlatformThreads();
  RunOn(task, [&] { decorator->Shutdown(); });
  EXPECT_EQ(seen->shutdown_thread, task_id);
  decorator.reset();
  task.Stop();
}

// The host's transport prepares the requests it sends through the decorator as it would without
// it: once per request, on the thread it touches its requests on, with the real request as it
// stands; what it changes holds for every attempt, a re-authorized one included.
TEST(DecoratorPrepareTest, TheWrappedTransportPreparesEachRequestOnceForAllItsAttempts) {
  TransportConfig config;
  for (bool transport_thread : {true, false}) {
    for (bool async : {false, true}) {
      SCOPED_TRACE(std::string(transport_thread ? "with" : "without") + " a transport thread, " +
                   (async ? "asynchronous" : "synchronous"));
      Thread task("Task", nullptr);
      Thread transport("Transport", nullptr);
      const std::thread::id task_id = ThreadOf(task);
      const std::thread::id transport_id = ThreadOf(transport);
      auto recording = std::make_unique<RecordingTransport>(config.default_transport_options());
      RecordingTransport* seen = recording.get();
      auto decorator = std::make_unique<CrossThreadTransportDecorator>(
          std::move(recording), transport_thread ? transport.task_runner() : nullptr,
          task.task_runner());
      CountingFlow flow;
      sparrin::client::OAuth2Credential credential;
      credential.set_flow(&flow);
      credential.set_access_token("stale");
      seen->codes = {401, 200};
      std::unique_ptr<HttpRequest> request;
      std::promise<int32_t> code;
      RunOn(task, [&] {
        request = decorator->NewHttpRequest("GET");
        request->set_url("https://h/moved");
        request->set_credential(&credential);
        request->transport()->OnRequestPrepared(request.get());
        // The caller's request carries what the host changed.
        EXPECT_EQ(request->url(), "https://h/moved?via=host");
        if (async) {
          request->ExecuteAsync(
              [&](HttpRequest* done) { code.set_value(done->response()->http_code()); });
        } else {
          request->Execute();
          code.set_value(request->response()->http_code());
        }
      });
      EXPECT_EQ(code.get_future().get(), 200);
      ASSERT_EQ(seen->prepared.size(), 1u);
      EXPECT_EQ(seen->prepared[0].thread, transport_thread ? transport_id : task_id);
      EXPECT_EQ(seen->prepared[0].url, "https://h/moved");
      EXPECT_TRUE(seen->prepared[0].own) << "the host was handed a request not of its own";
      ASSERT_EQ(seen->attempts.size(), 2u);
      for (const Attempt& attempt : seen->attempts) {
        EXPECT_EQ(attempt.url, "https://h/moved?via=host");
        EXPECT_EQ(HeaderOf(attempt, "X-Prepared"), "by the host");
      }
      EXPECT_EQ(seen->attempts[1].authorization, "Bearer fresh");
      RunOn(task, [&] {
        request.reset();
        decorator->Shutdown();
      });
      decorator.reset();
      transport.Stop();
      task.Stop();
    }
  }
}

// A host's request observer, as a transport factory lends it: what it heard, in order.
class RecordingObserver : public sparrin::client::RequestObserver {
 public:
  struct Event {
    std::string what;
    std::string url;
    bool own;  // about a request of the host's own class
  };

  void AboutToSend(HttpRequest* request) override { Record(request, "sent"); }
  void ResponseReceived(HttpRequest* request, int32_t http_code) override {
    Record(request, "answered " + std::to_string(http_code));
  }
  void TransportFailed(HttpRequest* request, const Status&) override { Record(request, "failed"); }

  std::mutex mutex;
  std::vector<Event> events;

 private:
  void Record(HttpRequest* request, std::string what) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(
        {std::move(what), request->url(), dynamic_cast<RecordingRequest*>(request) != nullptr});
  }
};

// How the client holds the host's transport: through the decorator, with a transport thread or
// without, or as it is, which shows what the host gets without the decorator.
enum class Hosting { kTransportThread, kNoTransportThread, kDirect };

const char* Describe(Hosting hosting) {
  switch (hosting) {
    case Hosting::kTransportThread:
      return "with a transport thread";
    case Hosting::kNoTransportThread:
      return "without a transport thread";
    case Hosting::kDirect:
      return "without the decorator";
  }
  return "";
}

// The host's transport, lent an observer, and what the client holds of it.
struct HostedDecorator {
  explicit HostedDecorator(Hosting hosting) {
    auto made = std::make_unique<RecordingTransport>(config.default_transport_options());
    recording = made.get();
    recording->set_observer(&observer);
    if (hosting == Hosting::kDirect) {
      direct = std::move(made);
      client_transport = direct.get();
      return;
    }
    decorator = std::make_unique<CrossThreadTransportDecorator>(
        std::move(made), hosting == Hosting::kTransportThread ? transport.task_runner() : nullptr,
        task.task_runner());
    client_transport = decorator.get();
  }
  ~HostedDecorator() {
    RunOn(task, [&] { client_transport->Shutdown(); });
    decorator.reset();
    transport.Stop();
    task.Stop();
  }

  // Runs `request` on the task thread as the client does; its final HTTP code.
  int32_t Run(std::unique_ptr<HttpRequest>* request, bool async) {
    std::promise<int32_t> code;
    RunOn(task, [&] {
      if (async) {
        (*request)->ExecuteAsync(
            [&](HttpRequest* done) { code.set_value(done->response()->http_code()); });
      } else {
        (*request)->Execute();
        code.set_value((*request)->response()->http_code());
      }
    });
    const int32_t answer = code.get_future().get();
    RunOn(task, [&] { request->reset(); });
    return answer;
  }

  TransportConfig config;
  RecordingObserver observer;
  Thread task{"Task", nullptr};
  Thread transport{"Transport", nullptr};
  RecordingTransport* recording;
  std::unique_ptr<CrossThreadTransportDecorator> decorator;
  std::unique_ptr<RecordingTransport> direct;
  sparrin::client::HttpTransport* client_transport;  // the decorator, or the host's own
};

// The observer a host's transport was lent hears of every attempt of the requests sent through
// the decorator, each as one of the host's own requests, as it does without the decorator.
TEST(DecoratorHostHooksTest, TheHostsObserverHearsOfEveryAttempt) {
  struct Case {
    const char* name;
    std::vector<int32_t> codes;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"re-authorized", {401, 200}, {"sent", "answered 401", "sent", "answered 200"}},
      {"the link failed", {-1}, {"sent", "failed"}},
  };
  for (const Case& test : cases) {
    for (Hosting hosting :
         {Hosting::kTransportThread, Hosting::kNoTransportThread, Hosting::kDirect}) {
      for (bool async : {false, true}) {
        SCOPED_TRACE(std::string(test.name) + ", " + Describe(hosting) + ", " +
                     (async ? "asynchronous" : "synchronous"));
        HostedDecorator hosted(hosting);
        CountingFlow flow;
        sparrin::client::OAuth2Credential credential;
        credential.set_flow(&flow);
        credential.set_access_token("stale");
        hosted.recording->codes = test.codes;
        std::unique_ptr<HttpRequest> request;
        RunOn(hosted.task, [&] {
          request = hosted.client_transport->NewHttpRequest("GET");
          request->set_url("https://h/watched");
          request->set_credential(&credential);
        });
        hosted.Run(&request, async);
        std::lock_guard<std::mutex> lock(hosted.observer.mutex);
        std::vector<std::string> heard;
        for (const RecordingObserver::Event& event : hosted.observer.events) {
          heard.push_back(event.what);
          EXPECT_TRUE(event.own) << event.what << " about a request not of the host's own";
          EXPECT_EQ(event.url, "https://h/watched") << event.what;
        }
        EXPECT_EQ(heard, test.heard);
      }
    }
  }
}

// The host prepares the whole request as it stands, its body and credential included, and what
// it changes of them is what goes out, as without the decorator.
TEST(DecoratorHostHooksTest, TheHostPreparesTheWholeRequestAndWhatItChangesIsSent) {
  struct Case {
    const char* name;
    std::function<void(HttpRequest*)> prepare;
    std::function<void(const Attempt&)> expect;
  };
  const Case cases[] = {
      {"signs the body it reads",
       [](HttpRequest* request) {
         std::string body;
         if (sparrin::client::DataReader* content = request->content_reader()) {
           content->ReadToString(INT64_MAX, &body);
           content->SetOffset(0);
         }
         request->AddHeader("X-Signed", body);
       },
       [](const Attempt& attempt) {
         EXPECT_EQ(HeaderOf(attempt, "X-Signed"), "payload");
         EXPECT_EQ(attempt.body, "payload");
       }},
      {"compresses the body",
       [](HttpRequest* request) {
         request->AddHeader("Content-Encoding", "squeezed");
         request->set_content_reader(sparrin::client::NewInMemoryDataReaderOwningString("pld"));
       },
       [](const Attempt& attempt) {
         EXPECT_EQ(HeaderOf(attempt, "Content-Encoding"), "squeezed");
         EXPECT_EQ(attempt.body, "pld");
         EXPECT_EQ(HeaderOf(attempt, "Content-Length"), "3");
       }},
      {"signs it in place of the client's token",
       [](HttpRequest* request) {
         request->set_credential(nullptr);
         request->AddHeader("Authorization", "Host signature");
       },
       [](const Attempt& attempt) { EXPECT_EQ(attempt.authorization, "Host signature"); }},
      {"keeps a url that carries a secret out of its log",
       [](HttpRequest* request) {
         if (!request->carries_secret()) request->AddHeader("X-Logged", request->url());
       },
       [](const Attempt& attempt) { EXPECT_EQ(HeaderOf(attempt, "X-Logged"), "<none>"); }},
  };
  for (const Case& test : cases) {
    for (Hosting hosting :
         {Hosting::kTransportThread, Hosting::kNoTransportThread, Hosting::kDirect}) {
      SCOPED_TRACE(std::string(test.name) + ", " + Describe(hosting));
      HostedDecorator hosted(hosting);
      hosted.recording->also_prepare = test.prepare;
      sparrin::client::OAuth2Credential credential;
      credential.set_access_token("tok");
      std::unique_ptr<HttpRequest> request;
      RunOn(hosted.task, [&] {
        request = hosted.client_transport->NewHttpRequest("POST");
        request->set_url("https://h/files?key=k");
        request->set_carries_secret(true);
        request->set_credential(&credential);
        request->set_content_reader(sparrin::client::NewInMemoryDataReaderOwningString("payload"));
        request->transport()->OnRequestPrepared(request.get());
      });
      EXPECT_EQ(hosted.Run(&request, false), 200);
      ASSERT_EQ(hosted.recording->attempts.size(), 1u);
      test.expect(hosted.recording->attempts[0]);
    }
  }
}

// A host that signs its requests itself keeps each to the origin it started at through the
// decorator too; one that does not lets a redirect take it elsewhere.
TEST(DecoratorHostHooksTest, AHostThatSignsItsRequestsKeepsEachToItsOrigin) {
  for (bool signs : {true, false}) {
    for (Hosting hosting :
         {Hosting::kTransportThread, Hosting::kNoTransportThread, Hosting::kDirect}) {
      SCOPED_TRACE(std::string(signs ? "signing host, " : "plain host, ") + Describe(hosting));
      HostedDecorator hosted(hosting);
      hosted.recording->signs = signs;
      hosted.recording->codes = {302, 200};
      hosted.recording->locations = {"https://elsewhere/b"};
      Status status;
      RunOn(hosted.task, [&] {
        auto request = hosted.client_transport->NewHttpRequest("GET");
        request->set_url("https://h/a");
        status = request->Execute();
      });
      if (signs) {
        EXPECT_FALSE(status.ok()) << "followed a redirect off the signed request's origin";
        EXPECT_EQ(hosted.recording->attempts.size(), 1u);
      } else {
        EXPECT_TRUE(status.ok()) << status.error_message();
        ASSERT_EQ(hosted.recording->attempts.size(), 2u);
        EXPECT_EQ(hosted.recording->attempts[1].url, "https://elsewhere/b");
      }
    }
  }
}

// Makes a GET of `url` with `credential` on `task_thread` and runs it there, synchronously or
// not; its final status. The request is left in `request`, to be destroyed on that thread.
Status GetOn(Thread& task_thread, sparrin::client::HttpTransport* transport, const std::string& url,
             sparrin::client::AuthorizationCredential* credential, bool async,
             std::unique_ptr<HttpRequest>* request) {
  std::promise<Status> result;
  RunOn(task_thread, [&] {
    *request = transport->NewHttpRequest("GET");
    (*request)->set_url(url);
    (*request)->set_credential(credential);
    if (async) {
      (*request)->ExecuteAsync(
          [&](HttpRequest* done) { result.set_value(done->state()->status()); });
    } else {
      result.set_value((*request)->Execute());
    }
  });
  return result.get_future().get();
}

// A redirect away from the API's scheme, host and port, then a 401 there: the credential is not
// refreshed for that host and no token goes there, through the decorator as without it.
TEST_F(DecoratorTest, AnUnauthorizedAnswerWhereARedirectLedGetsNoToken) {
  const char* locations[] = {"https://evil.example/steal", "https://api.example:8443/steal",
                             "http://api.example/steal", "https://api.example@evil.example/steal"};
  for (bool async : {false, true}) {
    for (const char* location : locations) {
      SCOPED_TRACE(std::string(location) + (async ? ", asynchronous" : ", synchronous"));
      CountingFlow flow;
      sparrin::client::OAuth2Credential credential;
      credential.set_flow(&flow);
      credential.set_access_token("tok");
      AnswerNext({302, 401, 200}, location);
      std::unique_ptr<HttpRequest> request;
      Status status = GetOn(task_thread_, decorator_.get(), "https://api.example/files/1",
                            &credential, async, &request);
      EXPECT_EQ(status.error_code(), sparrin::client::PERMISSION_DENIED);
      EXPECT_EQ(flow.refreshes.load(), 0);
      std::lock_guard<std::mutex> lock(recording_->mutex);
      ASSERT_EQ(recording_->attempts.size(), 2u);
      EXPECT_EQ(recording_->attempts[0].authorization, "Bearer tok");
      EXPECT_EQ(recording_->attempts[1].url, location);
      EXPECT_EQ(HeaderOf(recording_->attempts[1], "Authorization"), "<none>");
      RunOn(task_thread_, [&] { request.reset(); });
    }
  }
}

// Keeps each asynchronous refresh until the test answers it.
class HeldFlow : public sparrin::client::OAuth2AuthorizationFlow {
 public:
  Status PerformRefreshToken(const sparrin::client::OAuth2RequestOptions&,
                             sparrin::client::OAuth2Credential*) override {
    return Status();
  }
  void PerformRefreshTokenAsync(const sparrin::client::OAuth2RequestOptions&,
                                sparrin::client::OAuth2Credential* credential,
                                std::function<void(Status)> callback) override {
    credential->set_access_token("fresh");
    pending = std::move(callback);
    asked.set_value();
  }
  std::function<void(Status)> pending;
  std::promise<void> asked;
};

// A request cleared, or destroyed, while its 401's refresh is under way ignores the refresh's
// answer when it comes, whatever it is: nothing is sent again and nothing of it is touched.
TEST_F(DecoratorTest, ARefreshAnsweringAfterClearIsIgnored) {
  struct Case {
    const char* name;
    Status refresh;
    bool destroy;
  };
  const Case cases[] = {
      {"refreshed, cleared", Status(), false},
      {"refresh failed, cleared", Status(sparrin::client::UNAVAILABLE, "down"), false},
      {"refreshed, destroyed", Status(), true},
      {"refresh failed, destroyed", Status(sparrin::client::UNAVAILABLE, "down"), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldFlow flow;
    sparrin::client::OAuth2Credential credential;
    credential.set_flow(&flow);
    credential.set_access_token("tok");
    AnswerNext({401, 200}, "");
    std::unique_ptr<HttpRequest> request;
    std::atomic<int> callbacks{0};
    RunOn(task_thread_, [&] {
      request = decorator_->NewHttpRequest("GET");
      request->set_url("https://api.example/files/1");
      request->set_credential(&credential);
      request->ExecuteAsync([&](HttpRequest*) { ++callbacks; });
    });
    flow.asked.get_future().get();
    RunOn(task_thread_, [&] {
      if (c.destroy) {
        request.reset();
      } else {
        request->Clear();
      }
    });
    EXPECT_EQ(callbacks.load(), c.destroy ? 0 : 1);
    RunOn(task_thread_, [&] { flow.pending(c.refresh); });
    RunOn(transport_thread_, [] {});
    RunOn(task_thread_, [] {});
    EXPECT_EQ(callbacks.load(), c.destroy ? 0 : 1);
    std::lock_guard<std::mutex> lock(recording_->mutex);
    EXPECT_EQ(recording_->attempts.size(), 1u);
    if (c.destroy) continue;
    RunOn(task_thread_, [&] {
      EXPECT_EQ(request->state()->state_code(), HttpRequestState::UNSENT);
      EXPECT_EQ(request->state()->http_code(), 0);
      request.reset();
    });
  }
}

// Answers each asynchronous refresh `times` times, at once or from a thread of its own.
class ThreadedFlow : public sparrin::client::OAuth2AuthorizationFlow {
 public:
  ThreadedFlow(bool own_thread, int times) : own_thread_(own_thread), times_(times) {}
  Status PerformRefreshToken(const sparrin::client::OAuth2RequestOptions&,
                             sparrin::client::OAuth2Credential* credential) override {
    credential->set_access_token("fresh");
    return Status();
  }
  void PerformRefreshTokenAsync(const sparrin::client::OAuth2RequestOptions& options,
                                sparrin::client::OAuth2Credential* credential,
                                std::function<void(Status)> callback) override {
    auto give = [this, options, credential, callback = std::move(callback)] {
      const Status status = PerformRefreshToken(options, credential);
      for (int i = 0; i < times_; ++i) callback(status);
    };
    if (own_thread_) {
      thread_.PostTask(Location("Refresh", "test", 0), std::move(give));
    } else {
      give();
    }
  }
  // Returns once the flow's thread ran what was posted to it.
  void Flush() {
    RunOn(thread_, [] {});
  }

 private:
  const bool own_thread_;
  const int times_;
  Thread thread_{"Refresh flow", nullptr};
};

// The host's credential behind the client's: its refresh answers on the task thread and once,
// however and wherever the host's flow answers; once the task executor has stopped, ABORTED. A
// request refused with 401 is sent again with the new token from the task thread.
TEST_F(DecoratorTest, ACredentialsRefreshAnswersOnTheTaskThreadOnce) {
  struct Case {
    const char* name;
    bool own_thread;
    int times;
    bool stopped;
  };
  const Case cases[] = {{"at once", false, 1, false},
                        {"from its own thread", true, 1, false},
                        {"twice from its own thread", true, 2, false},
                        {"twice at once", false, 2, false},
                        {"at once, the task executor stopped", false, 1, true},
                        {"from its own thread, the task executor stopped", true, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreadedFlow flow(c.own_thread, c.times);
    auto host = std::make_shared<sparrin::client::OAuth2Credential>();
    host->set_flow(&flow);
    host->set_access_token("stale");
    CrossThreadCredential credential(host, transport_thread_.task_runner(),
                                     task_thread_.task_runner());
    std::atomic<int> answers{0};
    std::thread::id answered_on;
    Status answer;
    std::promise<void> first;
    RunOn(task_thread_, [&] {
      credential.RefreshAsync([&](Status status) {
        answered_on = std::this_thread::get_id();
        answer = status;
        if (answers++ == 0) first.set_value();
      });
      // Stopped after asking: what the task thread runs from now on is a stopped client's.
      if (c.stopped) task_thread_.task_runner()->cancel_flag()->store(true);
    });
    first.get_future().wait();
    flow.Flush();
    task_thread_.task_runner()->cancel_flag()->store(false);
    RunOn(task_thread_, [] {});
    EXPECT_EQ(answers.load(), 1);
    EXPECT_EQ(answered_on, task_id_);
    EXPECT_EQ(answer.error_code(), c.stopped ? sparrin::client::ABORTED : sparrin::client::OK);
    EXPECT_EQ(host->access_token(), "fresh");
    if (c.stopped) continue;

    host->set_access_token("stale");
    AnswerNext({401, 200}, "");
    std::unique_ptr<HttpRequest> request;
    std::promise<std::thread::id> done_on;
    RunOn(task_thread_, [&] {
      request = decorator_->NewHttpRequest("GET");
      request->set_url("https://api.example/files/1");
      request->set_credential(&credential);
      request->ExecuteAsync([&](HttpRequest*) { done_on.set_value(std::this_thread::get_id()); });
    });
    EXPECT_EQ(done_on.get_future().get(), task_id_);
    flow.Flush();
    RunOn(task_thread_, [&] {
      EXPECT_EQ(request->state()->http_code(), 200);
      request.reset();
    });
    std::lock_guard<std::mutex> lock(recording_->mutex);
    ASSERT_EQ(recording_->attempts.size(), 2u);
    EXPECT_EQ(recording_->attempts[1].authorization, "Bearer fresh");
    // The host's transport sees the host's credential, the client's request keeps its wrapper.
    EXPECT_EQ(recording_->attempts[1].credential, host.get());
  }
}

// A host's error handler that tries a failed attempt once more, deciding at once or on a thread
// of its own, once or twice, and notes the thread each decision reached the request on.
class ThreadedErrorHandler : public sparrin::client::HttpTransportErrorHandler {
 public:
  ThreadedErrorHandler(bool own_thread, int times) : own_thread_(own_thread), times_(times) {}
  void OnHttpErrorAsync(int32_t num_retries, HttpRequest*, Decision callback) override {
    Give(num_retries < 1, std::move(callback));
  }
  void OnTransportErrorAsync(int32_t num_retries, HttpRequest*, Decision callback) override {
    Give(num_retries < 1, std::move(callback));
  }
  void OnRedirectAsync(int32_t num_redirects, HttpRequest* request, Decision callback) override {
    Give(DecideRedirect(num_redirects, request), std::move(callback));
  }
  void Flush() {
    RunOn(thread_, [] {});
  }

 private:
  void Give(bool again, Decision callback) {
    auto give = [again, callback = std::move(callback), times = times_] {
      for (int i = 0; i < times; ++i) callback(again);
    };
    if (own_thread_) {
      thread_.PostTask(Location("Decide", "test", 0), std::move(give));
    } else {
      give();
    }
  }

  const bool own_thread_;
  const int times_;
  Thread thread_{"Error handler", nullptr};
};

// The host's error handler behind the decorator's requests: every decision (after a server error,
// a lost link, a redirect) reaches the request on the task thread and once, however and wherever
// the host decides; a decision that comes once the task executor has stopped sends nothing again
// and ends the request ABORTED.
TEST(DecoratorErrorHandlerTest, EveryDecisionReachesTheRequestOnTheTaskThreadOnce) {
  struct Case {
    const char* name;
    bool own_thread;
    int times;
    bool stopped;
    int32_t failure;  // the first attempt's answer: an HTTP code, or -1 for a lost link
  };
  const Case cases[] = {{"server error, at once", false, 1, false, 503},
                        {"server error, from its own thread", true, 1, false, 503},
                        {"server error, twice from its own thread", true, 2, false, 503},
                        {"server error, twice at once", false, 2, false, 503},
                        {"lost link, from its own thread", true, 1, false, -1},
                        {"redirect, from its own thread", true, 2, false, 307},
                        {"server error, the task executor stopped", true, 1, true, 503},
                        {"redirect, at once, the task executor stopped", false, 1, true, 307}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Thread transport_thread{"Transport", nullptr};
    Thread task_thread{"Task", nullptr};
    const std::thread::id task_id = ThreadOf(task_thread);
    ThreadedErrorHandler handler(c.own_thread, c.times);
    TransportConfig config;
    TransportOptions options = config.default_transport_options();
    options.error_handler = &handler;
    auto recording = std::make_unique<RecordingTransport>(options);
    RecordingTransport* host = recording.get();
    host->codes = {c.failure, 200};
    host->locations = {"https://h/moved"};
    auto decorator = std::make_unique<CrossThreadTransportDecorator>(
        std::move(recording), transport_thread.task_runner(), task_thread.task_runner());
    std::unique_ptr<HttpRequest> request;
    std::atomic<int> done{0};
    std::thread::id done_on;
    std::promise<void> first;
    RunOn(task_thread, [&] {
      request = decorator->NewHttpRequest("GET");
      request->set_url("https://h/files/1");
      request->ExecuteAsync([&](HttpRequest*) {
        done_on = std::this_thread::get_id();
        if (done++ == 0) first.set_value();
      });
      if (c.stopped) {
        // Stopped once the attempt went out: the decision comes to a stopped client.
        task_thread.task_runner()->cancel_flag()->store(true);
      }
    });
    first.get_future().wait();
    handler.Flush();
    RunOn(transport_thread, [] {});
    task_thread.task_runner()->cancel_flag()->store(false);
    RunOn(task_thread, [] {});
    EXPECT_EQ(done.load(), 1);
    EXPECT_EQ(done_on, task_id);
    RunOn(task_thread, [&] {
      if (c.stopped) {
        EXPECT_EQ(request->state()->transport_status().error_code(), sparrin::client::ABORTED);
        EXPECT_EQ(request->state()->http_code(), 0);
      } else {
        EXPECT_EQ(request->state()->http_code(), 200);
      }
      request.reset();
    });
    std::lock_guard<std::mutex> lock(host->mutex);
    ASSERT_EQ(host->attempts.size(), c.stopped ? 1u : 2u);
    if (!c.stopped && c.failure == 307) {
      EXPECT_EQ(host->attempts[1].url, "https://h/moved");
    }
  }
}

// A host that lets its answers go unanswered: its error handler drops each decision at the end of
// its call, or holds it for a thread pool of its own that is torn down before deciding; its flow
// does the same with a refresh's answer.
class DroppingHost : public sparrin::client::HttpTransportErrorHandler,
                     public sparrin::client::OAuth2AuthorizationFlow {
 public:
  explicit DroppingHost(bool held) : held_(held) {}
  void OnHttpErrorAsync(int32_t, HttpRequest*, Decision callback) override {
    Drop(std::move(callback));
  }
  void OnTransportErrorAsync(int32_t, HttpRequest*, Decision callback) override {
    Drop(std::move(callback));
  }
  Status PerformRefreshToken(const sparrin::client::OAuth2RequestOptions&,
                             sparrin::client::OAuth2Credential*) override {
    return Status();
  }
  void PerformRefreshTokenAsync(const sparrin::client::OAuth2RequestOptions&,
                                sparrin::client::OAuth2Credential*,
                                std::function<void(Status)> callback) override {
    Drop([callback = std::move(callback)](bool) { callback(Status()); });
  }
  // The pool goes, on its own thread, with what it still held.
  void TearDown() {
    RunOn(thread_, [this] {
      std::vector<Decision> gone;
      std::lock_guard<std::mutex> lock(mutex_);
      gone.swap(held_answers_);
    });
  }

 private:
  void Drop(Decision callback) {
    if (!held_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    held_answers_.push_back(std::move(callback));
  }

  const bool held_;
  std::mutex mutex_;
  std::vector<Decision> held_answers_;
  Thread thread_{"Host pool", nullptr};
};

// An answer the host lets go without giving it still ends what waited for it, once, on the task
// thread: a decision as "no" (the request ends with the failed attempt's answer, or ABORTED once
// the task executor has stopped), a refresh as failed. Nothing waits for good, nothing leaks.
TEST(DecoratorErrorHandlerTest, AnAnswerTheHostDropsEndsWhatWaitedForIt) {
  struct Case {
    const char* name;
    bool held;        // held by the host's pool until it goes, else dropped in the call
    int32_t failure;  // the attempt's answer: an HTTP code, -1 for a lost link, 0 for a refresh
    bool stopped;
  };
  const Case cases[] = {{"server error, dropped in the call", false, 503, false},
                        {"server error, the pool goes", true, 503, false},
                        {"lost link, the pool goes", true, -1, false},
                        {"server error, the pool goes once stopped", true, 503, true},
                        {"refresh, dropped in the call", false, 0, false},
                        {"refresh, the pool goes", true, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Thread transport_thread{"Transport", nullptr};
    Thread task_thread{"Task", nullptr};
    const std::thread::id task_id = ThreadOf(task_thread);
    DroppingHost host(c.held);
    std::atomic<int> done{0};
    std::thread::id done_on;
    if (c.failure == 0) {
      auto credential = std::make_shared<sparrin::client::OAuth2Credential>();
      credential->set_flow(&host);
      CrossThreadCredential cross(credential, transport_thread.task_runner(),
                                  task_thread.task_runner());
      Status answer;
      RunOn(task_thread, [&] {
        cross.RefreshAsync([&](Status status) {
          answer = status;
          done_on = std::this_thread::get_id();
          ++done;
        });
      });
      host.TearDown();
      RunOn(task_thread, [] {});
      EXPECT_EQ(done.load(), 1);
      EXPECT_EQ(done_on, task_id);
      EXPECT_FALSE(answer.ok());
      continue;
    }
    TransportConfig config;
    TransportOptions options = config.default_transport_options();
    options.error_handler = &host;
    auto recording = std::make_unique<RecordingTransport>(options);
    RecordingTransport* wrapped = recording.get();
    wrapped->codes = {c.failure, 200};
    auto decorator = std::make_unique<CrossThreadTransportDecorator>(
        std::move(recording), transport_thread.task_runner(), task_thread.task_runner());
    std::unique_ptr<HttpRequest> request;
    RunOn(task_thread, [&] {
      request = decorator->NewHttpRequest("GET");
      request->set_url("https://h/files/1");
      request->ExecuteAsync([&](HttpRequest*) {
        done_on = std::this_thread::get_id();
        ++done;
      });
    });
    // Once the attempt's answer reached the task thread, the handler was asked.
    RunOn(transport_thread, [] {});
    RunOn(task_thread, [] {});
    if (c.stopped) task_thread.task_runner()->cancel_flag()->store(true);
    host.TearDown();
    RunOn(transport_thread, [] {});
    // Past the stop flag, as the stopped client's answers go.
    std::promise<void> drained;
    task_thread.task_runner()->PostDelayedTask(0, [&] { drained.set_value(); });
    drained.get_future().wait();
    task_thread.task_runner()->cancel_flag()->store(false);
    EXPECT_EQ(done.load(), 1);
    EXPECT_EQ(done_on, task_id);
    RunOn(task_thread, [&] {
      if (c.stopped) {
        EXPECT_EQ(request->state()->transport_status().error_code(), sparrin::client::ABORTED);
      } else if (c.failure > 0) {
        EXPECT_EQ(request->state()->http_code(), c.failure);
      } else {
        EXPECT_FALSE(request->state()->transport_status().ok());
      }
      request.reset();
    });
    std::lock_guard<std::mutex> lock(wrapped->mutex);
    EXPECT_EQ(wrapped->attempts.size(), 1u);
  }
}

// A host's handler holds a decision to try again and gives it from three threads of its own at
// the moment the client stops and lets go of the request on its thread: nothing is sent again,
// the request's callback runs at most once and only on the task thread, and nothing races (the
// ThreadSanitizer lane) or leaks.
TEST(DecoratorErrorHandlerTest, ADecisionGivenWhileTheClientStopsSendsNothingAgain) {
  class HoldingHandler : public sparrin::client::HttpTransportErrorHandler {
   public:
    void OnHttpErrorAsync(int32_t, HttpRequest*, Decision callback) override {
      std::lock_guard<std::mutex> lock(mutex);
      held = std::move(callback);
    }
    std::mutex mutex;
    Decision held;
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Thread transport_thread{"Transport", nullptr};
    Thread task_thread{"Task", nullptr};
    const std::thread::id task_id = ThreadOf(task_thread);
    HoldingHandler handler;
    TransportConfig config;
    TransportOptions options = config.default_transport_options();
    options.error_handler = &handler;
    auto recording = std::make_unique<RecordingTransport>(options);
    RecordingTransport* wrapped = recording.get();
    wrapped->codes = {503, 200};
    auto decorator = std::make_unique<CrossThreadTransportDecorator>(
        std::move(recording), transport_thread.task_runner(), task_thread.task_runner());
    std::unique_ptr<HttpRequest> request;
    std::atomic<int> done{0};
    std::atomic<bool> off_thread{false};
    RunOn(task_thread, [&] {
      request = decorator->NewHttpRequest("GET");
      request->set_url("https://h/files/1");
      request->ExecuteAsync([&](HttpRequest*) {
        ++done;
        if (std::this_thread::get_id() != task_id) off_thread = true;
      });
    });
    RunOn(transport_thread, [] {});
    RunOn(task_thread, [] {});
    sparrin::client::HttpTransportErrorHandler::Decision decision;
    {
      std::lock_guard<std::mutex> lock(handler.mutex);
      decision = std::move(handler.held);
    }
    ASSERT_TRUE(decision) << "the handler was never asked";
    std::promise<void> stopped;
    task_thread.task_runner()->PostDelayedTask(0, [&] {
      task_thread.task_runner()->cancel_flag()->store(true);
      request.reset();
      stopped.set_value();
    });
    std::vector<std::thread> deciders;
    for (int i = 0; i < 3; ++i) deciders.emplace_back([decision] { decision(true); });
    for (std::thread& decider : deciders) decider.join();
    decision = nullptr;
    stopped.get_future().wait();
    std::promise<void> drained;
    task_thread.task_runner()->PostDelayedTask(0, [&] { drained.set_value(); });
    drained.get_future().wait();
    RunOn(transport_thread, [] {});
    task_thread.task_runner()->cancel_flag()->store(false);
    RunOn(task_thread, [] {});
    EXPECT_LE(done.load(), 1);
    EXPECT_FALSE(off_thread.load());
    std::lock_guard<std::mutex> lock(wrapped->mutex);
    EXPECT_EQ(wrapped->attempts.size(), 1u);
  }
}

// Overrides a host set on its handler (SetOverride) decide through the decorator's wrapper as
// without it, executed at once or asynchronously: a busy server is tried twice more, a redirect is
// not followed.
TEST(DecoratorErrorHandlerTest, AnOverrideOnTheHostsHandlerStillDecides) {
  struct Case {
    const char* name;
    std::vector<int32_t> codes;
    int32_t final_code;
    size_t attempts;
  };
  const Case cases[] = {{"busy twice", {503, 503, 200}, 200, 3},
                        {"busy thrice", {503, 503, 503, 200}, 503, 3},
                        {"redirect", {307, 200}, 307, 1}};
  for (bool async : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (async ? ", asynchronous" : ", synchronous"));
      Thread transport_thread{"Transport", nullptr};
      Thread task_thread{"Task", nullptr};
      TransportConfig config;
      sparrin::client::HttpTransportErrorHandler* handler =
          config.default_transport_options().error_handler;
      handler->SetOverride(503, [](int32_t retries, HttpRequest*) { return retries < 2; });
      handler->SetOverride(307, [](int32_t, HttpRequest*) { return false; });
      auto recording = std::make_unique<RecordingTransport>(config.default_transport_options());
      RecordingTransport* wrapped = recording.get();
      wrapped->codes = c.codes;
      wrapped->locations = {"https://h/moved"};
      auto decorator = std::make_unique<CrossThreadTransportDecorator>(
          std::move(recording), transport_thread.task_runner(), task_thread.task_runner());
      std::unique_ptr<HttpRequest> request;
      GetOn(task_thread, decorator.get(), "https://h/files/1", nullptr, async, &request);
      RunOn(task_thread, [&] {
        EXPECT_EQ(request->state()->http_code(), c.final_code);
        request.reset();
      });
      std::lock_guard<std::mutex> lock(wrapped->mutex);
      EXPECT_EQ(wrapped->attempts.size(), c.attempts);
    }
  }
}

// End to end over curl: the fake cloud redirects to its second host on another loopback address,
// which answers 401; that host never sees a token, stale or fresh.
class SecondHostTest : public brannic::testing::FakeCloudSuite {};

TEST_F(SecondHostTest, ARedirectedRequestRefusedThereSendsItNoToken) {
  if (cloud_->second_port() == 0) GTEST_SKIP() << "no second loopback address";
  // The library's handler, and a host's that follows the redirect and tries the refusal once more,
  // deciding each on a thread of its own.
  for (bool host_handler : {false, true}) {
    TransportConfig config;
    ThreadedErrorHandler threaded(true, 1);
    TransportOptions options = config.default_transport_options();
    options.set_ca_certificates_path(cloud_->ca_path());
    if (host_handler) options.error_handler = &threaded;
    Thread transport_thread("Transport", nullptr);
    Thread task_thread("Task", nullptr);
    auto decorator = std::make_unique<CrossThreadTransportDecorator>(
        std::make_unique<brannic::testing::CurlHttpTransport>(options),
        transport_thread.task_runner(), task_thread.task_runner());
    for (bool async : {false, true}) {
      SCOPED_TRACE(std::string(async ? "asynchronous" : "synchronous") +
                   (host_handler ? ", the host's handler" : ", the library's handler"));
      cloud_->Reset();
      Json::Value redirect;
      redirect[0]["status"] = 302;
      redirect[0]["headers"]["Location"] = cloud_->SecondHostUrl("/steal");
      cloud_->Script("/fenwel/apiv2/about", redirect);
      CountingFlow flow("FRESH-TOKEN");
      sparrin::client::OAuth2Credential credential;
      credential.set_flow(&flow);
      credential.set_access_token(brannic::testing::FakeCloud::kToken);
      std::unique_ptr<HttpRequest> request;
      Status status = GetOn(task_thread, decorator.get(), cloud_->Url("/fenwel/apiv2/about"),
                            &credential, async, &request);
      threaded.Flush();
      EXPECT_EQ(status.error_code(), sparrin::client::PERMISSION_DENIED);
      EXPECT_EQ(flow.refreshes.load(), 0);
      Json::Value log = cloud_->Log();
      ASSERT_EQ(log.size(), host_handler && async ? 3u : 2u);
      EXPECT_FALSE(log[0].isMember("host"));
      for (Json::ArrayIndex i = 1; i < log.size(); ++i) {
        EXPECT_EQ(log[i]["host"].asString(), "second");
        EXPECT_EQ(log[i]["path"].asString(), "/steal");
        for (const Json::Value& header : log[i]["headers"]) {
          EXPECT_NE(header[0].asString(), "Authorization") << header[1].asString();
        }
      }
      RunOn(task_thread, [&] { request.reset(); });
    }
    decorator.reset();
    transport_thread.Stop();
    task_thread.Stop();
  }
}

}  // namespace
// The store may drop the decorator right after shutting it down, before the transport thread has
// run the posted shutdown of the wrapped transport: the wrapped one must live until it has run.
TEST(DecoratorShutdownTest, TheWrappedShutdownRunsBeforeTheWrappedTransportGoes) {
  struct Events {
    std::mutex mutex;
    std::vector<std::string> seen;
    void Add(const char* event) {
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(event);
    }
  };
  class OrderedTransport : public RecordingTransport {
   public:
    OrderedTransport(const TransportOptions& options, std::shared_ptr<Events> events)
        : RecordingTransport(options), events_(std::move(events)) {}
    ~OrderedTransport() override { events_->Add("destroyed"); }
    void Shutdown() override { events_->Add("shutdown"); }

   private:
    std::shared_ptr<Events> events_;
  };
  TransportConfig config;
  Thread transport_thread("Transport", nullptr);
  Thread task_thread("Task", nullptr);
  auto events = std::make_shared<Events>();
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  auto decorator = std::make_unique<CrossThreadTransportDecorator>(
      std::make_unique<OrderedTransport>(config.default_transport_options(), events),
      transport_thread.task_runner(), task_thread.task_runner());
  transport_thread.PostTask(Location("Gate", "test", 0), [opened] { opened.wait(); });
  decorator->Shutdown();
  decorator.reset();
  gate.set_value();
  std::promise<void> drained;
  transport_thread.PostTask(Location("Drained", "test", 0), [&drained] { drained.set_value(); });
  drained.get_future().wait();
  EXPECT_EQ(events->seen, (std::vector<std::string>{"shutdown", "destroyed"}));
  transport_thread.Stop();
  task_thread.Stop();
}

}  // namespace brannic::fenwel_api
