// The libcurl transport and the fake cloud together, over real TLS sockets on loopback.
#include "testing/filesync/curl_http_transport.h"

#include <climits>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "sparrin/clients/cpp/data/composite_data_reader.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/fake_cloud.h"
#include "testing/recorders/LogRecorder.h"

namespace brannic::testing {
namespace {

using sparrin::client::HttpRequest;
using sparrin::client::HttpRequestState;
using sparrin::client::OAuth2Credential;
using sparrin::client::Status;
using sparrin::client::TransportConfig;
using sparrin::client::TransportOptions;

// Text that does not parse fails the test and is shown, but the test goes on: the caller gets
// whatever value the parser left, so later checks on it may fail too.
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::istringstream stream(text);
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, &errors)) << text;
  return value;
}

// Messages streamed to an assertion are evaluated only when it fails, so the `<< Body(...)`
// operands in the tests do not read the response on the passing path.
std::string Body(HttpRequest* request) {
  std::string body;
  EXPECT_TRUE(request->response()->GetBodyString(&body).ok());
  return body;
}

// Holds what the requests of a test share. Requests point at `credential_` instead of owning it,
// which is why it lives in the fixture: it outlives the transports and requests, which are locals
// of the test bodies.
class CurlFakeCloudTest : public FakeCloudSuite {
 protected:
  // The base suite goes first, then the token the fake accepts is set, so a test that needs a
  // refusal has to overwrite it before it sends.
  void SetUp() override {
    FakeCloudSuite::SetUp();
    credential_.set_access_token(FakeCloud::kToken);
  }

  // Works on a copy, so `config_` keeps its defaults. The certificate path is what lets the
  // handshake with the fake succeed; with the bare defaults it fails, as the TLS test below relies
  // on.
  TransportOptions Options() {
    TransportOptions options = config_.default_transport_options();
    options.set_ca_certificates_path(cloud_->ca_path());
    return options;
  }

  // Returns a request that has not been sent, so the caller can still add a body, headers or a
  // time limit before Execute. `path` may carry a query, and its characters must already be
  // percent-encoded.
  std::unique_ptr<HttpRequest> Request(CurlHttpTransport& transport, const std::string& method,
                                       const std::string& path) {
    auto request = transport.NewHttpRequest(method);
    request->set_url(cloud_->Url(path));
    request->set_credential(&credential_);
    return request;
  }

  TransportConfig config_;
  OAuth2Credential credential_;
};

TEST_F(CurlFakeCloudTest, GetsAndMutatesFilesWithTheBearerToken) {
  CurlHttpTransport transport(Options());
  Json::Value seed;
  // Indexing a Json::Value creates the missing members and grows the array, so these assignments
  // build the whole seed document from a null value.
  seed["files"][0]["id"] = "f1";
  seed["files"][0]["title"] = "First";
  cloud_->Seed(seed);

  auto get = Request(transport, "GET", "/fenwel/apiv2/files/f1?fields=id%2Ctitle");
  ASSERT_TRUE(get->Execute().ok()) << Body(get.get());
  EXPECT_EQ(ParseJson(Body(get.get()))["title"].asString(), "First");

  auto update = Request(transport, "PUT", "/fenwel/apiv2/files/f1");
  const std::string body = R"({"title":"Renamed"})";
  update->set_content_reader(sparrin::client::NewInMemoryDataReader(body.data(), body.size()));
  update->AddHeader("Content-Type", "application/json");
  ASSERT_TRUE(update->Execute().ok()) << Body(update.get());
  EXPECT_EQ(cloud_->State()["files"]["f1"]["title"].asString(), "Renamed");

  Json::Value log = cloud_->Log();
  // A fatal check, because the lines below index both entries. Seeding and reading the state leave
  // no entries: only the GET and the PUT are logged, in the order they were sent.
  ASSERT_EQ(log.size(), 2u);
  // The fake logs the decoded query: `id%2Ctitle` in the URL arrives as `id,title`. Each parameter
  // holds an array of values, hence the index 0.
  EXPECT_EQ(log[0]["query"]["fields"][0].asString(), "id,title");
  EXPECT_EQ(log[1]["method"].asString(), "PUT");
  EXPECT_EQ(log[1]["body"].asString(), body);
  // The library's header order reaches the wire.
  std::vector<std::string> names;
  // A logged header is a pair of name and value; only the names are kept, in the order they
  // arrived.
  for (const Json::Value& header : log[1]["headers"]) names.push_back(header[0].asString());
  std::vector<std::string> expected = {"Host", "Authorization", "Content-Length", "Content-Type",
                                       "User-Agent"};
  // Comparing the whole list catches an added or missing header as well as a changed order.
  EXPECT_EQ(names, expected);
}

