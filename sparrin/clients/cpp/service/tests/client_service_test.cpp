/*
 * Tests the service URL, the service request and the media uploader together, from URL template to
 * sent or refused request. Most tests use a fixture whose scripted transport is given an answer
 * before a request runs and records what was sent, so URLs can be compared without a network.
 * FileRequest plays the part of a generated request by supplying the path variable and the
 * optional query. The last test instead sends a multipart upload through curl to a fake cloud and
 * compares the stored bytes with the original media.
 */
#include "sparrin/clients/cpp/service/client_service.h"

#include <climits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "sparrin/clients/cpp/util/base64.h"
#include "testing/filesync/curl_http_transport.h"
#include "testing/filesync/fake_cloud.h"
#include "testing/filesync/scripted_http_transport.h"
#include "testing/recorders/LogRecorder.h"

namespace sparrin::client {
namespace {

using brannic::testing::ScriptedHttpTransport;

// A generated-style request: "files/{fileId}" and one optional parameter.
class FileRequest : public ClientServiceRequest {
 public:
  FileRequest(const ClientService* service, AuthorizationCredential* credential,
              const std::string& method, std::string file_id, std::string path = "files/{fileId}")
      : ClientServiceRequest(service, credential, method, path), file_id_(std::move(file_id)) {}

  Status AppendVariable(const std::string& name, const UriTemplateConfig& config,
                        std::string* target) override {
    // An unknown name must be an error, so that a template with a wrong variable stops the request
    // before it is sent.
    if (name != "fileId") return Status(INVALID_ARGUMENT, "Unknown url variable='" + name + "'");
    UriTemplate::AppendValue(file_id_, config, target);
    return Status();
  }
  Status AppendOptionalQueryParameters(std::string* target) override {
    // Starts the query with "?", so the templates used with fields must not hold a query of their
    // own.
    if (!fields.empty()) *target += "?fields=" + fields;
    // Called last, because the base has to see an alt parameter that fields may already have
    // brought in before it adds its own.
    return ClientServiceRequest::AppendOptionalQueryParameters(target);
  }

  std::string fields;

 private:
  std::string file_id_;
};

// The two specs differ only in whether multipart is allowed. They are globals because an uploader
// keeps just a pointer to its spec.
const MediaUploadSpec kMultipart{"simple", "upload/fenwel/apiv2/files/{fileId}", true};
const MediaUploadSpec kSimpleOnly{"simple", "upload/fenwel/apiv2/files/{fileId}", false};

class ClientServiceTest : public ::testing::Test {
 protected:
  ClientServiceTest() {
    auto transport = std::make_unique<ScriptedHttpTransport>(config_.default_transport_options());
    // Borrowed before ownership moves to the service; valid only as long as service_ keeps the
    // transport.
    transport_ = transport.get();
    service_ =
        std::make_unique<ClientService>("https://api.test/", "fenwel/apiv2/", std::move(transport));
  }

