/*
 * Runs HttpRequest over scripted transports and compares what was sent, the final state and the
 * status the caller gets. A test queues its answers first, then executes the request synchronously
 * or asynchronously, and reads the attempts from requests() in sending order. The fixture's config
 * supplies the default error handler, so redirects and the retry on a 401 go through the library's
 * own decisions. CountingCredential makes refreshes visible in the token: "Bearer t0" before the
 * first, "Bearer t1" after it. Many tests build a transport for each case, so that neither
 * leftover answers nor earlier attempts carry over.
 */
#include "sparrin/clients/cpp/transport/http_request.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sparrin/clients/cpp/transport/http_transport.h"
#include "sparrin/clients/cpp/transport/tests/test_credential.h"
#include "sparrin/clients/cpp/util/url.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/scripted_http_transport.h"
#include "testing/recorders/LogRecorder.h"

namespace sparrin::client {
namespace {

using brannic::testing::CapturedRequest;
using brannic::testing::ScriptedAnswer;
using brannic::testing::ScriptedHttpTransport;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A body read asynchronously that answers at once.
class TextBody : public AsyncDataReader {
 public:
  explicit TextBody(std::string text) : text_(std::move(text)) {}
  bool HasError() const override { return false; }
  // Copies at most `max` bytes from the current position and answers before it returns. Once the
  // text is used up the count is 0, and the callback gets 0.
  void ReadAsync(int64_t max, char* buffer, std::function<void(int64_t)> callback) override {
    const int64_t count = std::min<int64_t>(max, static_cast<int64_t>(text_.size()) - next_);
    std::copy_n(text_.data() + next_, count, buffer);
    next_ += count;
    callback(count);
  }
  // Gives the length of the whole text, however much of it has been read.
  void TotalLengthIfKnown(std::function<void(int64_t)> callback) override {
    callback(static_cast<int64_t>(text_.size()));
  }
  // Lets a later attempt read the same body from its start again.
  bool Rewind() override {
    next_ = 0;
    return true;
  }

 private:
  std::string text_;
  int64_t next_ = 0;
};

// The transport of every test, with the default error handler of a config.
class HttpRequestTest : public ::testing::Test {
 protected:
  // Copies the config's defaults, and with them the pointer to its error handler. The fixed user
  // agent keeps the name of the test binary and the system's release out of the headers sent.
  TransportOptions Options() {
    TransportOptions options = config_.default_transport_options();
    options.user_agent = "agent/1";
    return options;
  }

  // The text is kept in the fixture because the reader is given a pointer and a length; the
  // fixture outlives the requests its tests make. A second call in one test replaces the text of
  // the first.
  std::unique_ptr<HttpRequest> Post(const std::string& url, const std::string& body) {
    auto request = transport_.NewHttpRequest("POST");
    request->set_url(url);
    body_ = body;
    request->set_content_reader(NewInMemoryDataReader(body_.data(), body_.size()));
    request->AddHeader("Content-Type", "text/plain");
    return request;
  }

  // An empty location leaves the header out altogether, which makes the case of a redirect without
  // a target.
  static ScriptedAnswer Redirect(int32_t code, const std::string& location) {
    ScriptedAnswer answer;
    answer.http_code = code;
    if (!location.empty()) answer.headers = {{"Location", location}};
    return answer;
  }

  // Ignores case and gives the first match, or null when the header is absent. The pointer leads
  // into `request`, which must stay alive while the result is used.
  static const std::string* Find(const CapturedRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.headers) {
      if (EqualsIgnoringCase(key, name)) return &value;
    }
    return nullptr;
  }