// Unseeded, the fake names its root folder by an id of its own, as the service does: the about
// answer gives it, files/root answers that folder, and a file seeded under the root by its alias
// lands in it. A file seeded with the id "root" is refused with the reason.
TEST_F(CurlFakeCloudTest, TheDefaultRootFolderHasAnIdOfItsOwnAndNoFileIsNamedRoot) {
  CurlHttpTransport transport(Options());
  auto about = Request(transport, "GET", "/fenwel/apiv2/about");
  ASSERT_TRUE(about->Execute().ok()) << Body(about.get());
  const std::string root_id = ParseJson(Body(about.get()))["rootFolderId"].asString();
  EXPECT_EQ(root_id, FakeCloud::kDefaultRootId);
  // Guards the constant itself: if kDefaultRootId were "root", the check above would still pass
  // and the alias could not be told from the id.
  EXPECT_NE(root_id, "root");

  auto root = Request(transport, "GET", "/fenwel/apiv2/files/root");
  ASSERT_TRUE(root->Execute().ok()) << Body(root.get());
  EXPECT_EQ(root->response()->http_code(), 200) << Body(root.get());
  const Json::Value folder = ParseJson(Body(root.get()));
  EXPECT_EQ(folder["id"].asString(), root_id);
  EXPECT_EQ(folder["mimeType"].asString(), "application/vnd.morrin-apps.folder");

  Json::Value seed;
  seed["files"][0]["id"] = "d1";
  seed["files"][0]["parents"][0]["id"] = "root";
  cloud_->Seed(seed);
  // The seed said "root", but the stored parent is the folder's own id, so the alias is resolved
  // while seeding and not on reading.
  EXPECT_EQ(cloud_->State()["files"]["d1"]["parents"][0]["id"].asString(), root_id);

  Json::Value named_root;
  named_root["files"][0]["id"] = "root";
  try {
    cloud_->Seed(named_root);
    // Reached only if Seed did not throw. It records the failure and lets the test go on to the
    // state check at the end.
    ADD_FAILURE() << "a file named root was seeded";
  } catch (const std::runtime_error& error) {
    // The message has to mention rootFolderId, the seed field that sets the root's id, so that
    // whoever wrote the refused seed learns what to use instead.
    EXPECT_NE(std::string(error.what()).find("rootFolderId"), std::string::npos) << error.what();
  }
  // The refusal must come before anything is stored; a seed that threw after adding the file would
  // be caught here.
  EXPECT_FALSE(cloud_->State()["files"].isMember("root"));
}

