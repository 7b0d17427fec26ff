// The project's transports over a slow uplink to the fake cloud: an upload that needs several
// times its attempt's time limit still goes through while its bytes keep moving, an answer that
// never comes still ends the attempt once the limit passes without progress, and one that
// trickles slower than the floor rate ends about the limit. Both the
// tests' libcurl transport and the consumer's transport written from the contract alone.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "sparrin/clients/cpp/data/data_reader.h"
#include "sparrin/clients/cpp/transport/transfer_pace.h"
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

// An answer that trickles: a byte a second ends the attempt about the limit after it began, as
// timed out, with only the answer's own bytes taken; a slow answer at a few times the floor rate,
// three times the limit long, comes whole.
TEST_F(SlowLinkTest, AnAnswerSlowerThanTheFloorEndsAndOneAboveItComesWhole) {
  const std::string body = Pattern(6000);
  struct Case {
    const char* name;
    Json::Value trickle;  // bytes a second
    size_t length;
    bool completes;
  };
  // Under an emulator the tests' transport stretches its limit by FILESYNC_TEST_TIME_SCALE.
  const char* scale_text = std::getenv("FILESYNC_TEST_TIME_SCALE");
  const int64_t scale = std::max<int64_t>(1, scale_text != nullptr ? std::atoll(scale_text) : 1);
  const Case cases[] = {
      {"a byte a second", 1, static_cast<size_t>(20 * scale), false},
      {"four times the floor", 4 * sparrin::client::kFloorBytesPerSecond, body.size(), true},
  };
  for (const Case& c : cases) {
    for (const TransportKind& kind : kTransports) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind.name);
      cloud_->Reset();
      Json::Value answer;
      answer[0]["status"] = 200;
      answer[0]["body_base64"] = Base64Encode(body.substr(0, c.length));
      answer[0]["trickle"] = c.trickle;
      cloud_->Script("/fenwel/apiv2/about", answer);
      std::unique_ptr<HttpTransport> transport = kind.make(Options());
      auto request = Request(*transport, "GET", "/fenwel/apiv2/about");
      const auto start = std::chrono::steady_clock::now();
      const sparrin::client::Status status = request->Execute();
      const int64_t took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
      std::string got;
      request->response()->GetBodyString(&got);
      if (c.completes) {
        EXPECT_TRUE(status.ok()) << status.error_message();
        EXPECT_EQ(got, body) << "the answer did not come whole";
        EXPECT_GE(took_ms, 2 * kLimitMs) << "the answer was not slow";
        continue;
      }
      EXPECT_EQ(status.error_code(), sparrin::client::DEADLINE_EXCEEDED) << status.error_message();
      EXPECT_EQ(request->state()->state_code(), HttpRequestState::TIMED_OUT);
      EXPECT_EQ(got, body.substr(0, got.size())) << "a byte taken is not the answer's";
      // The attempt's limit, and a second for the transport to look again.
      EXPECT_LT(took_ms, kLimitMs * scale + 2000);
    }
  }
}

}  // namespace
}  // namespace brannic::testing