  // Must stay declared before `transport_`: Options() reads it while that member is being
  // initialized. It is also destroyed later, which matters because the transport's options point
  // at its error handler.
  TransportConfig config_;
  ScriptedHttpTransport transport_{Options()};
  std::string body_;
};

TEST_F(HttpRequestTest, HeadersGoOutInTheirFixedOrder) {
  auto request = transport_.NewHttpRequest("POST");
  request->set_url("https://api.example.test/a?b=c");
  for (const char* name : {"X-B", "user-agent", "x-a", "Content-type"}) {
    request->AddHeader(name, std::string("v-") + name);
  }
  // Differs from "X-B" only in case, so it replaces that header's value; the first spelling of the
  // name stays.
  request->AddHeader("X-b", "replaced");
  transport_.Answer(200);
  ASSERT_TRUE(request->Execute().ok());
  // Host and Content-Length come from the execution, as the test adds neither. After Content-type
  // and user-agent the others follow by name without regard to case: "x-a" comes before "X-B",
  // although a capital X sorts first by byte.
  Headers expected = {
      {"Host", "api.example.test"},   {"Content-Length", "0"}, {"Content-type", "v-Content-type"},
      {"user-agent", "v-user-agent"}, {"x-a", "v-x-a"},        {"X-B", "replaced"}};
  EXPECT_EQ(transport_.requests().at(0).headers, expected);
  EXPECT_EQ(request->state()->state_code(), HttpRequestState::COMPLETED);
}

TEST_F(HttpRequestTest, LengthHeadersFollowTheMethodAndTheBody) {
  struct Case {
    const char* method;
    bool unknown_length_body;
    const char* content_length;  // null: absent
    const char* transfer_encoding;
  };
  // The row with "get" in small letters shows that the method is compared exactly: it is not taken
  // for GET and gets a length of 0, as POST does.
  const Case cases[] = {
      {"GET", false, nullptr, nullptr},  {"DELETE", false, nullptr, nullptr},
      {"HEAD", false, nullptr, nullptr}, {"POST", false, "0", nullptr},
      {"PUT", false, "0", nullptr},      {"PATCH", false, "0", nullptr},
      {"get", false, "0", nullptr},      {"POST", true, nullptr, "chunked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + (c.unknown_length_body ? " chunked" : ""));
    ScriptedHttpTransport transport(Options());
    auto request = transport.NewHttpRequest(c.method);
    request->set_url("http://h/");
    if (c.unknown_length_body) {
      request->set_content_reader(
          std::make_unique<brannic::testing::UnknownLengthReader>("streamed"));
    }
    transport.Answer(200);
    ASSERT_TRUE(request->Execute().ok());
    // A named copy, so that the pointers Find returns stay valid for the checks below.
    const CapturedRequest sent = transport.requests().at(0);
    const std::string* length = Find(sent, "Content-Length");
    const std::string* encoding = Find(sent, "Transfer-Encoding");
    // A null on either side becomes a marker text, so an absent header does not compare equal to
    // one with an empty value, and no null pointer reaches the comparison.
    EXPECT_EQ(length ? *length : "<none>", c.content_length ? c.content_length : "<none>");
    EXPECT_EQ(encoding ? *encoding : "<none>",
              c.transfer_encoding ? c.transfer_encoding : "<none>");
    if (c.unknown_length_body) {
      EXPECT_EQ(sent.body, "streamed");
    }
  }
}

TEST_F(HttpRequestTest, UserAgentIsTheOptionOrTheLibraryDefault) {
  transport_.Answer(200);
  auto request = transport_.NewHttpRequest("GET");
  request->set_url("http://h/");
  ASSERT_TRUE(request->Execute().ok());
  EXPECT_EQ(*Find(transport_.requests().at(0), "User-Agent"), "agent/1");

  // Takes the config's options as they are, with an empty user agent, so the library's default is
  // used.
  ScriptedHttpTransport plain(config_.default_transport_options());
  plain.Answer(200);
  auto defaulted = plain.NewHttpRequest("GET");
  defaulted->set_url("http://h/");
  ASSERT_TRUE(defaulted->Execute().ok());
  const std::string agent = *Find(plain.requests().at(0), "User-Agent");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // rest, the system's name and release, depends on the machine. The first word is the name of the
  // test's executable, so renaming that binary changes the expected text.
  EXPECT_EQ(agent.rfind("sparrin_transport_test morrin-api-cpp-client/0.3-morrinclient ", 0), 0u)
      << agent;
}

TEST_F(HttpRequestTest, SeeOtherTurnsAPostIntoABodylessGet) {
  auto request = Post("https://h/upload", "payload");
  transport_.Answer(Redirect(303, "/result?id=1"));
  transport_.Answer(200, "done");
  ASSERT_TRUE(request->Execute().ok());
  auto sent = transport_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].body, "payload");
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].url, "https://h/result?id=1");
  EXPECT_EQ(sent[1].body, "");
  // Content-Type described the body that was dropped, so it must go too; left in place it would
  // announce content that the GET does not have.
  EXPECT_EQ(Find(sent[1], "Content-Type"), nullptr);
  EXPECT_EQ(Find(sent[1], "Content-Length"), nullptr);
  std::string body;
  ASSERT_TRUE(request->response()->GetBodyString(&body).ok());
  EXPECT_EQ(body, "done");
}

// A body read asynchronously (an upload, a batch) is dropped on a 303 the same way.
TEST_F(HttpRequestTest, SeeOtherDropsABodyReadAsynchronously) {
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "sync");
    ScriptedHttpTransport transport(Options());
    transport.Answer(Redirect(303, "/result?id=1"));
    transport.Answer(200, "done");
    auto request = transport.NewHttpRequest("PUT");
    request->set_url("https://h/upload");
    request->AddHeader("Content-Type", "text/plain");
    // Both forms get the asynchronous reader, so Execute too has to send a body that is handed
    // over through callbacks.
    request->set_async_content_reader(std::make_unique<TextBody>("file content"));
    if (async) {
      // No callback is needed here: the body and the transport both answer inside the call, so the
      // checks can follow directly.
      request->ExecuteAsync(nullptr);
    } else {
      ASSERT_TRUE(request->Execute().ok());
    }
    auto sent = transport.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, "file content");
    EXPECT_EQ(sent[1].method, "GET");
    EXPECT_EQ(sent[1].body, "");
    EXPECT_EQ(Find(sent[1], "Content-Type"), nullptr);
    EXPECT_EQ(Find(sent[1], "Content-Length"), nullptr);
    EXPECT_EQ(request->response()->http_code(), 200);
  }
}