// As the service does, the fake reads the alias "root" in a file's parents as the root folder's
// own id, on a create and on a move, and adds a parent a file is in already no second time.
TEST_F(CurlFakeCloudTest, TheAliasRootInParentsNamesTheRootFoldersId) {
  CurlHttpTransport transport(Options());
  Json::Value seed;
  // Gives the root an id other than the fake's default, so the checks below show that the alias
  // follows the seeded id and not a constant.
  seed["about"]["rootFolderId"] = "0ARoot";
  seed["files"][0]["id"] = "0ARoot";
  seed["files"][0]["title"] = "My Fenwel";
  seed["files"][0]["mimeType"] = "application/vnd.fenwel-apps.folder";
  // An explicit empty array: the root folder itself is in no folder.
  seed["files"][0]["parents"] = Json::Value(Json::arrayValue);
  seed["files"][1]["id"] = "d1";
  seed["files"][1]["title"] = "Folder";
  seed["files"][1]["parents"][0]["id"] = "0ARoot";
  cloud_->Seed(seed);

  auto create = Request(transport, "POST", "/fenwel/apiv2/files");
  const std::string body = R"({"title":"made","parents":[{"id":"root"}]})";
  create->set_content_reader(sparrin::client::NewInMemoryDataReader(body.data(), body.size()));
  create->AddHeader("Content-Type", "application/json");
  ASSERT_TRUE(create->Execute().ok()) << Body(create.get());
  const std::string id = ParseJson(Body(create.get()))["id"].asString();
  // The create named its parent "root"; the state holds "0ARoot".
  EXPECT_EQ(cloud_->State()["files"][id]["parents"][0]["id"].asString(), "0ARoot");

  // The move sent again, as after a lost answer, adds no second parent.
  for (int sent = 0; sent < 2; ++sent) {
    auto into = Request(transport, "PUT",
                        "/fenwel/apiv2/files/" + id + "?addParents=d1&removeParents=root");
    // An empty JSON object, two bytes long: the move is made by the query parameters alone and the
    // metadata stays as it was.
    into->set_content_reader(sparrin::client::NewInMemoryDataReader("{}", 2));
    into->AddHeader("Content-Type", "application/json");
    ASSERT_TRUE(into->Execute().ok()) << Body(into.get());
  }
  Json::Value parents = cloud_->State()["files"][id]["parents"];
  // The first pass turns [0ARoot] into [d1], so `removeParents=root` took out the folder stored
  // under its own id. The second finds d1 already present and the root already gone, and leaves
  // [d1].
  ASSERT_EQ(parents.size(), 1u);
  EXPECT_EQ(parents[0]["id"].asString(), "d1");

  // The way back puts the alias in addParents: [d1] becomes [0ARoot], again with the real id
  // stored.
  auto back =
      Request(transport, "PUT", "/fenwel/apiv2/files/" + id + "?addParents=root&removeParents=d1");
  back->set_content_reader(sparrin::client::NewInMemoryDataReader("{}", 2));
  back->AddHeader("Content-Type", "application/json");
  ASSERT_TRUE(back->Execute().ok()) << Body(back.get());
  parents = cloud_->State()["files"][id]["parents"];
  ASSERT_EQ(parents.size(), 1u);
  EXPECT_EQ(parents[0]["id"].asString(), "0ARoot");
}

// A create that names an id already in use is refused with 409, as the service does, whether
// it carries content or opens a resumable session; the file keeps its state.
TEST_F(CurlFakeCloudTest, ACreateNamingATakenIdIsAConflictAndChangesNothing) {
  CurlHttpTransport transport(Options());
  Json::Value seed;
  seed["files"][0]["id"] = "g1";
  // The seeded title and the trashed label both differ from what the creates below send, so a
  // create that overwrote the file would show in either.
  seed["files"][0]["title"] = "Renamed since";
  seed["files"][0]["labels"]["trashed"] = true;
  cloud_->Seed(seed);
  const std::string metadata = R"({"id":"g1","title":"first"})";
  // Two parts split by the boundary `b`: the metadata first, then the content. The boundary has to
  // match the one in the Content-Type of the table below.
  const std::string multipart = "--b\r\nContent-Type: application/json\r\n\r\n" + metadata +
                                "\r\n--b\r\nContent-Type: text/plain\r\n\r\nbytes\r\n--b--\r\n";
  // The table points at the strings above, which live until the end of the test. Its rows are a
  // plain create, an upload with content and the opening of a resumable session.
  struct Case {
    const char* path;
    const char* type;
    const std::string* body;
  } cases[] = {
      {"/fenwel/apiv2/files", "application/json", &metadata},
      {"/upload/fenwel/apiv2/files?uploadType=multipart", "multipart/related; boundary=b",
       &multipart},
      {"/upload/fenwel/apiv2/files?uploadType=resumable", "application/json", &metadata},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.path);
    auto create = Request(transport, "POST", one.path);
    create->set_content_reader(
        sparrin::client::NewInMemoryDataReader(one.body->data(), one.body->size()));
    create->AddHeader("Content-Type", one.type);
    // The returned status is not checked, since failure is expected here; the HTTP code on the
    // next line tells a conflict from any other failure.
    create->Execute();
    EXPECT_EQ(create->response()->http_code(), 409) << Body(create.get());
  }
  Json::Value state = cloud_->State();
  EXPECT_EQ(state["files"]["g1"]["title"].asString(), "Renamed since");
  EXPECT_TRUE(state["files"]["g1"]["labels"]["trashed"].asBool());
  // The multipart case carried content. A fake that stored it before noticing the conflict would
  // have an entry here.
  EXPECT_FALSE(state["content"].isMember("g1"));
}

