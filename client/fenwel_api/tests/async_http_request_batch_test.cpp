/*
 * Runs CloudRequestBatch end to end and compares what each call's callback saw with what the
 * server side was told to answer. Most tests send the batch through a curl transport to a fake
 * cloud, which either serves the inner calls itself or gives a scripted answer for the outer path.
 * The loops over cut and mutated answers use a scripted transport, where the batch is over when
 * Execute returns. Over curl the callbacks run on the transport's worker, so a test has to wait
 * for that worker before it reads its records. Batches of the fixture share its service,
 * credential and shutdown flag, all of which have to outlive them.
 */
#include "client/fenwel_api/async_http_request_batch.h"

#include <climits>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "client/fenwel_api/fenwel_api.h"
#include "client/fenwel_api/fenwel_util.h"
#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "sparrin/clients/cpp/util/base64.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/curl_http_transport.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/fake_cloud.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/scripted_http_transport.h"

namespace brannic::fenwel_api {
namespace {

using brannic::testing::CurlHttpTransport;
using brannic::testing::FakeCloud;
using sparrin::client::HttpRequest;
using sparrin::client::HttpRequestState;
using sparrin::client::Status;
using sparrin::client::TransportConfig;
using sparrin::client::TransportOptions;

// What one element's callback saw.
struct Seen {
  // A count rather than a flag, so that a callback that runs twice fails a test just as one that
  // never runs.
  int calls = 0;
  // Stays 0 when a call ends without an HTTP answer; tests read 0 as proof that no part's status
  // line reached the call.
  int32_t http_code = 0;
  Status status;
  std::string body;
};

// The callback keeps only the pointer, so the Seen must neither move nor die before the batch has
// ended. Tests that hold a vector of them give it its full size before they take an address.
sparrin::client::HttpRequestCallback Record(Seen* seen) {
  return [seen](HttpRequest* request) {
    ++seen->calls;
    seen->http_code = request->response()->http_code();
    seen->status = request->response()->status();
    request->response()->GetBodyString(&seen->body);
  };
}

// The digit after the first `marker` in `text`, or -1.
int FirstNumberAfter(const std::string& text, const std::string& marker) {
  // With the marker "body", the text "body1\r\n" gives 1. One digit is enough because the tests
  // number their parts from 0 to 2.
  size_t at = text.find(marker);
  // A damaged or run-on body may stop right behind the marker; the size check keeps the index
  // below inside the text.
  if (at == std::string::npos || at + marker.size() >= text.size()) return -1;
  char digit = text[at + marker.size()];
  return digit >= '0' && digit <= '9' ? digit - '0' : -1;
}

// An in-memory media source that answers on the calling thread.
class MemoryMedia : public sparrin::client::AsyncDataReader {
 public:
  // The counter has a second role: without one the media reports that it cannot be rewound, which
  // is how a test gets media that can be sent only once.
  explicit MemoryMedia(std::string bytes, int* rewinds = nullptr)
      : bytes_(std::move(bytes)), rewinds_(rewinds) {}
  bool HasError() const override { return false; }
  void ReadAsync(int64_t max, char* buffer, std::function<void(int64_t)> callback) override {
    // Five bytes read with a max of 3 come as 3, then 2, then 0, and that 0 marks the end. The
    // count is capped by what is left, so position_ never passes the size and the unsigned
    // subtraction cannot wrap.
    int64_t count = std::min<int64_t>(max, bytes_.size() - position_);
    bytes_.copy(buffer, count, position_);
    // Moves on before the callback runs, so a callback that asks for the next read at once
    // continues behind these bytes instead of getting them again.
    position_ += count;
    callback(count);
  }
  void TotalLengthIfKnown(std::function<void(int64_t)> callback) override {
    // Reports the full length however much has been read, so the answer is the same before and
    // after a rewind.
    callback(bytes_.size());
  }
  // Media goes again from its start only when it counts how often it did.
  bool Rewind() override {
    if (rewinds_ == nullptr) return false;
    ++*rewinds_;
    position_ = 0;
    return true;
  }

 private:
  std::string bytes_;
  int* rewinds_;
  size_t position_ = 0;
};

// Fixture for batches that really travel to the fake cloud. SetUp builds a service on a curl
// transport and seeds two files, "a" titled "A" and "b" titled "B", which the tests read and
// rename.
class BatchTest : public brannic::testing::FakeCloudSuite {
 protected:
  void SetUp() override {
    FakeCloudSuite::SetUp();
    TransportOptions options = config_.default_transport_options();
    options.set_ca_certificates_path(cloud_->ca_path());
    auto transport = std::make_unique<CurlHttpTransport>(options);
    // Taken before the move below: the service then owns the transport, and this pointer is good
    // only as long as service_ lives.
    curl_ = transport.get();
    service_ = std::make_unique<FenwelApiService>(cloud_->Url("/"), std::move(transport));
    // This is the token the fake accepts. Tests that want a refusal use a credential of their own
    // with another token and leave this one alone.
    credential_.set_access_token(FakeCloud::kToken);
    Json::Value seed;
    seed["files"][0]["id"] = "a";
    seed["files"][0]["title"] = "A";
    seed["files"][1]["id"] = "b";
    seed["files"][1]["title"] = "B";
    cloud_->Seed(seed);
  }

  // Runs the batch and waits until the outer request is over (its completion runs on the
  // transport's worker, where a later task runs after it).
  void Run(CloudRequestBatch& batch, bool* batch_done = nullptr) {
    // Suits batches that go out once. A retried batch sends its next attempt later, so the task
    // posted here could run between two attempts; such a test must wait for the batch's own
    // completion instead.
    std::promise<void> finished;
    bool called = false;
    batch.Execute([&](HttpRequest*) { called = true; });
    curl_->Post([&] { finished.set_value(); });
    // The wait also orders the two threads: `called` and the Seen records are written on the
    // worker and read here only after the future is ready, so they need no lock. It also keeps the
    // locals captured by reference alive long enough.
    finished.get_future().get();
    if (batch_done != nullptr) *batch_done = called;
  }

  // Sends the batch to the fake by way of the custom API host. The batch gets a plain pointer to
  // the service and shares flag_, so setting that flag reaches every batch the test has built
  // here.
  std::unique_ptr<CloudRequestBatch> NewBatch() {
    FenwelOptions options;
    options.set_backend_type(CUSTOM);
    options.set_custom_api_host(cloud_->Url(""));
    return std::make_unique<CloudRequestBatch>(options, service_.get(), flag_);
  }