// A transport that waits for the body's length in DoExecute, on the thread that runs it, gets the
// length the request sent, at once, although the body itself answers only on its owner's thread,
// which that wait holds: the first ask (before the first attempt) goes through the owner, no later
// one does, on a retried attempt either.
TEST_F(HttpRequestTest, ATransportAskingTheBodysLengthIsAnsweredAtOnce) {
  // Answers its length only when its owner's queue runs.
  class OwnedBody : public TextBody {
   public:
    explicit OwnedBody(std::deque<std::function<void()>>* owner)
        : TextBody("twelve bytes"), owner_(owner) {}
    // Only queues the answer. The base class gives it when the test runs the queued function,
    // which stands for the owner's thread getting its turn.
    void TotalLengthIfKnown(std::function<void(int64_t)> callback) override {
      owner_->push_back([this, callback] { TextBody::TotalLengthIfKnown(callback); });
    }

   private:
    std::deque<std::function<void()>>* owner_;
  };
  // Asks the body's length before it sends, as libcurl's upload size wants it; -2: no answer
  // came while it asked.
  class AskingTransport : public HttpTransport {
   public:
    explicit AskingTransport(const TransportOptions& options) : HttpTransport(options) {}
    std::unique_ptr<HttpRequest> NewHttpRequest(const std::string& method) override {
      return std::make_unique<Request>(method, this);
    }
    // One entry for each attempt, in order; its size also tells DoExecute which attempt it is in.
    std::vector<int64_t> asked;

   private:
    class Request : public HttpRequest {
     public:
      Request(const std::string& method, AskingTransport* transport)
          : HttpRequest(method, transport), transport_(transport) {}

     protected:
      void DoExecute(HttpResponse* response) override {
        int64_t length = -2;
        // The callback writes to a local variable by reference, which relies on the answer coming
        // before DoExecute returns. That is the behaviour under test.
        async_content_reader()->TotalLengthIfKnown([&length](int64_t answer) { length = answer; });
        transport_->asked.push_back(length);
        // The first attempt is refused, so the request tries again with a fresh token.
        response->state()->set_http_code(transport_->asked.size() == 1 ? 401 : 200);
      }

     private:
      AskingTransport* transport_;
    };
  };
  AskingTransport transport(Options());
  std::deque<std::function<void()>> owner;
  // Declared before the request, which keeps only a pointer to it.
  CountingCredential credential;
  auto request = transport.NewHttpRequest("PUT");
  request->set_url("https://h/upload");
  request->set_credential(&credential);
  request->set_async_content_reader(std::make_unique<OwnedBody>(&owner));
  bool done = false;
  request->ExecuteAsync([&done](HttpRequest*) { done = true; });
  // The request asked before its first attempt; its owner answers.
  ASSERT_EQ(owner.size(), 1u);
  // Taken out of the queue before it runs, so anything the execution asks of the owner from here
  // on would be left in the queue and fail the check for emptiness below.
  std::function<void()> answer = std::move(owner.front());
  owner.pop_front();
  answer();
  EXPECT_TRUE(done);
  EXPECT_TRUE(owner.empty());
  // The text "twelve bytes" has 12 characters. Two equal entries show that the retry after the 401
  // got the length as well, with no second turn of the owner's queue.
  EXPECT_EQ(transport.asked, (std::vector<int64_t>{12, 12}));
  EXPECT_EQ(*request->FindHeaderValue("Content-Length"), "12");
  EXPECT_EQ(request->response()->http_code(), 200);
}

TEST_F(HttpRequestTest, TemporaryRedirectKeepsMethodAndBody) {
  auto request = Post("https://h/upload", "payload");
  transport_.Answer(Redirect(307, "https://h/elsewhere"));
  transport_.Answer(201);
  ASSERT_TRUE(request->Execute().ok());
  auto sent = transport_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].method, "POST");
  EXPECT_EQ(sent[1].url, "https://h/elsewhere");
  // The first attempt had already read the body to its end, so finding it whole in the second
  // shows that it was rewound in between.
  EXPECT_EQ(sent[1].body, "payload");
  EXPECT_EQ(*Find(sent[1], "Content-Type"), "text/plain");
  EXPECT_EQ(*Find(sent[1], "Content-Length"), "7");
}

TEST_F(HttpRequestTest, RedirectFailuresEndTheRequest) {
  struct Case {
    std::vector<ScriptedAnswer> answers;
    int32_t state;
    int32_t code;
    std::string message;
    size_t sent;
  };
  std::vector<Case> cases;
  // Six redirects meet a limit of five: the first five are followed, which makes six requests
  // sent, and the sixth answer ends the request.
  cases.push_back({std::vector<ScriptedAnswer>(6, Redirect(302, "/again")),
                   HttpRequestState::SEND_FAILED, OUT_OF_RANGE, "Exceeded max_redirects=5", 6});
  cases.push_back({{Redirect(302, "")},
                   HttpRequestState::SEND_FAILED,
                   UNKNOWN,
                   "Received HTTP 302 redirect but not Location Header",
                   1});
  // 300 goes to the redirect decision, which declines it.
  cases.push_back(
      {{Redirect(300, "/x")}, HttpRequestState::COMPLETED, UNKNOWN, "Http(300) Unknown", 1});
  for (Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScriptedHttpTransport transport(Options());
    for (ScriptedAnswer& answer : c.answers) transport.Answer(answer);
    // One answer more than the case should use. A request that wrongly went on would get this 200
    // and fail the checks of status and count.
    transport.Answer(200);
    auto request = transport.NewHttpRequest("GET");
    request->set_url("http://h/start");
    Status status = request->Execute();
    EXPECT_EQ(status.error_code(), c.code);
    EXPECT_EQ(status.error_message(), c.message);
    EXPECT_EQ(request->state()->state_code(), c.state);
    EXPECT_EQ(request->response()->status().error_message(), c.message);
    EXPECT_EQ(transport.requests().size(), c.sent);
  }
}

TEST_F(HttpRequestTest, NotModifiedIsASuccessNotARedirect) {
  // The Location header is there on purpose: a 304 must not be followed even when the answer names
  // a target.
  transport_.Answer(Redirect(304, "/elsewhere"));
  auto request = transport_.NewHttpRequest("GET");
  request->set_url("http://h/");
  // The state counts it a success; as a status only 2xx is OK.
  EXPECT_EQ(request->Execute().error_message(), "Http(304) Unknown");
  EXPECT_TRUE(request->state()->ok());
  EXPECT_EQ(request->response()->http_code(), 304);
  EXPECT_EQ(transport_.requests().size(), 1u);
}