TEST_F(CurlFakeCloudTest, ABadTokenIsRefusedAndNotRetriedWithoutAFlow) {
  CurlHttpTransport transport(Options());
  credential_.set_access_token("wrong");
  // Runs the same refusal through Execute and through ExecuteAsync, which must report it alike.
  for (bool async : {false, true}) {
    auto request = Request(transport, "GET", "/fenwel/apiv2/about");
    Status status;
    if (async) {
      std::mutex mutex;
      std::condition_variable done;
      bool finished = false;
      request->ExecuteAsync([&](HttpRequest* finished_request) {
        std::lock_guard<std::mutex> lock(mutex);
        status = finished_request->response()->status();
        finished = true;
        // Notifying under the lock keeps the waiting thread from returning, and destroying the
        // condition variable, while notify_all is still running.
        done.notify_all();
      });
      std::unique_lock<std::mutex> lock(mutex);
      // The predicate covers an answer that came before the wait began: `finished` is then already
      // true and the wait returns at once.
      done.wait(lock, [&] { return finished; });
    } else {
      status = request->Execute();
    }
    // The library reports the 401 as PERMISSION_DENIED, while the HTTP code and the service's
    // error body stay readable on the response.
    EXPECT_EQ(status.error_code(), sparrin::client::PERMISSION_DENIED);
    EXPECT_EQ(request->response()->http_code(), 401);
    EXPECT_NE(Body(request.get()).find("authError"), std::string::npos);
  }
  // One entry for each of the two passes: a request sent again after its 401 would make more.
  EXPECT_EQ(cloud_->Log().size(), 2u);
}

TEST_F(CurlFakeCloudTest, AsynchronousRequestsCompleteOnTheTransportThread) {
  CurlHttpTransport transport(Options());
  Json::Value held;
  held[0]["status"] = 200;
  held[0]["body"] = "late";
  // Keeps the server from answering until Release, so the check that the request is still running
  // does not depend on timing.
  held[0]["hold"] = true;
  cloud_->Script("/fenwel/apiv2/about", held);
  auto request = Request(transport, "GET", "/fenwel/apiv2/about");
  std::mutex mutex;
  std::condition_variable done;
  std::thread::id completed_on;
  int callbacks = 0;
  request->ExecuteAsync([&](HttpRequest*) {
    std::lock_guard<std::mutex> lock(mutex);
    completed_on = std::this_thread::get_id();
    ++callbacks;
    done.notify_all();
  });
  // The server holds the answer until the test lets it go, so the request is still in flight.
  EXPECT_FALSE(request->state()->done());
  cloud_->Release();
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [&] { return callbacks > 0; });
  // The callback runs on the transport's worker and not on the thread that called ExecuteAsync, so
  // whatever it shares with the test needs the lock.
  EXPECT_EQ(completed_on, transport.worker_id());
  EXPECT_NE(completed_on, std::this_thread::get_id());
  // The wait accepts any count above zero, so a callback that had already run twice by now would
  // be caught here.
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(Body(request.get()), "late");
}