  // Builds a script with one multipart answer in which part i carries the JSON {"n":i}; the number
  // shows which part a call was given. The count is independent of the number of calls, so a test
  // can ask for too few or too many parts.
  static Json::Value Parts(int count, const std::string& boundary, const std::string& tail) {
    std::string body;
    for (int i = 0; i < count; ++i) {
      body += "--" + boundary + "\r\nContent-Type: application/http\r\n\r\n";
      body +=
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"n\":" + std::to_string(i) +
          "}\r\n";
    }
    // The tail follows the close delimiter directly: with boundary "xyz" and an empty tail the
    // body ends in "--xyz--", without a line end.
    body += "--" + boundary + "--" + tail;
    // A script is an array of answers used up in order, one for each request to the path; here a
    // single one.
    Json::Value answer;
    answer[0]["status"] = 200;
    answer[0]["headers"]["Content-Type"] = "multipart/mixed; boundary=" + boundary;
    answer[0]["body"] = body;
    return answer;
  }

  // Declared ahead of service_, so it is destroyed after the transport that was built from its
  // options.
  TransportConfig config_;
  // Borrowed from service_, which owns the transport; used to post tasks to the worker behind the
  // batch's completion.
  CurlHttpTransport* curl_;
  std::unique_ptr<FenwelApiService> service_;
  sparrin::client::OAuth2Credential credential_;
  // Starts as false, meaning not shut down. Once it is true, batches holding it run no more
  // callbacks.
  ShutdownFlag flag_ = std::make_shared<std::atomic<bool>>(false);
};

// Puts a read, a write and a call for a file that does not exist into one batch. The missing file
// may fail only its own call, and each callback has to see the answer to its own request.
TEST_F(BatchTest, APlainBatchIsAnsweredPartByPart) {
  auto batch = NewBatch();
  Seen get, update, missing;
  auto get_request = service_->files().NewGet(&credential_, "a");
  get_request->set_fields("id,title");
  batch->Add(std::move(get_request), Record(&get));
  Json::Value value;
  value["title"] = "B renamed";
  File body(&value);
  batch->Add(service_->files().NewUpdate(&credential_, "b", &body, "", nullptr), Record(&update));
  batch->Add(service_->files().NewGet(&credential_, "nope"), Record(&missing));
  bool done = false;
  Run(*batch, &done);
  EXPECT_TRUE(done);
  EXPECT_EQ(get.calls, 1);
  EXPECT_EQ(get.http_code, 200);
  EXPECT_NE(get.body.find("\"A\""), std::string::npos) << get.body;
  EXPECT_EQ(update.http_code, 200);
  EXPECT_EQ(missing.status.error_code(), sparrin::client::NOT_FOUND);
  EXPECT_EQ(cloud_->State()["files"]["b"]["title"].asString(), "B renamed");

  Json::Value log = cloud_->Log();
  // Entry 0 is the outer request, and the fake logs each inner call behind it in the order of Add:
  // one plus three makes at least four entries.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0]["method"].asString(), "POST");
  EXPECT_EQ(log[0]["path"].asString(), "/batch");
  std::string content_type;
  for (const Json::Value& header : log[0]["headers"]) {
    if (header[0].asString() == "Content-Type") content_type = header[1].asString();
  }
  // The boundary contains '=' characters, which MIME allows in a parameter value only inside
  // quotes, so an opening quote is expected before the prefix and a closing one at the very end.
  // Searching backwards from position 0 can match only at the start.
  EXPECT_EQ(content_type.rfind("multipart/mixed; boundary=\"===============u93dnx15ro1p==", 0), 0u);
  EXPECT_EQ(content_type.back(), '"');
  EXPECT_EQ(log[1]["query"]["fields"][0].asString(), "id,title");
  EXPECT_EQ(log[2]["method"].asString(), "PUT");
  // Compared byte for byte: the inner request must carry exactly the changed member and nothing
  // else of the file.
  EXPECT_EQ(log[2]["body"].asString(), R"({"title":"B renamed"})");
  // Executing hands over every element, so none is left waiting in the batch.
  EXPECT_EQ(batch->pending(), 0u);
}

// A part is answered at the time of the whole answer: a dated Retry-After in a part that carries
// no Date of its own is reckoned from the batch answer's Date, not from a device clock a year off.
TEST_F(BatchTest, APartsDatedRetryAfterIsReadAgainstTheBatchAnswersDate) {
  // Retry-After names 22:13:50. Against the batch answer's Date of 22:13:20 that is 30 seconds, or
  // 30000 ms; against this later Date, carried by the part itself, it is 10 seconds, or 10000 ms.
  // The two results tell which Date was used.
  const std::string part_date = "Date: Tue, 14 Nov 2023 22:13:40 GMT\r\n";
  struct Case {
    const char* name;
    std::string part_headers;
    int64_t pause_ms;
  };
  const Case cases[] = {
      {"part without a Date", "", 30000},
      {"part with its own Date", part_date, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value answer;
    answer[0]["status"] = 200;
    answer[0]["headers"]["Content-Type"] = "multipart/mixed; boundary=b";
    answer[0]["headers"]["Date"] = "Tue, 14 Nov 2023 22:13:20 GMT";
    answer[0]["body"] =
        "--b\r\nContent-Type: application/http\r\n\r\n"
        "HTTP/1.1 503 Service Unavailable\r\nRetry-After: Tue, 14 Nov 2023 22:13:50 GMT\r\n" +
        c.part_headers + "Content-Type: application/json\r\n\r\n{}\r\n--b--";
    cloud_->Script("/batch", answer);
    testing::FakeClock device;  // a year behind the server
    // A pause reckoned from this clock would be 365 days and 30 seconds, far from either expected
    // value, so a fallback to device time cannot pass unnoticed.
    device.SetWallMicros((int64_t{1700000000} - int64_t{365} * 86400) * 1000000);
    // No expected pause is negative, so a callback that never ran shows up as -1.
    int64_t pause_ms = -1;
    auto batch = NewBatch();
    batch->Add(service_->about().NewGet(&credential_), [&](HttpRequest* request) {
      pause_ms = RetryAfterMs(*request->response(), &device);
    });
    Run(*batch);
    EXPECT_EQ(pause_ms, c.pause_ms);
  }
}

// Every batch draws a boundary of its own behind the fixed prefix, so a body that holds the
// prefix (or a whole earlier boundary) cannot end its part.
TEST_F(BatchTest, EachBatchHasItsOwnBoundary) {
  std::vector<std::string> boundaries;
  const std::string prefix = AsyncHttpRequestBatch::kBoundaryPrefix;
  // The title holds the prefix both as a delimiter line and as a close delimiter. If the prefix
  // alone could end a part, the update's JSON would be cut here and the read behind it would be
  // lost too.
  std::string title = "x--" + prefix + "\r\n--" + prefix + "--y";
  for (int round = 0; round < 2; ++round) {
    auto batch = NewBatch();
    Json::Value value;
    value["title"] = title;
    File body(&value);
    Seen update, get;
    batch->Add(service_->files().NewUpdate(&credential_, "b", &body, "", nullptr), Record(&update));
    batch->Add(service_->files().NewGet(&credential_, "a"), Record(&get));
    Run(*batch);
    EXPECT_EQ(update.http_code, 200) << update.body;
    EXPECT_EQ(get.http_code, 200) << get.body;
    EXPECT_EQ(cloud_->State()["files"]["b"]["title"].asString(), title);
    // Passing true also empties the log, so in the second round entry 0 is the second batch and
    // not the first one again.
    Json::Value log = cloud_->Log(true);
    ASSERT_GE(log.size(), 1u);
    std::string content_type;
    for (const Json::Value& header : log[0]["headers"]) {
      if (header[0].asString() == "Content-Type") content_type = header[1].asString();
    }
    const std::string marker = "boundary=\"";
    ASSERT_NE(content_type.find(marker), std::string::npos) << content_type;
    // Takes what follows the opening quote; this relies on the boundary being the last parameter
    // of the header, so that only the closing quote is left to drop.
    std::string boundary = content_type.substr(content_type.find(marker) + marker.size());
    boundary.pop_back();  // the closing quote
    ASSERT_EQ(boundary.rfind(prefix, 0), 0u);
    // Something must follow the fixed prefix, or all batches would share one boundary and the
    // title above could end a part.
    EXPECT_GT(boundary.size(), prefix.size());
    boundaries.push_back(boundary);
    title += "--" + boundary;  // the next batch's body holds this batch's whole boundary
  }
  EXPECT_NE(boundaries[0], boundaries[1]);
}

// Opens both the error message each call gets and the reason in the log line. It is a char array,
// so the detail is wrapped in std::string before the two are joined with +.
constexpr char kMismatch[] = "Batch answer does not match its calls: ";

// With no Content-ID in the parts, order alone ties an answer to its call. A count that differs in
// either direction therefore fails all calls, since nothing tells which part is missing or extra.
TEST_F(BatchTest, PartsAreMatchedToElementsByOrder) {
  struct Case {
    const char* name;
    int elements;
    int parts;
    std::string tail;
    // 0: ended ABORTED "Cleared request"; -1: failed with the whole batch, the order lost
    std::vector<int32_t> codes;
    std::string logged;
  };
  const Case cases[] = {
      {"fewer parts", 3, 2, "\r\n", {-1, -1, -1}, kMismatch + std::string("2 parts for 3 calls")},
      {"more parts", 2, 3, "\r\n", {-1, -1}, kMismatch + std::string("3 parts for 2 calls")},
      {"close line alone", 2, 2, "", {200, 200}, ""},
      // What follows the close line is an epilogue, which leaves the answer whole.
      {"an epilogue after the close line", 2, 2, "\r\n\r\n", {200, 200}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    brannic::testing::ScopedLogCapture logs;
    cloud_->Script("/batch", Parts(c.parts, "xyz", c.tail));
    auto batch = NewBatch();
    std::vector<Seen> seen(c.elements);
    for (int i = 0; i < c.elements; ++i) {
      batch->Add(service_->about().NewGet(&credential_), Record(&seen[i]));
    }
    Run(*batch);
    for (int i = 0; i < c.elements; ++i) {
      EXPECT_EQ(seen[i].calls, 1) << i;
      if (c.codes[i] == 0) {
        EXPECT_EQ(seen[i].status.error_code(), sparrin::client::ABORTED);
        EXPECT_EQ(seen[i].status.error_message(), "Aborted Request");
      } else if (c.codes[i] == -1) {
        EXPECT_EQ(seen[i].status.error_code(), sparrin::client::DATA_LOSS);
        EXPECT_EQ(seen[i].status.error_message(), c.logged);
        EXPECT_EQ(seen[i].http_code, 0);  // nothing of any part reached it
      } else {
        EXPECT_EQ(seen[i].http_code, c.codes[i]);
        // The line end in front of the next delimiter is handed over as part of the body, so the
        // expected text ends with it.
        EXPECT_EQ(seen[i].body, "{\"n\":" + std::to_string(i) + "}\r\n");
      }
    }
    if (!c.logged.empty()) {
      // The log must give the same reason as the calls' status, so that the failure can be found
      // without looking at any single call.
      EXPECT_TRUE(logs.sink().Contains("Responses from server were not as expected: " + c.logged));
    }
  }
}

// An answer whose framing is broken or whose parts do not match the calls fails every call: no
// call takes a neighbour's answer, whatever else is wrong with the framing. An epilogue after the
// close line is legal and leaves a right answer whole.
TEST_F(BatchTest, AnAnswerThatDoesNotMatchItsCallsFailsEveryCall) {
  // Part `n` answers with {"n":n}; `id` is its Content-ID line ("" for none).
  auto part = [](int n, const std::string& id = "") {
    // part(1) gives a part that answers {"n":1} and has no Content-ID. The id argument has to
    // bring its own line end, because it is put straight in front of the Content-Type line.
    return "--q\r\n" + id + "Content-Type: application/http\r\n\r\nHTTP/1.1 200 OK\r\n" +
           "Content-Type: application/json\r\n\r\n{\"n\":" + std::to_string(n) + "}\r\n";
  };
  // Response ids count from 1 while calls and parts count from 0: named(1) belongs to call 0. So
  // named(2) on part 0 is reported as "part 0 names call 1", and <response-0> names no call at
  // all.
  auto named = [](int call) { return "Content-ID: <response-" + std::to_string(call) + ">\r\n"; };
  struct Case {
    const char* name;
    std::string body;
    std::string mismatch;  // empty: every call gets its own part
  };
  // A missing close delimiter is reported ahead of a wrong count: two parts, or four, for three
  // calls give this message as long as the answer does not end properly. Once "--q--" is there,
  // even with junk right behind it, the count is what gets reported.
  const std::string lost_close = "Expected boundary marker line";
  const Case cases[] = {
      {"a part lost, no close line", part(0) + part(1), lost_close},
      {"the last part lost, no close line", part(0) + part(1) + "--q", lost_close},
      {"a part lost, bytes after the close", part(0) + part(1) + "--q--\r\ntrailing bytes",
       std::string("2 parts for 3 calls")},
      {"an extra part first, no close line", part(7) + part(0) + part(1) + part(2), lost_close},
      {"an extra part first, bytes after the close",
       part(7) + part(0) + part(1) + part(2) + "--q--junk", std::string("4 parts for 3 calls")},
      {"a Content-ID naming another call",
       part(0, named(2)) + part(1, named(1)) + part(2) + "--q--\r\n",
       std::string("part 0 names call 1")},
      {"a Content-ID naming no call",
       part(0, named(1)) + part(1, "Content-ID: <response-0>\r\n") + part(2) + "--q--\r\n",
       std::string("part 1 names no call")},
      {"a Content-ID with no number",
       part(0) + part(1) + part(2, "Content-ID: <response-x>\r\n") + "--q--\r\n",
       std::string("part 2 names no call")},
      {"an epilogue", part(0) + part(1) + part(2) + "--q--\r\nThis is the epilogue.\r\n--q\r\n",
       ""},
      {"an epilogue without a line end",
       part(0, named(1)) + part(1, named(2)) + part(2, named(3)) + "--q--epilogue", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    brannic::testing::ScopedLogCapture logs;
    Json::Value answer;
    answer[0]["headers"]["Content-Type"] = "multipart/mixed; boundary=q";
    answer[0]["body"] = c.body;
    cloud_->Script("/batch", answer);
    auto batch = NewBatch();
    std::vector<Seen> seen(3);
    for (Seen& one : seen) batch->Add(service_->about().NewGet(&credential_), Record(&one));
    Run(*batch);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(seen[i].calls, 1) << i;
      // Rows without a mismatch prove the other direction: an epilogue, even one that holds a
      // "--q" line of its own, opens no further part and spoils none of the three before it.
      if (c.mismatch.empty()) {
        EXPECT_EQ(seen[i].http_code, 200) << i << " " << seen[i].status.error_message();
        EXPECT_EQ(seen[i].body, "{\"n\":" + std::to_string(i) + "}\r\n");
        continue;
      }
      EXPECT_EQ(seen[i].status.error_code(), sparrin::client::DATA_LOSS) << i;
      EXPECT_EQ(seen[i].status.error_message(), kMismatch + c.mismatch) << i;
      // This holds even for a call whose own part arrived intact. Handing out the parts that look
      // right would risk giving a call its neighbour's answer.
      EXPECT_EQ(seen[i].http_code, 0) << i;
    }
    if (!c.mismatch.empty()) {
      EXPECT_TRUE(logs.sink().Contains("Responses from server were not as expected: " +
                                       (kMismatch + c.mismatch)));
    }
  }
}

// The answer's boundary may be quoted, its parameter name in any case, and other parameters may
// follow it; a part's own Content-Type may be spelled in any case and carry parameters: each is
// the same answer, read whole.
TEST_F(BatchTest, EverySpellingOfTheAnswersBoundaryIsRead) {
  // Takes the whole header line of the inner part, name included, so that a row can vary the case
  // of the name and the spacing after the colon too.
  auto body = [](const std::string& part_type) {
    std::string text;
    for (int n = 0; n < 3; ++n) {
      text += "--q\r\n" + part_type + "\r\n\r\nHTTP/1.1 200 OK\r\n" +
              "Content-Type: application/json\r\n\r\n{\"n\":" + std::to_string(n) + "}\r\n";
    }
    return text + "--q--\r\n";
  };
  // One side changes at a time: the first four rows vary the outer header, the last two the header
  // inside each part. A boundary read as "q" with its quotes, or as "q; charset=UTF-8", would
  // match no delimiter and fail all three calls.
  const std::pair<const char*, const char*> types[] = {
      {"multipart/mixed; boundary=\"q\"", "Content-Type: application/http"},
      {"multipart/mixed; Boundary=q", "Content-Type: application/http"},
      {"multipart/mixed; boundary=q; charset=UTF-8", "Content-Type: application/http"},
      {"multipart/mixed;boundary=\"q\" ; charset=UTF-8", "Content-Type: application/http"},
      {"multipart/mixed; boundary=q", "content-type: application/http"},
      {"multipart/mixed; boundary=q", "Content-Type:application/HTTP; msgtype=response"},
  };
  for (const auto& [type, part_type] : types) {
    SCOPED_TRACE(std::string(type) + " / " + part_type);
    Json::Value answer;
    answer[0]["headers"]["Content-Type"] = type;
    answer[0]["body"] = body(part_type);
    cloud_->Script("/batch", answer);
    auto batch = NewBatch();
    std::vector<Seen> seen(3);
    for (Seen& one : seen) batch->Add(service_->about().NewGet(&credential_), Record(&one));
    Run(*batch);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(seen[i].calls, 1) << i;
      EXPECT_EQ(seen[i].http_code, 200) << i << " " << seen[i].status.error_message();
      EXPECT_EQ(seen[i].body, "{\"n\":" + std::to_string(i) + "}\r\n");
    }
  }
}

// An answer cut at any byte before its close line fails every call with the reason; cut within
// the close line's end it is whole.
TEST(BatchCutAnswersTest, AnAnswerCutAtAnyByteFailsEveryCall) {
  TransportConfig config;
  auto scripted =
      std::make_unique<brannic::testing::ScriptedHttpTransport>(config.default_transport_options());
  // Kept because the service takes over the transport below; each round sets its next answer
  // through this pointer.
  brannic::testing::ScriptedHttpTransport* transport = scripted.get();
  FenwelApiService service("https://api.test/", std::move(scripted));
  sparrin::client::OAuth2Credential credential;
  credential.set_access_token("t");
  std::string whole;
  for (int i = 0; i < 3; ++i) {
    whole += "--b\r\nContent-Type: application/http\r\n\r\nHTTP/1.1 200 OK\r\nA: 1\r\n\r\nbody" +
             std::to_string(i) + "\r\n";
  }
  // Each part is 71 bytes, so the close delimiter starts at 213 and the whole answer is 220 bytes
  // long.
  const size_t close_at = whole.size();
  whole += "--b--\r\n";
  // Takes in the log lines of the many rounds that are meant to fail; nothing here reads them.
  brannic::testing::ScopedLogCapture quiet;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // Starts with an empty body and runs up to and including the full size, so the uncut answer is
  // tested as well.
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    brannic::testing::ScriptedAnswer answer;
    answer.headers = {{"Content-Type", "multipart/mixed; boundary=b"}};
    answer.body = whole.substr(0, cut);
    transport->Answer(answer);
    // A new batch and new records for each cut, so that a callback count of 1 speaks for this
    // round alone.
    CloudRequestBatch batch(FenwelOptions(), &service, flag);
    Seen seen[3];
    for (int i = 0; i < 3; ++i) batch.Add(service.about().NewGet(&credential), Record(&seen[i]));
    bool done = false;
    batch.Execute([&](HttpRequest*) { done = true; });
    ASSERT_TRUE(done);
    // Cuts at 218, 219 and 220 keep all of "--b--" and lose at most its line end. A cut at 217
    // leaves "--b-": all three parts are complete by then, yet every call must fail.
    const bool whole_answer = cut >= close_at + 5;  // "--b--" is there
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(seen[i].calls, 1) << i;
      if (whole_answer) {
        EXPECT_TRUE(seen[i].status.ok()) << i << " " << seen[i].status.error_message();
        EXPECT_EQ(seen[i].body, "body" + std::to_string(i) + "\r\n");
      } else {
        EXPECT_FALSE(seen[i].status.ok()) << i << " got " << seen[i].body;
        EXPECT_FALSE(seen[i].status.error_message().empty());
        EXPECT_EQ(seen[i].http_code, 0) << i;
      }
    }
  }
}

// A batch carries every call's token in its body: a redirect to another host or to plain http on
// the API host fails every call, and nothing reaches the other host.
TEST_F(BatchTest, ARedirectOffTheApiOriginFailsEveryCallAndSendsNothingThere) {
  // The first target keeps the host and port of the API and changes only the scheme, which is
  // already another origin. The second host is added only where the fake has opened a port for it.
  std::vector<std::string> locations = {"http://127.0.0.1:" + std::to_string(cloud_->port()) +
                                        "/batch"};
  if (cloud_->second_port() != 0) locations.push_back(cloud_->SecondHostUrl("/batch"));
  for (const std::string& location : locations) {
    for (int code : {301, 302, 307}) {
      SCOPED_TRACE(location + " " + std::to_string(code));
      // Drops what the round before left in the log, so that the count below covers this redirect
      // only.
      cloud_->Log(true);
      Json::Value redirect;
      redirect[0]["status"] = code;
      redirect[0]["headers"]["Location"] = location;
      cloud_->Script("/batch", redirect);
      auto batch = NewBatch();
      std::vector<Seen> seen(3);
      for (Seen& one : seen) batch->Add(service_->about().NewGet(&credential_), Record(&one));
      Run(*batch);
      for (const Seen& one : seen) {
        EXPECT_EQ(one.calls, 1);
        EXPECT_EQ(one.status.error_message(),
                  "Refused HTTP " + std::to_string(code) +
                      " redirect to another origin: the request carries a secret");
      }
      Json::Value log = cloud_->Log(true);
      // The single entry is the batch request itself; a second one would mean that the redirect
      // had been followed.
      ASSERT_EQ(log.size(), 1u) << log.toStyledString();
      EXPECT_FALSE(log[0].isMember("host"));
      EXPECT_EQ(log[0]["path"].asString(), "/batch");
    }
  }
}

// Covers outer answers that cannot be split at all. Both calls must end once with an error, and
// the log must tell the four causes apart.
TEST_F(BatchTest, BadOuterAnswersClearEveryElement) {
  struct Case {
    Json::Value answer;
    std::string logged;
  };
  Json::Value no_boundary;
  no_boundary[0]["headers"]["Content-Type"] = "multipart/mixed";
  no_boundary[0]["body"] = "whatever";
  Json::Value no_type;
  no_type[0]["body"] = "whatever";
  Json::Value cut;
  // The scripted body is properly framed and it is the fake that breaks it off, so the reason must
  // come from the transport and not from reading the parts.
  cut[0]["headers"]["Content-Type"] = "multipart/mixed; boundary=b";
  cut[0]["body"] = "--b\r\nContent-Type: application/http\r\n\r\nHTTP/1.1 200 OK\r\n\r\n--b--";
  cut[0]["cut"] = 10;
  // The body has to open with its first delimiter at byte 0. Text ahead of it fails the batch,
  // although a delimiter follows later on.
  Json::Value wrong_start = Parts(1, "b", "");
  wrong_start[0]["body"] = "preamble " + wrong_start[0]["body"].asString();
  const Case cases[] = {
      {no_boundary, "Expected multipart response boundary marker."},
      {no_type, "Expected multipart response content type."},
      {cut, "Batch request failed due to response transport failure,error code: 14"},
      {wrong_start, "Response does not begin with boundary marker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    brannic::testing::ScopedLogCapture logs;
    cloud_->Script("/batch", c.answer);
    auto batch = NewBatch();
    Seen first, second;
    batch->Add(service_->about().NewGet(&credential_), Record(&first));
    batch->Add(service_->about().NewGet(&credential_), Record(&second));
    Run(*batch);
    for (Seen* seen : {&first, &second}) {
      EXPECT_EQ(seen->calls, 1);
      EXPECT_FALSE(seen->status.ok());
    }
    EXPECT_TRUE(logs.sink().Contains(c.logged));
  }
}

// Refreshes through a flow that answers the given status.
class AnsweringFlow : public sparrin::client::OAuth2AuthorizationFlow {
 public:
  // Reports the given status without touching the credential, so even a "successful" refresh
  // leaves the old token in place. The tests look only at how the outcome is classified and how
  // often it was asked for.
  explicit AnsweringFlow(Status answer) : answer_(std::move(answer)) {}
  Status PerformRefreshToken(const sparrin::client::OAuth2RequestOptions&,
                             sparrin::client::OAuth2Credential*) override {
    ++refreshes;
    return answer_;
  }
  void PerformRefreshTokenAsync(const sparrin::client::OAuth2RequestOptions& options,
                                sparrin::client::OAuth2Credential* credential,
                                std::function<void(Status)> callback) override {
    // Answers before it returns and goes through the synchronous method, so both ways of
    // refreshing add to the same counter.
    callback(PerformRefreshToken(options, credential));
  }
  int refreshes = 0;

 private:
  Status answer_;
};

// A part refused for its token ends as 500, which callers may retry, when the refresh worked or
// failed only for the moment. It stays 401 when the token server gave a final refusal or when
// there is no flow to ask.
TEST_F(BatchTest, ARefusedPartIsRetriableOnlyWhenTheCredentialCanBeRefreshed) {
  struct Case {
    bool bind_flow;
    Status refresh;
    int32_t seen_code;
  };
  const Case cases[] = {
      {true, Status(), 500},                                                   // retried later
      {true, Status(sparrin::client::UNAVAILABLE, "token server down"), 500},  // passing failure
      {true, Status(sparrin::client::PERMISSION_DENIED, "revoked"), 401},
      {true, Status(sparrin::client::INVALID_ARGUMENT, "bad grant"), 401},
      {false, Status(), 401},  // no flow bound: FAILED_PRECONDITION reaches the caller as 401
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refresh.error_message() + (c.bind_flow ? "" : "no flow"));
    // Lives longer than the credential that points to it and the batch that uses both, as locals
    // are destroyed in reverse order.
    AnsweringFlow flow(c.refresh);
    sparrin::client::OAuth2Credential stale;
    stale.set_access_token("stale");
    if (c.bind_flow) stale.set_flow(&flow);
    auto batch = NewBatch();
    Seen refused, again, fine;
    batch->Add(service_->about().NewGet(&stale), Record(&refused));
    // Two calls share the stale credential, which is what lets the count below show that it is
    // refreshed once and not once per refused part.
    batch->Add(service_->about().NewGet(&stale), Record(&again));
    // A call with a good token in the same batch keeps its 200: the refusals concern only the
    // parts that carry the stale token.
    batch->Add(service_->about().NewGet(&credential_), Record(&fine));
    Run(*batch);
    EXPECT_EQ(refused.http_code, c.seen_code);
    EXPECT_EQ(again.http_code, c.seen_code);
    EXPECT_EQ(fine.http_code, 200);
    EXPECT_EQ(flow.refreshes, c.bind_flow ? 1 : 0);  // one refresh for the whole batch
  }
}

// An upload batch carries its only Authorization on the outer request: a refusal of the whole
// batch reaches every call, and its token is refreshed as for a refused call.
TEST_F(BatchTest, AnUploadBatchRefusedForItsTokenRefreshesIt) {
  // A default Status is a success, so this refresh works and the refused calls should come back as
  // retriable.
  AnsweringFlow flow{Status()};
  sparrin::client::OAuth2Credential stale;
  stale.set_access_token("stale");
  stale.set_flow(&flow);
  auto batch = NewBatch();
  Seen seen[2];
  for (Seen& one : seen) {
    auto http = service_->transport()->NewHttpRequest("POST");
    http->set_url(cloud_->Url("/upload/fenwel/apiv2/files?uploadType=multipart"));
    http->set_credential(&stale);
    // Metadata goes in as the content reader and media as the async one, on an upload URL; calls
    // built like this make the batch go out in its upload form.
    http->set_content_reader(sparrin::client::NewInMemoryDataReaderOwningString("{}"));
    http->set_async_content_reader(std::make_unique<MemoryMedia>("bytes"));
    batch->Add(std::move(http), Record(&one));
  }
  brannic::testing::ScopedLogCapture logs;
  Run(*batch);
  EXPECT_EQ(flow.refreshes, 1);
  for (const Seen& one : seen) {
    EXPECT_EQ(one.calls, 1);
    // The outer 401 is recast for every call just as a part's own 401 would be, while the server's
    // error body is still passed on to each of them.
    EXPECT_EQ(one.http_code, 500);  // retried with the fresh token
    EXPECT_NE(one.body.find("authError"), std::string::npos) << one.body;
  }
  EXPECT_TRUE(logs.sink().Contains("Batch request refused as a whole with HTTP 401"));
}

TEST_F(BatchTest, AFailedAuthorizationKeepsItsPartHead) {
  // The second call's credential fails: its part head stays, without a request.
  class FailingCredential : public sparrin::client::AuthorizationCredential {
   public:
    std::string type() const override { return "Failing"; }
    Status Refresh() override { return Status(); }
    void RefreshAsync(std::function<void(Status)> callback) override { callback(Status()); }
    // Fails before anything is sent, so this call has an error of its own by the time the server's
    // answer arrives.
    Status AuthorizeRequest(HttpRequest*) override {
      return Status(sparrin::client::UNAVAILABLE, "no token yet");
    }
  } failing;
  // The server still answers three parts. Because the failed call keeps its place, the counts
  // agree and part 2 goes to the third call; had its head been left out, the request would hold
  // two parts for three calls.
  cloud_->Script("/batch", Parts(3, "q", "\r\n"));
  auto batch = NewBatch();
  Seen seen[3];
  batch->Add(service_->about().NewGet(&credential_), Record(&seen[0]));
  batch->Add(service_->about().NewGet(&failing), Record(&seen[1]));
  batch->Add(service_->about().NewGet(&credential_), Record(&seen[2]));
  Run(*batch);
  Json::Value log = cloud_->Log();
  const std::string sent = log[0]["body"].asString();
  size_t heads = 0;
  // Each search starts one character behind the last hit, so every head is counted once and the
  // loop ends.
  for (size_t at = sent.find("Content-Type: application/http"); at != std::string::npos;
       at = sent.find("Content-Type: application/http", at + 1)) {
    ++heads;
  }
  EXPECT_EQ(heads, 3u);
  EXPECT_EQ(seen[1].calls, 1);
  // The call keeps the reason its credential gave, although the scripted answer holds a 200 in its
  // place.
  EXPECT_EQ(seen[1].status.error_message(), "no token yet");
  EXPECT_EQ(seen[0].http_code, 200);
  EXPECT_EQ(seen[2].http_code, 200);
}

TEST_F(BatchTest, AfterShutdownNothingRuns) {
  Json::Value held = Parts(1, "h", "\r\n");
  // The fake keeps this answer back until Release, which gives the test time to shut down while
  // the request is still under way.
  held[0]["hold"] = true;
  cloud_->Script("/batch", held);
  auto batch = NewBatch();
  Seen seen;
  bool batch_called = false;
  batch->Add(service_->about().NewGet(&credential_), Record(&seen));
  // Executed directly rather than through Run: Run would wait for the worker while the answer is
  // still held, and Release would never be reached.
  batch->Execute([&](HttpRequest*) { batch_called = true; });
  // Set before the release, so the answer is certain to arrive after shutdown. The other way
  // round, the callbacks could run first.
  flag_->store(true);
  cloud_->Release();
  std::promise<void> finished;
  // Waits until the worker has dealt with the released answer. Without this the zero counts below
  // could merely mean that the test looked too early.
  curl_->Post([&] { finished.set_value(); });
  finished.get_future().get();
  EXPECT_EQ(seen.calls, 0);
  EXPECT_FALSE(batch_called);
}

TEST_F(BatchTest, AnUploadBatchCarriesMetadataAndMediaPerPart) {
  auto batch = NewBatch();
  Seen first, second;
  // The second media contains dashes and a numbered suffix, the kind of text a delimiter is made
  // of; it must arrive whole and must not end its part.
  for (auto [seen, title, media] :
       {std::tuple<Seen*, const char*, const char*>{&first, "one.txt", "first bytes"},
        {&second, "two.txt", "second bytes, --lj12zto05kr2_0 inside"}}) {
    auto http = service_->transport()->NewHttpRequest("POST");
    http->set_url(cloud_->Url("/upload/fenwel/apiv2/files?uploadType=multipart"));
    http->set_credential(&credential_);
    // The title is pasted into the JSON unescaped, so the titles in the list above must hold no
    // quotes or backslashes.
    const std::string metadata = std::string(R"({"title":")") + title + "\"}";
    http->set_content_reader(sparrin::client::NewInMemoryDataReaderOwningString(metadata));
    http->set_async_content_reader(std::make_unique<MemoryMedia>(media));
    batch->Add(std::move(http), Record(seen));
  }
  Run(*batch);
  EXPECT_EQ(first.http_code, 200) << first.body;
  EXPECT_EQ(second.http_code, 200) << second.body;
  Json::Value log = cloud_->Log();
  ASSERT_GE(log.size(), 1u);
  // An upload batch differs from a plain one on the wire: it is a PUT to the upload path, and the
  // token travels on the outer request.
  EXPECT_EQ(log[0]["method"].asString(), "PUT");
  EXPECT_EQ(log[0]["path"].asString(), "/upload/fenwel");
  // Looking up a header that was not sent yields an empty string, so a missing one fails its
  // comparison instead of stopping the test. If a name came twice, the later value would win.
  std::map<std::string, std::string> headers;
  for (const Json::Value& header : log[0]["headers"])
    headers[header[0].asString()] = header[1].asString();
  EXPECT_EQ(headers["x-zelk-upload-protocol"], "batch");
  EXPECT_EQ(headers["x-zelk-authuser"], "0");
  EXPECT_EQ(headers["Authorization"], std::string("Bearer ") + FakeCloud::kToken);
  const std::string sent = log[0]["body"].asString();
  // Delimiter lines end in the number of their part. The second media also contains "_0", but
  // followed by a space, so only a real line end behind the number satisfies this check.
  EXPECT_NE(sent.find("_0\r\n"), std::string::npos);
  EXPECT_NE(sent.find("_1\r\n"), std::string::npos);
  Json::Value state = cloud_->State();
  std::vector<std::string> titles;
  for (const std::string& id : state["files"].getMemberNames()) {
    titles.push_back(state["files"][id]["title"].asString());
  }
  EXPECT_NE(std::find(titles.begin(), titles.end(), "two.txt"), titles.end());
  bool stored = false;
  for (const std::string& id : state["content"].getMemberNames()) {
    std::string bytes;
    sparrin::client::Base64Decode(state["content"][id].asString(), &bytes);
    // The ids of new files are not known here, so all stored contents are decoded and one match is
    // enough.
    stored |= bytes == "second bytes, --lj12zto05kr2_0 inside";
  }
  EXPECT_TRUE(stored);
}

// A busy server refuses an upload batch twice and the host's handler (an override for 503 on the
// config's handler) tries it again each time: every attempt carries the whole batch, media and
// all, byte for byte, and the third lands. Media that cannot go again from its start ends the
// batch at the first retry instead of sending something else.
TEST_F(BatchTest, AnUploadBatchRetriedTwiceSendsItsMediaWholeEachTime) {
  for (const bool rewindable : {true, false}) {
    SCOPED_TRACE(rewindable ? "rewindable media" : "media that cannot rewind");
    // The handler is told how many retries have gone before: 0 after the first refusal and 1 after
    // the second, so both times it asks for another attempt. The options hold the handler by
    // pointer, which is why a change made here reaches the transport built in SetUp.
    config_.default_transport_options().error_handler->SetOverride(
        503, [](int32_t retries, HttpRequest*) { return retries < 2; });
    Json::Value busy;
    // Two busy answers and no third: the attempt after them is served by the fake as usual and
    // stores the file.
    busy[0]["status"] = 503;
    busy[1]["status"] = 503;
    cloud_->Script("/upload/fenwel", busy);
    // The log is not emptied between the two rounds, so this marks where the round's own requests
    // begin.
    const size_t logged = cloud_->Log().size();
    const std::string media = "media bytes of the retried upload, " + std::string(5000, 'm');
    int rewinds = 0;
    auto batch = NewBatch();
    Seen seen;
    auto http = service_->transport()->NewHttpRequest("POST");
    http->set_url(cloud_->Url("/upload/fenwel/apiv2/files?uploadType=multipart"));
    http->set_credential(&credential_);
    http->set_content_reader(
        sparrin::client::NewInMemoryDataReaderOwningString(R"({"title":"retried.txt"})"));
    http->set_async_content_reader(
        std::make_unique<MemoryMedia>(media, rewindable ? &rewinds : nullptr));
    batch->Add(std::move(http), Record(&seen));
    // Each retry goes out after the attempt before it ended: wait for the batch's own end.
    std::promise<void> ended;
    batch->Execute([&](HttpRequest*) { ended.set_value(); });
    ended.get_future().wait();
    // The promise above is fulfilled from inside the batch's callback. One more task on the worker
    // lets that callback return before the locals it refers to are destroyed.
    std::promise<void> flushed;
    curl_->Post([&] { flushed.set_value(); });
    flushed.get_future().wait();
    config_.default_transport_options().error_handler->SetOverride(
        503, [](int32_t, HttpRequest*) { return false; });
    // The round without rewinding uses up only the first of the two 503 answers; the empty script
    // clears away the one that is left.
    cloud_->Script("/upload/fenwel", Json::Value(Json::arrayValue));
    EXPECT_EQ(seen.calls, 1);
    Json::Value log = cloud_->Log();
    std::vector<std::string> bodies;
    for (Json::ArrayIndex i = static_cast<Json::ArrayIndex>(logged); i < log.size(); ++i) {
      if (log[i]["path"].asString() == "/upload/fenwel")
        bodies.push_back(log[i]["body"].asString());
    }
    if (!rewindable) {
      // The one body is the first attempt. The retry was allowed but could not be made, so the
      // call must not report success.
      EXPECT_EQ(bodies.size(), 1u);
      EXPECT_NE(seen.http_code, 200);
      continue;
    }
    EXPECT_EQ(seen.http_code, 200) << seen.body;
    // One rewind for each of the two retries; the first attempt reads the media from its start
    // anyway.
    EXPECT_EQ(rewinds, 2);
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_NE(bodies[0].find(media), std::string::npos);
    // Equal bodies also mean that the boundary stays the same across attempts. Comparing inside
    // EXPECT_TRUE keeps a failure from printing thousands of bytes.
    EXPECT_TRUE(bodies[1] == bodies[0]);
    EXPECT_TRUE(bodies[2] == bodies[0]);
    bool stored = false;
    Json::Value state = cloud_->State();
    for (const std::string& id : state["content"].getMemberNames()) {
      std::string bytes;
      sparrin::client::Base64Decode(state["content"][id].asString(), &bytes);
      stored |= bytes == media;
    }
    EXPECT_TRUE(stored);
  }
}

// Split random and mutated answers through a scripted outer answer: every element's callback
// runs once, whatever the bytes.
TEST(BatchHostileAnswersTest, EveryElementEndsOnce) {
  TransportConfig config;
  auto scripted =
      std::make_unique<brannic::testing::ScriptedHttpTransport>(config.default_transport_options());
  brannic::testing::ScriptedHttpTransport* transport = scripted.get();
  FenwelApiService service("https://api.test/", std::move(scripted));
  sparrin::client::OAuth2Credential credential;
  credential.set_access_token("t");
  // Each part its own body: a part that reached another element shows.
  std::string good;
  for (int i = 0; i < 3; ++i) {
    good += "--b\r\nContent-Type: application/http\r\n\r\nHTTP/1.1 200 OK\r\nA: 1\r\n\r\nbody" +
            std::to_string(i) + "\r\n";
  }
  good += "--b--\r\n";
  // A fixed seed makes mt19937 give the same mutations on each run, so a failing round number can
  // be reproduced.
  std::mt19937 random(3);
  brannic::testing::ScopedLogCapture quiet;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  for (int round = 0; round < 1500; ++round) {
    std::string body = good;
    // The good answer is 220 bytes long, so rounds 0 to 219 cut it at each length in turn and the
    // other 1280 rounds damage it in place.
    if (round < static_cast<int>(good.size())) {
      body = good.substr(0, round);
    } else {
      // Overwrites one to three bytes with characters that framing is built from. The literal has
      // six of them, so the index 0 to 5 never picks its closing zero.
      for (int n = 1 + random() % 3; n > 0; --n)
        body[random() % body.size()] = "-\r\nb:H"[random() % 6];
    }
    brannic::testing::ScriptedAnswer answer;
    answer.headers = {{"Content-Type", "multipart/mixed; boundary=b"}};
    answer.body = body;
    transport->Answer(answer);
    CloudRequestBatch batch(FenwelOptions(), &service, flag);
    Seen seen[3];
    for (int i = 0; i < 3; ++i) batch.Add(service.about().NewGet(&credential), Record(&seen[i]));
    bool done = false;
    batch.Execute([&](HttpRequest*) { done = true; });
    ASSERT_TRUE(done);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(seen[i].calls, 1) << round;
      // The mutations write no digit, so a number cannot be made up: a call that succeeded
      // got its own part (which may run on into the next when a delimiter was damaged).
      if (!seen[i].status.ok()) continue;
      // -1 is accepted because a mutation may have hit the word "body" itself; a number that is
      // there must be the call's own.
      int first = FirstNumberAfter(seen[i].body, "body");
      ASSERT_TRUE(first == -1 || first == i)
          << round << " element " << i << " got " << seen[i].body << " of " << body;
    }
  }
}

}  // namespace
}  // namespace brannic::fenwel_api