TEST_F(HttpRequestTest, CredentialsFollowOnlyToTheSameSchemeAndHost) {
  CountingCredential credential;
  auto request = transport_.NewHttpRequest("GET");
  request->set_url("https://api.h/first");
  request->set_credential(&credential);
  request->AddHeader("If-None-Match", "etag");
  // The three redirects change one thing at a time: first the path alone, then the scheme on the
  // same host, then the host.
  transport_.Answer(Redirect(302, "/second"));
  transport_.Answer(Redirect(302, "http://api.h/third"));
  transport_.Answer(Redirect(302, "https://other.h/fourth"));
  transport_.Answer(200);
  ASSERT_TRUE(request->Execute().ok());
  auto sent = transport_.requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(*Find(sent[0], "Authorization"), "Bearer t0");
  EXPECT_EQ(*Find(sent[0], "If-None-Match"), "etag");
  EXPECT_EQ(*Find(sent[1], "Authorization"), "Bearer t0");
  // The validator was meant for the first url, so it is dropped even on a redirect within the
  // origin, where the token still goes along.
  EXPECT_EQ(Find(sent[1], "If-None-Match"), nullptr);
  EXPECT_EQ(Find(sent[2], "Authorization"), nullptr);  // another scheme
  EXPECT_EQ(Find(sent[3], "Authorization"), nullptr);  // another host
  EXPECT_EQ(sent[3].url, "https://other.h/fourth");
  // Host has to be worked out again for the new url; the value of the first attempt would name the
  // wrong server.
  EXPECT_EQ(*Find(sent[3], "Host"), "other.h");
}

TEST_F(HttpRequestTest, Unauthorized401IsRetriedOnceWithAFreshToken) {
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "sync");
    ScriptedHttpTransport transport(Options());
    CountingCredential credential;
    // The first two answers serve the first request and the last two the second, which is refused
    // on its retry as well.
    transport.Answer(401, "stale");
    transport.Answer(200, "fresh");
    transport.Answer(401, "stale again");
    transport.Answer(401, "still stale");
    // Gives the final status for either form. The INTERNAL status set beforehand remains, and
    // fails the checks, if the callback has not run by the time ExecuteAsync returns.
    auto run = [&](HttpRequest* request) {
      if (!async) return request->Execute();
      Status seen(INTERNAL, "no callback");
      request->ExecuteAsync([&](HttpRequest* done) { seen = done->response()->status(); });
      return seen;
    };
    auto first = transport.NewHttpRequest("GET");
    first->set_url("http://h/");
    first->set_credential(&credential);
    EXPECT_TRUE(run(first.get()).ok());
    std::string body;
    ASSERT_TRUE(first->response()->GetBodyString(&body).ok());
    EXPECT_EQ(body, "fresh");  // the retry starts from a cleared response

    auto second = transport.NewHttpRequest("GET");
    second->set_url("http://h/");
    second->set_credential(&credential);
    Status status = run(second.get());
    EXPECT_EQ(status.error_code(), PERMISSION_DENIED);
    EXPECT_EQ(status.error_message(), "Http(401) Unauthorized");
    ASSERT_TRUE(second->response()->GetBodyString(&body).ok());
    // The body is that of the last answer alone; "stale again" from the attempt before it is gone.
    EXPECT_EQ(body, "still stale");
    auto sent = transport.requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(*Find(sent[0], "Authorization"), "Bearer t0");
    EXPECT_EQ(*Find(sent[1], "Authorization"), "Bearer t1");
    // The credential is shared, so the second request starts with the token the first one's
    // refresh left, t1, and its own single refresh makes t2.
    EXPECT_EQ(*Find(sent[2], "Authorization"), "Bearer t1");
    EXPECT_EQ(*Find(sent[3], "Authorization"), "Bearer t2");
    EXPECT_EQ(credential.refreshes, 2);
  }
}

TEST_F(HttpRequestTest, AFailedRefreshKeepsTheUnauthorizedAnswer) {
  // No flow bound answers FAILED_PRECONDITION: the caller must see the 401, not a server error.
  // A refresh its caller cut short (a client shutting down) ends the request ABORTED.
  struct Case {
    Status refresh;
    int32_t http_code;
    // Holds for the rows that end with an HTTP code: a 401 or a 500 is still a completed exchange,
    // because an answer is there.
    int32_t state = HttpRequestState::COMPLETED;
  };
  const Case cases[] = {{Status(FAILED_PRECONDITION, "No flow bound."), 401},
                        {Status(INVALID_ARGUMENT, "bad grant"), 401},
                        {Status(PERMISSION_DENIED, "revoked"), 401},
                        {Status(UNAVAILABLE, "token server down"), 500},
                        {Status(ABORTED, "Client shut down"), 0, HttpRequestState::ABORTED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refresh.error_message());
    // Created for each case, so a line logged by an earlier one cannot satisfy the check at the
    // end.
    testsupport::LogRecorder logs;
    ScriptedHttpTransport transport(Options());
    CountingCredential credential;
    credential.refresh_status = c.refresh;
    transport.Answer(401);
    auto request = transport.NewHttpRequest("GET");
    request->set_url("http://h/");
    request->set_credential(&credential);
    int callbacks = 0;
    request->ExecuteAsync([&](HttpRequest*) { ++callbacks; });
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(request->response()->http_code(), c.http_code);
    EXPECT_EQ(request->state()->state_code(), c.state);
    // No new token was obtained, so the request must not go out a second time.
    EXPECT_EQ(transport.requests().size(), 1u);
    EXPECT_TRUE(
        logs.contains("native", "Failed refreshing credential: " + c.refresh.error_message()));
  }
}