TEST_F(CurlFakeCloudTest, RangedDownloadsAndRedirectsTravelOverTheWire) {
  CurlHttpTransport transport(Options());
  Json::Value seed;
  seed["files"][0]["id"] = "blob";
  // Sixteen bytes, which gives the total in the Content-Range checked below.
  seed["files"][0]["content_base64"] = Base64Encode("0123456789abcdef");
  cloud_->Seed(seed);
  Json::Value moved;
  moved[0]["status"] = 302;
  // A Location without scheme or host: the transport has to resolve it against the URL it asked
  // first.
  moved[0]["headers"]["Location"] = "/fenwel/apiv2/files/blob?alt=media";
  cloud_->Script("/old/location", moved);

  auto request = Request(transport, "GET", "/old/location");
  request->AddHeader("Range", "bytes=4-9");
  ASSERT_TRUE(request->Execute().ok()) << Body(request.get());
  // A 206 means that the Range header was sent again with the redirected request; without it the
  // whole file would come back with a 200.
  EXPECT_EQ(request->response()->http_code(), 206);
  // Both ends of a byte range are included: 4-9 is six bytes, "456789".
  EXPECT_EQ(Body(request.get()), "456789");
  EXPECT_EQ(*request->response()->FindHeaderValue("content-range"), "bytes 4-9/16");
  Json::Value log = cloud_->Log();
  // The redirect and its target are two separate requests in the log. The logged path leaves out
  // the query, `alt=media` here.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["path"].asString(), "/fenwel/apiv2/files/blob");
}

TEST_F(CurlFakeCloudTest, ResumableUploadsAnswer308WithTheRangeSoFar) {
  CurlHttpTransport transport(Options());
  auto start = Request(transport, "POST", "/upload/fenwel/apiv2/files?uploadType=resumable");
  const std::string metadata = R"({"title":"big.bin"})";
  start->set_content_reader(
      sparrin::client::NewInMemoryDataReader(metadata.data(), metadata.size()));
  start->AddHeader("X-Upload-Content-Length", "10");
  ASSERT_TRUE(start->Execute().ok()) << Body(start.get());
  // The Location of the answer names the upload session; the chunks below go to that URL as it
  // stands.
  const std::string session = *start->response()->FindHeaderValue("Location");

  const std::string content = "0123456789";
  // Sends `count` bytes of the content starting at `from`. The last position is included, so
  // send(0, 4) declares "bytes 0-3/10" and send(4, 6) "bytes 4-9/10". `count` must be above 0, or
  // the end would fall before the start.
  auto send = [&](size_t from, size_t count) {
    auto chunk = transport.NewHttpRequest("PUT");
    chunk->set_url(session);
    chunk->set_credential(&credential_);
    chunk->set_content_reader(sparrin::client::NewInMemoryDataReader(content.data() + from, count));
    chunk->AddHeader("Content-Range", "bytes " + std::to_string(from) + "-" +
                                          std::to_string(from + count - 1) + "/10");
    // The status is left to the caller, who checks the HTTP code: the answer to a chunk that does
    // not finish the upload is a 308, not a 200.
    chunk->Execute();
    return chunk;
  };
  auto first = send(0, 4);
  EXPECT_EQ(first->response()->http_code(), 308);
  // Four of ten bytes have arrived, and the range names the last one received, 3. The next chunk
  // therefore starts at 4.
  EXPECT_EQ(*first->response()->FindHeaderValue("Range"), "bytes=0-3");
  auto last = send(4, 6);
  // The second chunk brings the total to the declared 10, so the session ends and the answer is
  // the new file's metadata, with its id.
  ASSERT_EQ(last->response()->http_code(), 200) << Body(last.get());
  const std::string id = ParseJson(Body(last.get()))["id"].asString();
  Json::Value state = cloud_->State();
  // The stored content is both chunks joined in order, and the title comes from the request that
  // opened the session.
  EXPECT_EQ(state["content"][id].asString(), Base64Encode(content));
  EXPECT_EQ(state["files"][id]["title"].asString(), "big.bin");
}