namespace brannic::fenwel_api {
namespace {

// Files and error reasons over the wire: what the fake cloud answers is converted and
// classified as the cloud data source will do it.
TEST_F(BatchTest, AnswersOfTheFakeAreConvertedAndClassified) {
  // Executed on its own and not in a batch, so this covers reading, converting and classifying
  // without the splitting of parts.
  auto list = service_->files().NewList(&credential_);
  list->set_fields("kind,items(id,title,parents/id,modifiedDate)");
  ASSERT_TRUE(list->Execute().ok());
  auto page = FileList::New();
  ASSERT_TRUE(sparrin::client::ClientServiceRequest::ParseResponse(
                  list->mutable_http_request()->response(), page.get())
                  .ok());
  std::vector<std::string> titles;
  for (const Json::Value& file : page->value()["items"]) {
    fenwel::ds::Item item;
    ConvertFileToItem(File(file), &item);
    // The seed gives only id and title. The parent and the date come from the fake, so both must
    // survive the field selection and the conversion.
    EXPECT_EQ(item.parent_size(), 1);
    EXPECT_GT(item.modified_date_millis(), 0);
    titles.push_back(item.title());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"A", "B"}));

  struct Case {
    Json::Value answer;
    brannic::Status status;
  };
  // Scripts an error by its reason word and leaves it to the fake to build the error body from it.
  auto reason = [](int status, const char* why) {
    Json::Value answer;
    answer[0]["status"] = status;
    answer[0]["reason"] = why;
    answer[0]["message"] = "from the fake";
    return answer;
  };
  // The reason decides, not the HTTP code: three of these rows answer 403 and end in three
  // different statuses.
  const Case cases[] = {
      {reason(403, "quotaExceeded"), QUOTA_EXCEEDED},
      {reason(403, "userRateLimitExceeded"), TEMPORARILY_UNAVAILABLE},
      {reason(403, "domainPolicy"), kDomainPolicyRestricted},
      {reason(500, "responseTooLarge"), kResponseTooLarge},
      {reason(404, "notFound"), UNAVAILABLE_RESOURCE},
      {reason(400, "shareOutNotPermittedForContent"), kShareOutNotPermitted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer[0]["reason"].asString());
    cloud_->Script("/fenwel/apiv2/files/a", c.answer);
    auto get = service_->files().NewGet(&credential_, "a");
    // The returned status is an error by design and is not looked at; the test needs the finished
    // response, which belongs to `get` and stays valid while it lives.
    get->Execute();
    StatusWithMessage result;
    PreProcessHttpResponse(get->mutable_http_request()->response(), &result, nullptr);
    EXPECT_EQ(result.status, c.status) << result.message;
  }
}

}  // namespace
}  // namespace brannic::fenwel_api