TEST_F(HttpRequestTest, AFailedAuthorizationIsNotSent) {
  testsupport::LogRecorder logs;
  CountingCredential credential;
  // Makes authorizing fail before the first attempt, unlike the cases above, where the 401 comes
  // first and then the refresh fails.
  credential.authorize_status = Status(UNKNOWN, "no token");
  for (bool async : {false, true}) {
    auto request = transport_.NewHttpRequest("GET");
    request->set_url("http://h/x");
    request->set_credential(&credential);
    Status status;
    if (async) {
      request->ExecuteAsync([&](HttpRequest* done) { status = done->response()->status(); });
    } else {
      status = request->Execute();
    }
    EXPECT_EQ(status.error_message(), "no token");
    EXPECT_EQ(request->state()->state_code(), HttpRequestState::SEND_FAILED);
  }
  // Both forms used this one transport, so an empty list shows that neither sent anything.
  EXPECT_TRUE(transport_.requests().empty());
  EXPECT_TRUE(logs.contains("native", "Failed authorizing request for url=http://h/x"));
}

TEST_F(HttpRequestTest, TransportFailuresMapToFinalStates) {
  struct Case {
    Status failure;
    int32_t state;
    std::string message;
  };
  // The first three codes get a fixed message in place of the transport's own, so "slow" does not
  // come through. UNAVAILABLE keeps its text, "refused", and ends as a plain send failure.
  const Case cases[] = {
      {Status(DEADLINE_EXCEEDED, "slow"), HttpRequestState::TIMED_OUT, "Request timed out"},
      {Status(CANCELLED, "x"), HttpRequestState::CANCELLED, "Cancelled Request"},
      {Status(ABORTED, "x"), HttpRequestState::ABORTED, "Aborted Request"},
      {Status(UNAVAILABLE, "refused"), HttpRequestState::SEND_FAILED, "refused"},
  };
  for (const Case& c : cases) {
    ScriptedAnswer answer;
    answer.transport_status = c.failure;
    transport_.Answer(answer);
    auto request = transport_.NewHttpRequest("GET");
    request->set_url("http://h/");
    EXPECT_EQ(request->Execute().error_message(), c.message);
    EXPECT_EQ(request->state()->state_code(), c.state);
  }
}

TEST_F(HttpRequestTest, ClearEndsAPendingAsynchronousRequestOnce) {
  ScriptedAnswer held;
  // Makes the transport keep the answer back until ReleaseHeld, so the request stays in SENDING
  // after ExecuteAsync returns.
  held.hold = true;
  held.body = "late";
  transport_.Answer(held);
  auto request = transport_.NewHttpRequest("GET");
  request->set_url("http://h/");
  // Collects every call instead of keeping the last status, so that a second callback would show
  // in the size.
  std::vector<Status> seen;
  request->ExecuteAsync([&](HttpRequest* done) { seen.push_back(done->response()->status()); });
  EXPECT_EQ(request->state()->state_code(), HttpRequestState::SENDING);
  EXPECT_TRUE(seen.empty());
  // Ends the execution that is still waiting: its callback has run, with ABORTED, by the time this
  // returns.
  request->Clear();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].error_code(), ABORTED);
  EXPECT_EQ(seen[0].error_message(), "Aborted Request");
  EXPECT_EQ(request->url(), "");
  ASSERT_TRUE(transport_.ReleaseHeld());  // the late answer runs no second callback
  EXPECT_EQ(seen.size(), 1u);
  // The late answer did not land in the cleared request, which can be used again.
  EXPECT_EQ(request->state()->state_code(), HttpRequestState::UNSENT);
  EXPECT_EQ(request->response()->http_code(), 0);
  std::string body;
  ASSERT_TRUE(request->response()->GetBodyString(&body).ok());
  EXPECT_EQ(body, "");
  ScriptedAnswer second;
  second.http_code = 201;
  second.body = "second";
  transport_.Answer(second);
  request->set_url("http://h/again");
  EXPECT_TRUE(request->Execute().ok());
  EXPECT_EQ(request->response()->http_code(), 201);
  ASSERT_TRUE(request->response()->GetBodyString(&body).ok());
  EXPECT_EQ(body, "second");
}

// Refuses every closure.
class FullExecutor : public Executor {
 public:
  void Add(std::unique_ptr<Closure>) override {}
  // This is the call that can report a refusal, as Add returns nothing; the false becomes the
  // INTERNAL status the test below expects.
  bool TryAdd(std::unique_ptr<Closure>) override { return false; }
};

TEST_F(HttpRequestTest, AFullExecutorFailsTheRequest) {
  FullExecutor full;
  TransportOptions options = Options();
  // Only the executor for sending is replaced. The callback executor keeps its default, so the
  // callback can still tell the caller about the failure.
  options.executor = &full;
  ScriptedHttpTransport transport(options);
  auto request = transport.NewHttpRequest("GET");
  request->set_url("http://h/");
  Status seen;
  request->ExecuteAsync([&](HttpRequest* done) { seen = done->response()->status(); });
  EXPECT_EQ(seen.error_code(), INTERNAL);
  EXPECT_EQ(seen.error_message(), "Executor queue is full");
  EXPECT_TRUE(transport.requests().empty());
}

