// The project's transports over a slow uplink to the fake cloud: an upload that needs several
// times its attempt's time limit still goes through while its bytes keep moving, and an answer
// that never comes still ends the attempt once the limit passes without progress. Both the
// tests' libcurl transport and the consumer's transport written from the contract alone.
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "sparrin/clients/cpp/data/data_reader.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/chunk_feed_store.h"
#include "testing/filesync/curl_http_transport.h"
#include "testing/filesync/fake_cloud.h"
#include "testing/filesync/throttled_link.h"
#include "tests/consumer/contract_transport.h"

namespace brannic::testing {
namespace {

using sparrin::client::HttpRequest;
using sparrin::client::HttpRequestState;
using sparrin::client::HttpTransport;
using sparrin::client::TransportOptions;

// 200 KB/s, and a body that needs three seconds of it: three times the attempt's limit.
constexpr int64_t kUplinkBytesPerSecond = 200 * 1000;
constexpr int64_t kBodyBytes = 600 * 1000;
constexpr int64_t kLimitMs = 1000;

struct TransportKind {
  const char* name;
  std::function<std::unique_ptr<HttpTransport>(const TransportOptions&)> make;
};

const TransportKind kTransports[] = {
    {"tests' libcurl transport",
     [](const TransportOptions& options) { return std::make_unique<CurlHttpTransport>(options); }},
    {"transport written from the contract",
     [](const TransportOptions& options) {
       return std::make_unique<consumer::CurlTransport>(options);
     }},
};

class SlowLinkTest : public FakeCloudSuite {
 protected:
  void SetUp() override {
    FakeCloudSuite::SetUp();
    credential_.set_access_token(FakeCloud::kToken);
    std::string error;
    link_ = ThrottledLink::Start(cloud_->port(), kUplinkBytesPerSecond, &error);
    ASSERT_NE(link_, nullptr) << error;
  }

  TransportOptions Options() {
    TransportOptions options = config_.default_transport_options();
    options.set_ca_certificates_path(cloud_->ca_path());
    return options;
  }

  std::unique_ptr<HttpRequest> Request(HttpTransport& transport, const std::string& method,
                                       const std::string& path) {
    auto request = transport.NewHttpRequest(method);
    request->set_url(link_->Url(path));
    request->set_credential(&credential_);
    request->mutable_options()->timeout_ms = kLimitMs;
    return request;
  }

  sparrin::client::TransportConfig config_;
  sparrin::client::OAuth2Credential credential_;
  std::unique_ptr<ThrottledLink> link_;
};

TEST_F(SlowLinkTest, AnUploadLongerThanTheLimitGoesThroughWhileItsBytesMove) {
  const std::string content = Pattern(kBodyBytes);
  for (const TransportKind& kind : kTransports) {
    SCOPED_TRACE(kind.name);
    cloud_->Reset();
    std::unique_ptr<HttpTransport> transport = kind.make(Options());
    auto request = Request(*transport, "POST", "/upload/fenwel/apiv2/files?uploadType=media");
    request->set_content_reader(
        sparrin::client::NewInMemoryDataReader(content.data(), content.size()));
    const sparrin::client::Status status = request->Execute();
    std::string body;
    request->response()->GetBodyString(&body);
    EXPECT_TRUE(status.ok()) << status.error_message() << " " << body;
    if (!status.ok()) continue;
    EXPECT_EQ(request->response()->http_code(), 200);
    Json::Value answer;
    std::istringstream stream(body);
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &answer, &errors));
    EXPECT_TRUE(cloud_->State()["content"][answer["id"].asString()].asString() ==
                Base64Encode(content))
        << "the stored bytes differ from those sent";
  }
  EXPECT_GE(link_->uploaded(), 2 * kBodyBytes) << "the bodies did not take the slow link";
}

// An uplink that stops partway for good: the bytes already queued for it count as moving only
// while the peer takes them, so the attempt ends once the limit passes with none taken.
TEST_F(SlowLinkTest, AnUploadThatStallsPartwayEndsTheAttemptOnceTheLimitPasses) {
  const std::string content = Pattern(kBodyBytes);
  link_->StallUploadsAfter(kBodyBytes / 4);
  for (const TransportKind& kind : kTransports) {
    SCOPED_TRACE(kind.name);
    cloud_->Reset();
    std::unique_ptr<HttpTransport> transport = kind.make(Options());
    auto request = Request(*transport, "POST", "/upload/fenwel/apiv2/files?uploadType=media");
    request->set_content_reader(
        sparrin::client::NewInMemoryDataReader(content.data(), content.size()));
    const sparrin::client::Status status = request->Execute();
    EXPECT_EQ(status.error_code(), sparrin::client::DEADLINE_EXCEEDED) << status.error_message();
    EXPECT_EQ(request->state()->state_code(), HttpRequestState::TIMED_OUT);
  }
  EXPECT_LT(link_->uploaded(), kBodyBytes) << "the link did not stall";
}

TEST_F(SlowLinkTest, AnAnswerThatNeverComesEndsTheAttemptOnceTheLimitPasses) {
  Json::Value held;
  held[0]["hold"] = true;
  for (const TransportKind& kind : kTransports) {
    SCOPED_TRACE(kind.name);
    cloud_->Reset();
    cloud_->Script("/fenwel/apiv2/about", held);
    std::unique_ptr<HttpTransport> transport = kind.make(Options());
    auto request = Request(*transport, "GET", "/fenwel/apiv2/about");
    const sparrin::client::Status status = request->Execute();
    EXPECT_EQ(status.error_code(), sparrin::client::DEADLINE_EXCEEDED) << status.error_message();
    EXPECT_EQ(request->state()->state_code(), HttpRequestState::TIMED_OUT);
  }
  cloud_->Reset();  // lets the held answers go
}

}  // namespace
}  // namespace brannic::testing