namespace brannic::fenwel_api {
namespace {

// Mutated answers that really come over the wire from the fake: every call still ends once.
TEST_F(BatchTest, MutatedAnswersFromTheFakeEndEveryCallOnce) {
  std::mt19937 random(17);
  brannic::testing::ScopedLogCapture quiet;
  for (int round = 0; round < 25; ++round) {
    Json::Value answer = Parts(3, "m", "\r\n");
    std::string body = answer[0]["body"].asString();
    // Changes one to four bytes. The letters include "m", the boundary itself, so delimiters can
    // be damaged and new ones can arise by chance.
    for (int n = 1 + random() % 4; n > 0; --n)
      body[random() % body.size()] = "-\r\nmH:"[random() % 6];
    answer[0]["body"] = body;
    cloud_->Script("/batch", answer);
    auto batch = NewBatch();
    Seen seen[3];
    for (Seen& one : seen) batch->Add(service_->about().NewGet(&credential_), Record(&one));
    bool done = false;
    Run(*batch, &done);
    ASSERT_TRUE(done) << round;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(seen[i].calls, 1) << round << " " << body;
      // Parts carry {"n":i}; the mutations write no digit.
      if (!seen[i].status.ok()) continue;
      // For a body of {"n":1} this gives 1. As above, -1 means that the marker itself was damaged
      // and proves nothing either way.
      int first = FirstNumberAfter(seen[i].body, "\"n\":");
      ASSERT_TRUE(first == -1 || first == i)
          << round << " element " << i << " got " << seen[i].body;
    }
  }
}

}  // namespace
}  // namespace brannic::fenwel_api