  // Declared before service_, so it is destroyed after the service and the transport built from
  // its options.
  TransportConfig config_;
  ScriptedHttpTransport* transport_;
  std::unique_ptr<ClientService> service_;
};

// Exactly one slash joins root and path, whether both rows' sides bring it or neither does. The
// third row has a root with a path of its own, which shows that the split follows the root's
// length and not the host.
TEST_F(ClientServiceTest, ServiceUrlJoinsRootAndPath) {
  const struct {
    const char* root;
    const char* path;
    const char* url;
    const char* service_root;
  } cases[] = {
      {"https://api.test/", "fenwel/apiv2/", "https://api.test/fenwel/apiv2/", "https://api.test/"},
      {"https://api.test", "/fenwel/apiv2/", "https://api.test/fenwel/apiv2/", "https://api.test/"},
      {"https://alt.test/x/", "y/", "https://alt.test/x/y/", "https://alt.test/x/"}};
  for (const auto& c : cases) {
    service_->ChangeServiceUrl(c.root, c.path);
    EXPECT_EQ(service_->service_url(), c.url);
    EXPECT_EQ(service_->service_root(), c.service_root);
  }
}

TEST_F(ClientServiceTest, TemplatesExpandWithEscapedVariables) {
  OAuth2Credential credential;
  credential.set_access_token("tok");
  FileRequest request(service_.get(), &credential, "GET", "a b/c?");
  // Space, slash and question mark must all be escaped, to %20, %2F and %3F; a bare slash or
  // question mark would change the URL's structure.
  request.fields = "id";
  transport_->Answer(200, "{}");
  ASSERT_TRUE(request.Execute().ok());
  auto sent = transport_->requests().at(0);
  EXPECT_EQ(sent.url, "https://api.test/fenwel/apiv2/files/a%20b%2Fc%3F?fields=id");
  // "Bearer " is seven characters long; the comparison stops before the token.
  EXPECT_EQ(request.mutable_http_request()->FindHeaderValue("Authorization")->substr(0, 7),
            "Bearer ");

  FileRequest bad(service_.get(), nullptr, "GET", "x", "files/{other}");
  Status status = bad.Execute();
  EXPECT_EQ(status.error_message(), "Unknown url variable='other'");
  EXPECT_EQ(bad.mutable_http_request()->state()->state_code(), HttpRequestState::SEND_FAILED);
  // Still the one request from the first half of the test.
  EXPECT_EQ(transport_->requests().size(), 1u);  // not sent
}

TEST_F(ClientServiceTest, MediaDownloadsAskForAltMedia) {
  // Must exist before the loop, since the message it looks for is logged while a URL is prepared.
  testsupport::LogRecorder logs;
  // An alt parameter that is already there stays as it is, even alt=json, and is not added twice.
  // "salt=x" contains the text "alt=" but is another parameter, so alt=media is still appended.
  const struct {
    const char* fields;
    const char* url;
  } cases[] = {
      {"", "https://api.test/fenwel/apiv2/files/f?alt=media"},
      {"id", "https://api.test/fenwel/apiv2/files/f?fields=id&alt=media"},
      {"id&alt=media", "https://api.test/fenwel/apiv2/files/f?fields=id&alt=media"},
      {"id&alt=json", "https://api.test/fenwel/apiv2/files/f?fields=id&alt=json"},
      {"id&salt=x", "https://api.test/fenwel/apiv2/files/f?fields=id&salt=x&alt=media"},
  };
  for (const auto& c : cases) {
    FileRequest request(service_.get(), nullptr, "GET", "f");
    request.fields = c.fields;
    request.set_use_media_download(true);
    // Preparing is enough to get the final URL; nothing is sent, so no answer is scripted.
    ASSERT_TRUE(request.PrepareHttpRequest().ok());
    EXPECT_EQ(request.mutable_http_request()->url(), c.url);
  }
  EXPECT_TRUE(logs.contains("native", "alt parameter was already specified in url="));
}

TEST_F(ClientServiceTest, UploadsChooseTheirKindByContentAndMetadata) {
  struct Case {
    const MediaUploadSpec* spec;
    const char* metadata;
    const char* media_type;
    const char* media;  // null: no media reader
    std::string error;
    std::string url;
    std::string content_type_prefix;
  };
  // In order: both contents give multipart, media alone gives a media upload, metadata alone goes
  // to the ordinary path, both contents under a simple-only spec fail, and so does no content.
  const Case cases[] = {
      {&kMultipart, R"({"title":"t"})", "text/plain", "hello", "",
       "https://api.test/upload/fenwel/apiv2/files/f?uploadType=multipart",
       "multipart/related; boundary=_-morrinapis_client_part_"},
      {&kMultipart, "", "text/plain", "hello", "",
       "https://api.test/upload/fenwel/apiv2/files/f?uploadType=media", "text/plain"},
      {&kMultipart, R"({"title":"t"})", "", nullptr, "", "https://api.test/fenwel/apiv2/files/f",
       "application/json"},
      {&kSimpleOnly, R"({"title":"t"})", "text/plain", "hello",
       "Media spec does not support multipart uploads", "", ""},
      {&kMultipart, "", "", nullptr, "Neither content nor metadata provided", "", ""},
  };
  for (const Case& c : cases) {
    // Each row has either a URL or an error, so the joined text names the failing row.
    SCOPED_TRACE(c.url + c.error);
    ClientService service(
        "https://api.test/", "fenwel/apiv2/",
        std::make_unique<ScriptedHttpTransport>(config_.default_transport_options()));
    FileRequest request(&service, nullptr, "PUT", "f");
    auto uploader =
        std::make_unique<MediaUploader>(c.spec, "https://api.test/", "fenwel/apiv2/files/{fileId}");
    // Left unset rather than set to an empty text, because the uploader treats metadata with a
    // content type as present.
    if (c.metadata[0] != '\0') uploader->set_metadata(c.metadata, "application/json");
    if (c.media != nullptr) {
      uploader->set_media_content_reader(c.media_type, NewInMemoryDataReaderOwningString(c.media));
    }
    MediaUploader* seen = uploader.get();
    HttpRequest* http = request.mutable_http_request();
    // The request expands {fileId} to "f" here, so the uploader itself needs no knowledge of path
    // variables.
    Status status = seen->BuildRequest(
        http, [&](const std::string& t, std::string* url) { return request.PrepareUrl(t, url); });
    if (!c.error.empty()) {
      EXPECT_EQ(status.error_message(), c.error);
      continue;
    }
    ASSERT_TRUE(status.ok()) << status.error_message();
    EXPECT_EQ(http->url(), c.url);
    // rfind with position 0 tests for a prefix; the full multipart value ends in a random boundary
    // suffix.
    EXPECT_EQ(http->FindHeaderValue("Content-Type")->rfind(c.content_type_prefix, 0), 0u)
        << *http->FindHeaderValue("Content-Type");
    // The null builder does not matter: the refusal comes before a builder is used.
    EXPECT_EQ(seen->BuildRequest(http, nullptr).error_message(), "BuildRequest already called");
  }
}

// The boundary is made in the constructor, so no content and no build are needed. The underscore
// that ends the expected prefix is the first character of the random suffix.
TEST_F(ClientServiceTest, EveryUploaderHasItsOwnBoundary) {
  MediaUploader first(&kMultipart, "", "");
  MediaUploader second(&kMultipart, "", "");
  EXPECT_NE(first.boundary(), second.boundary());
  EXPECT_EQ(first.boundary().rfind("_-morrinapis_client_part_", 0), 0u);
}

TEST_F(ClientServiceTest, ParseResponseReadsOnlySuccessfulBodies) {
  Json::Value value;
  // Wraps value instead of holding its own copy, so the checks below can read the parsed result
  // from value.
  JsonCppData data(&value);
  for (auto [code, body] : {std::pair<int, const char*>{404, "{\"a\":1}"}, {200, "{\"a\":2}"}}) {
    FileRequest request(service_.get(), nullptr, "GET", "x");
    transport_->Answer(code, body);
    // The returned status is dropped on purpose: ParseResponse has to find the failure in the
    // response itself.
    request.Execute();
    Status status =
        ClientServiceRequest::ParseResponse(request.mutable_http_request()->response(), &data);
    // The 404 carries valid JSON, yet value must stay null: the body of a failed response is not
    // parsed.
    if (code == 404) {
      EXPECT_EQ(status.error_code(), NOT_FOUND);
      EXPECT_TRUE(value.isNull());
    } else {
      ASSERT_TRUE(status.ok());
      EXPECT_EQ(value["a"].asInt(), 2);
    }
  }
  HttpResponse empty;
  // Brings a response to its done state by hand, successful but without a body.
  empty.state()->set_http_code(200);
  empty.state()->AutoTransitionAndNotifyIfDone();
  EXPECT_EQ(ClientServiceRequest::ParseResponse(&empty, &data).error_message(),
            "Response has no body to parse.");
}

TEST_F(ClientServiceTest, AShutDownServiceMakesRequestsThatAnswerCancelled) {
  // Has to come before the request is made, because the constructor is where a request goes
  // without its HTTP request.
  service_->Shutdown();
  FileRequest request(service_.get(), nullptr, "GET", "x");
  EXPECT_EQ(request.mutable_http_request(), nullptr);
  EXPECT_EQ(request.Execute().error_message(), "shutdown");
  bool called = false;
  request.ExecuteAsync([&](HttpRequest* done) {
    called = true;
    // A callback must be ready for null here, as there is no HTTP request to hand over.
    EXPECT_EQ(done, nullptr);
  });
  EXPECT_TRUE(called);
  auto owned = std::make_unique<FileRequest>(service_.get(), nullptr, "GET", "x");
  EXPECT_EQ(ClientServiceRequest::ConvertIntoHttpRequest(std::move(owned)), nullptr);
}

TEST_F(ClientServiceTest, DeleteWhenDoneRequestsGoAwayAfterTheirCallback) {
  // Must come from new, as the request deletes itself; after ExecuteAsync the pointer must not be
  // used.
  auto* request = new FileRequest(service_.get(), nullptr, "GET", "x");
  request->DeleteWhenDone();
  transport_->Answer(200, "{}");
  int code = 0;
  // The response is read inside the callback, the last moment at which it surely exists; only the
  // copied code outlives it.
  request->ExecuteAsync([&](HttpRequest* done) { code = done->response()->http_code(); });
  EXPECT_EQ(code, 200);  // both objects are gone now; the sanitized run checks for leaks
}

// The multipart body that the fake cloud reads with Python's email package, even when the media
// holds the fixed part of the boundary.
TEST(MediaUploadOverTheWireTest, TheFakeCloudReadsMultipartUploads) {
  std::string error;
  auto cloud = brannic::testing::FakeCloud::Start(&error);
  ASSERT_NE(cloud, nullptr) << error;
  cloud->Reset();
  TransportConfig config;
  TransportOptions options = config.default_transport_options();
  options.set_ca_certificates_path(cloud->ca_path());
  ClientService service(cloud->Url("/"), "fenwel/apiv2/",
                        std::make_unique<brannic::testing::CurlHttpTransport>(options));
  OAuth2Credential credential;
  credential.set_access_token(brannic::testing::FakeCloud::kToken);
  const MediaUploadSpec spec{"simple", "upload/fenwel/apiv2/files", true};
  // The second line equals a delimiter built from the fixed prefix alone. The real one continues
  // with "_" and sixteen hex digits, so the line stays part of the media.
  const std::string media = "line one\n--_-morrinapis_client_part\nContent-Type: text/evil\n\nx";
  FileRequest request(&service, &credential, "POST", "", "files");
  auto uploader = std::make_unique<MediaUploader>(&spec, cloud->Url("/"), "fenwel/apiv2/files");
  uploader->set_metadata(R"({"title":"notes.txt","mimeType":"text/plain"})", "application/json");
  uploader->set_media_content_reader("text/plain", NewInMemoryDataReaderOwningString(media));
  request.set_uploader(std::move(uploader));
  Status status = request.Execute();
  std::string body;
  // Read before the status is checked, so that a failure message can show the server's answer.
  request.mutable_http_request()->response()->GetBodyString(&body);
  ASSERT_TRUE(status.ok()) << status.error_message() << body;
  Json::Value state = cloud->State();
  // Fatal on purpose: the next line takes the first member name and needs one to exist.
  ASSERT_EQ(state["files"].size(), 1u);
  const std::string id = state["files"].getMemberNames()[0];
  EXPECT_EQ(state["files"][id]["title"].asString(), "notes.txt");
  std::string stored;
  ASSERT_TRUE(Base64Decode(state["content"][id].asString(), &stored));
  // Byte equality shows that the false delimiter did not cut the media short and that no line end
  // was added.
  EXPECT_EQ(stored, media);
  Json::Value log = cloud->Log();
  EXPECT_EQ(log[0]["query"]["uploadType"][0].asString(), "multipart");
}

}  // namespace
}  // namespace sparrin::client