TEST_F(HttpRequestTest, DeleteWhenDoneWaitsForTheExecution) {
  bool deleted = false;
  // Static, so the byte stays valid however long the request that deletes itself lives.
  static const char kBody[] = "b";
  auto owned = Post("http://h/", "");
  // The deleter runs when the reader goes, and the reader goes with its request, so the flag shows
  // whether the request is still there.
  owned->set_content_reader(NewInMemoryDataReaderWithDeleter(kBody, 1, [&] { deleted = true; }));
  // From here on no smart pointer owns the request. After DeleteWhenDone it frees itself, so a
  // delete by the test would be a second one.
  HttpRequest* request = owned.release();
  request->DeleteWhenDone();
  EXPECT_FALSE(deleted);
  EXPECT_EQ(request->state()->state_code(), HttpRequestState::UNSENT);
  transport_.Answer(200);
  int callbacks = 0;
  // The execution ends inside this call and takes the request with it, so `request` must not be
  // used afterwards. That is why the HTTP code is checked in the callback.
  request->ExecuteAsync([&](HttpRequest* done) {
    ++callbacks;
    EXPECT_EQ(done->response()->http_code(), 200);
  });
  EXPECT_EQ(callbacks, 1);
  EXPECT_TRUE(deleted);
}

TEST_F(HttpRequestTest, FailWithoutExecutingRunsTheCallback) {
  Status seen;
  auto fresh = transport_.NewHttpRequest("GET");
  // Registered by hand, because there is no ExecuteAsync call here to do it. The state passes the
  // given request back to the callback.
  fresh->state()->set_notify_callback(
      fresh.get(), [&](HttpRequest* done) { seen = done->response()->status(); });
  fresh->FailWithoutExecuting(Status(NOT_FOUND, "gone"));
  EXPECT_EQ(seen.error_message(), "gone");
  EXPECT_EQ(fresh->state()->state_code(), HttpRequestState::SEND_FAILED);
}

TEST_F(HttpRequestTest, ClearMakesTheRequestReusable) {
  auto request = Post("http://h/a", "one");
  transport_.Answer(404, "missing");
  EXPECT_EQ(request->Execute().error_code(), NOT_FOUND);
  request->Clear();
  EXPECT_EQ(request->state()->state_code(), HttpRequestState::UNSENT);
  EXPECT_TRUE(request->headers().empty());
  EXPECT_EQ(request->content_reader(), nullptr);
  // The method survives Clear, while the headers and the body are gone; the second run therefore
  // needs only a new url.
  EXPECT_EQ(request->http_method(), "POST");
  request->set_url("http://h/b");
  transport_.Answer(200, "found");
  EXPECT_TRUE(request->Execute().ok());
  std::string body;
  ASSERT_TRUE(request->response()->GetBodyString(&body).ok());
  EXPECT_EQ(body, "found");
}

TEST_F(HttpRequestTest, ExecutingTwiceWithoutClearIsFatal) {
  auto request = transport_.NewHttpRequest("GET");
  request->set_url("http://h/");
  transport_.Answer(200);
  ASSERT_TRUE(request->Execute().ok());
  // A death test runs its statement in a child process, so the request here stays as it was and
  // can serve the second check too. The text is a regular expression, hence the escaped
  // parentheses.
  EXPECT_DEATH(request->Execute(), "Must call Clear\\(\\) before reusing");
  EXPECT_DEATH(request->ExecuteAsync(nullptr), "Must Clear request to reuse it.");
}

TEST_F(HttpRequestTest, TransferHandsTheExchangeToAnotherRequest) {
  auto from = Post("http://h/from", "body");
  from->AddHeader("X-Mark", "1");
  bool ran = false;
  from->state()->set_notify_callback(from.get(), [&](HttpRequest*) { ran = true; });
  auto to = transport_.NewHttpRequest("PUT");
  HttpRequest* target = to.get();
  // The source deletes itself during the transfer, so the smart pointer has to let go of it first;
  // otherwise it would be freed twice.
  from.release()->TransferToAndDelete(target);
  EXPECT_EQ(target->url(), "http://h/from");
  EXPECT_EQ(*target->FindHeaderValue("x-mark"), "1");
  // The method is not handed over: the target keeps the PUT it was made with, although the source
  // was a POST.
  EXPECT_EQ(target->http_method(), "PUT");
  std::string body;
  target->content_reader()->ReadToString(100, &body);
  EXPECT_EQ(body, "body");
  target->FailWithoutExecuting(Status(CANCELLED, "stop"));  // runs the moved callback
  EXPECT_TRUE(ran);
}