TEST_F(CurlFakeCloudTest, BodiesOfUnknownLengthGoChunked) {
  CurlHttpTransport transport(Options());
  auto request = Request(transport, "POST", "/upload/fenwel/apiv2/files?uploadType=media");
  const std::string content(1000, 'z');
  // The reader cannot tell its length beforehand, so no Content-Length can be sent and the body
  // has to go in chunks.
  request->set_content_reader(std::make_unique<UnknownLengthReader>(content));
  ASSERT_TRUE(request->Execute().ok()) << Body(request.get());
  const std::string id = ParseJson(Body(request.get()))["id"].asString();
  EXPECT_EQ(cloud_->State()["content"][id].asString(), Base64Encode(content));
  Json::Value log = cloud_->Log();
  bool chunked = false;
  for (const Json::Value& header : log[0]["headers"]) {
    // Name and value must match in the same header; `|=` keeps a match found earlier in the list.
    chunked |= header[0].asString() == "Transfer-Encoding" && header[1].asString() == "chunked";
  }
  EXPECT_TRUE(chunked);
}

TEST_F(CurlFakeCloudTest, TransportFailuresReachTheRequestState) {
  // One scripted failure, the time limit its request gets, and the state code it must end in.
  struct Case {
    const char* name;
    Json::Value answers;
    int64_t timeout_ms;
    int32_t state;
  };
  Json::Value cut;
  cut[0]["status"] = 200;
  cut[0]["body"] = "a body that stops half way";
  cut[0]["cut"] = 5;
  Json::Value held;
  // No status or body is given, because the request gives up before this answer is let go.
  held[0]["hold"] = true;
  const Case cases[] = {
      {"cut body", cut, 10000, HttpRequestState::SEND_FAILED},
      {"time limit", held, 300, HttpRequestState::TIMED_OUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_->Reset();
    cloud_->Script("/fenwel/apiv2/about", c.answers);
    CurlHttpTransport transport(Options());
    auto request = Request(transport, "GET", "/fenwel/apiv2/about");
    request->mutable_options()->timeout_ms = c.timeout_ms;
    // Both failures make Execute return an error; the state code is what tells them apart.
    EXPECT_FALSE(request->Execute().ok());
    EXPECT_EQ(request->state()->state_code(), c.state);
  }
  cloud_->Reset();  // lets the held answer go
}

TEST_F(CurlFakeCloudTest, TlsIsVerifiedWhateverTheOptionsSay) {
  // Created before the transports, so that it is there for what they log.
  testsupport::LogRecorder logs;
  // Lacks the fake's certificate path, so its certificate cannot be verified.
  TransportOptions untrusted = config_.default_transport_options();
  TransportOptions disabled = config_.default_transport_options();
  // Passed where a path is expected, this value asks for verification to be turned off. The
  // transport logs that it ignores the request, and the connection fails just as with the plain
  // defaults.
  disabled.set_ca_certificates_path("DisableSslVerification");
  for (const TransportOptions& options : {untrusted, disabled}) {
    CurlHttpTransport transport(options);
    auto request = Request(transport, "GET", "/fenwel/apiv2/about");
    Status status = request->Execute();
    EXPECT_EQ(status.error_code(), sparrin::client::UNAVAILABLE) << status.error_message();
    EXPECT_EQ(request->state()->state_code(), HttpRequestState::SEND_FAILED);
  }
  EXPECT_TRUE(logs.contains("native", "Ignoring the request to disable TLS verification"));
  // The handshake fails before any HTTP is sent, so neither the request nor its bearer token
  // reaches the server.
  EXPECT_EQ(cloud_->Log().size(), 0u);
}

}  // namespace
}  // namespace brannic::testing