// The credential goes only to the scheme, host and port it was given for: a redirect elsewhere
// followed by a 401 there must neither refresh nor send a fresh token there.
TEST_F(HttpRequestTest, AnUnauthorizedAnswerFromWhereARedirectLedGetsNoToken) {
  struct Case {
    const char* name;
    const char* location;
    bool carries;  // the same origin: a fresh token goes there after the 401
  };
  const Case cases[] = {
      {"other host", "https://evil.example/steal", false},
      {"other port", "https://api.h:8443/steal", false},
      {"plain http on the same host", "http://api.h/steal", false},
      {"userinfo naming the api", "https://api.h@evil.example/steal", false},
      {"userinfo before the api host", "https://evil.example@api.h/steal", false},
      {"query inside the authority", "https://evil.example?@api.h/steal", false},
      {"same origin by a relative path", "/second", true},
      {"same origin spelled out", "https://API.h:443/second", true},
  };
  for (const Case& c : cases) {
    for (bool async : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (async ? " async" : " sync"));
      ScriptedHttpTransport transport(Options());
      CountingCredential credential;
      transport.Answer(Redirect(302, c.location));
      transport.Answer(401);
      // Used only where a retry is allowed. In the refused cases the 401 is final and this answer
      // stays in the queue.
      transport.Answer(200);
      auto request = transport.NewHttpRequest("GET");
      request->set_url("https://api.h/first");
      request->set_credential(&credential);
      Status status;
      if (async) {
        int callbacks = 0;
        request->ExecuteAsync([&](HttpRequest* done) {
          status = done->response()->status();
          ++callbacks;
        });
        EXPECT_EQ(callbacks, 1);
      } else {
        status = request->Execute();
      }
      auto sent = transport.requests();
      ASSERT_GE(sent.size(), 2u);
      EXPECT_EQ(*Find(sent[0], "Authorization"), "Bearer t0");
      if (c.carries) {
        EXPECT_TRUE(status.ok()) << status.error_message();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(*Find(sent[1], "Authorization"), "Bearer t0");
        EXPECT_EQ(*Find(sent[2], "Authorization"), "Bearer t1");
        EXPECT_EQ(credential.refreshes, 1);
        // A request within the origin is finished here: three sent, the last with the new token.
        // The checks below are for the refused ones.
        continue;
      }
      EXPECT_EQ(status.error_code(), PERMISSION_DENIED);
      for (size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(Find(sent[i], "Authorization"), nullptr) << sent[i].url;
      }
      EXPECT_EQ(sent.size(), 2u);
      // The credential must not even be refreshed: a new token would be of no use at a place it
      // may not go to.
      EXPECT_EQ(credential.refreshes, 0);
    }
  }
}

TEST(MayCarryCredentialTest, OnlyTheSameSchemeHostAndPort) {
  struct Case {
    const char* origin;
    const char* url;
    bool carries;
  };
  // A missing port counts as the scheme's default, 443 for https and 80 for http. User information
  // rules a url out even when both sides are identical. "api.h.evil" shows that hosts are compared
  // whole and not by prefix, and a relative or empty url names no origin to compare.
  const Case cases[] = {
      {"https://api.h/a", "https://api.h/b?c=d", true},
      {"https://api.h/a", "HTTPS://Api.H:443/b", true},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b", true},
      {"http://[::1]:80/a", "http://[::1]/b", true},
      {"https://api.h/a", "https://api.h:444/b", false},
      {"https://api.h/a", "http://api.h/b", false},
      {"https://api.h/a", "https://api.h.evil/b", false},
      {"https://api.h/a", "https://user:pw@api.h/b", false},
      {"https://user@api.h/a", "https://user@api.h/a", false},
      {"https://api.h/a", "https://api.h\\@evil/b", false},
      {"https://api.h/a", "https://api.h:x/b", false},
      {"https://api.h/a", "/relative", false},
      {"https://api.h/a", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " -> " + c.url);
    EXPECT_EQ(MayCarryCredential(c.origin, c.url), c.carries);
  }
}

// A refresh that answers after its request was cleared, or destroyed, touches nothing of it.
TEST_F(HttpRequestTest, ARefreshAnsweringAfterClearIsIgnored) {
  class HeldRefreshCredential : public CountingCredential {
   public:
    // Keeps the callback instead of answering, so the test can clear or destroy the request first
    // and let the refresh answer afterwards.
    void RefreshAsync(std::function<void(Status)> callback) override {
      pending = std::move(callback);
    }
    std::function<void(Status)> pending;
  };
  struct Case {
    const char* name;
    Status refresh;
    bool destroy;
  };
  const Case cases[] = {{"refreshed, cleared", Status(), false},
                        {"refresh failed, cleared", Status(UNAVAILABLE, "down"), false},
                        {"refreshed, destroyed", Status(), true},
                        {"refresh failed, destroyed", Status(UNAVAILABLE, "down"), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpTransport transport(Options());
    // Must outlive the request, which has a pointer to it, so it is declared first and destroyed
    // after it.
    HeldRefreshCredential credential;
    transport.Answer(401);
    transport.Answer(200);
    auto request = transport.NewHttpRequest("GET");
    request->set_url("https://api.h/a");
    request->set_credential(&credential);
    int callbacks = 0;
    Status seen;
    request->ExecuteAsync([&](HttpRequest* done) {
      ++callbacks;
      seen = done->response()->status();
    });
    // Makes sure the 401 has led to a refresh and the request is waiting for it; otherwise the
    // steps below would test nothing.
    ASSERT_TRUE(credential.pending);
    if (c.destroy) {
      request.reset();
    } else {
      request->Clear();
      EXPECT_EQ(callbacks, 1);
      EXPECT_EQ(seen.error_code(), ABORTED);
    }
    // By now the request is cleared or freed, so its address must not be used by the handler. Even
    // a successful refresh must send nothing: the count stays at 1 although a 200 is waiting in
    // the queue.
    credential.pending(c.refresh);
    EXPECT_EQ(transport.requests().size(), 1u);
    // The request is gone, so its state and headers can no longer be looked at.
    if (c.destroy) continue;
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(request->state()->state_code(), HttpRequestState::UNSENT);
    EXPECT_EQ(request->state()->http_code(), 0);
    // A late refresh that still authorized the request would have left its token here, and the
    // next use would start with it.
    EXPECT_EQ(request->FindHeaderValue("Authorization"), nullptr);
    // The cleared request is usable again.
    request->set_url("https://api.h/b");
    request->set_credential(&credential);
    transport.Answer(200);
    EXPECT_TRUE(request->Execute().ok());
  }
}

// A request whose body or url carries a secret follows a redirect only within the origin it
// started at; anywhere else it fails, whatever the code keeps of the body, and sends nothing there.
TEST_F(HttpRequestTest, ARequestCarryingASecretFollowsNoRedirectOffItsOrigin) {
  struct Case {
    const char* name;
    const char* location;
    bool followed;
  };
  // "//evil.example/batch" starts with a slash but is no path: it keeps the scheme and names
  // another host, so it counts as leaving the origin.
  const Case cases[] = {
      {"other host", "https://evil.example/batch", false},
      {"plain http on the same host", "http://api.h/batch", false},
      {"other port", "https://api.h:8443/batch", false},
      {"bare ip", "https://10.0.0.7/batch", false},
      {"user information", "https://u:p@api.h/batch", false},
      {"userinfo naming the api", "https://api.h@evil.example/batch", false},
      {"scheme-relative other host", "//evil.example/batch", false},
      {"same origin by a relative path", "/batch2", true},
      {"same origin spelled out", "https://API.h:443/batch2", true},
  };
  for (const Case& c : cases) {
    // A 303 would turn the POST into a GET without its body, yet it is refused like the others:
    // the mark on the request decides, not what would be sent.
    for (int32_t code : {301, 302, 303, 307}) {
      for (bool async : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(code) + (async ? " async" : ""));
        ScriptedHttpTransport transport(Options());
        transport.Answer(Redirect(code, c.location));
        transport.Answer(200, "done");
        auto request = transport.NewHttpRequest("POST");
        request->set_url("https://api.h/batch");
        std::string body = "Authorization: Bearer secret";
        request->set_content_reader(NewInMemoryDataReader(body.data(), body.size()));
        // Without this mark the request would follow these redirects, as the other tests do; the
        // library is told about the secret and does not look for it in the body.
        request->set_carries_secret(true);
        Status status;
        if (async) {
          int callbacks = 0;
          request->ExecuteAsync([&](HttpRequest* done) {
            status = done->response()->status();
            ++callbacks;
          });
          EXPECT_EQ(callbacks, 1);
        } else {
          status = request->Execute();
        }
        auto sent = transport.requests();
        if (c.followed) {
          EXPECT_TRUE(status.ok()) << status.error_message();
          ASSERT_EQ(sent.size(), 2u);
          EXPECT_NE(sent[1].url.find("/batch2"), std::string::npos) << sent[1].url;
          continue;
        }
        EXPECT_EQ(status.error_code(), UNKNOWN);
        EXPECT_EQ(status.error_message(), "Refused HTTP " + std::to_string(code) +
                                              " redirect to another origin: the request "
                                              "carries a secret");
        // The refusal is stored as a transport status, so the request ends as a failed send and
        // not as a completed exchange with a 3xx code.
        EXPECT_EQ(request->state()->state_code(), HttpRequestState::SEND_FAILED);
        ASSERT_EQ(sent.size(), 1u) << sent.back().url;
      }
    }
  }
  // A loop within the origin ends at the redirect limit, and Clear forgets the mark.
  ScriptedHttpTransport transport(Options());
  // Five of the six are followed and the sixth exceeds the limit, so the mark does not lift the
  // limit for redirects that stay within the origin.
  for (int i = 0; i < 6; ++i) transport.Answer(Redirect(307, "/batch"));
  auto request = transport.NewHttpRequest("POST");
  request->set_url("https://api.h/batch");
  request->set_carries_secret(true);
  EXPECT_EQ(request->Execute().error_message(), "Exceeded max_redirects=5");
  request->Clear();
  EXPECT_FALSE(request->carries_secret());
}

// The url an execution starts with fixes the credential's origin even when it names none (user
// information in it): no later url, wherever a redirect leads, gets the token.
TEST_F(HttpRequestTest, AFirstUrlNamingNoOriginLetsTheCredentialGoNowhere) {
  // The second entry is the first url's own host without the user information. Even that one gets
  // no token, as no origin was fixed at the start.
  const char* locations[] = {"https://other.h/x", "https://api.h/x", "/x", "http://api.h/x"};
  for (const char* location : locations) {
    for (bool async : {false, true}) {
      SCOPED_TRACE(std::string(location) + (async ? " async" : ""));
      ScriptedHttpTransport transport(Options());
      CountingCredential credential;
      transport.Answer(Redirect(302, location));
      transport.Answer(200);
      auto request = transport.NewHttpRequest("GET");
      // The part before "@" makes this a url without a usable origin, so the first attempt already
      // goes out without the token.
      request->set_url("https://u@api.h/first");
      request->set_credential(&credential);
      if (async) {
        request->ExecuteAsync(nullptr);
      } else {
        request->Execute();
      }
      auto sent = transport.requests();
      // The redirect itself is still followed, since the request has no mark for a secret; only
      // the token is held back.
      ASSERT_EQ(sent.size(), 2u);
      for (const CapturedRequest& one : sent) {
        EXPECT_EQ(Find(one, "Authorization"), nullptr) << one.url;
      }
    }
  }
}

}  // namespace
}  // namespace sparrin::client
