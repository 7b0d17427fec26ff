/*
 * Tests a credential from the JSON it takes in to the header it puts on a request. The fixture
 * gives the credential a fake clock, so that relative expiry times have exact results. The first
 * tests update it from JSON and compare its fields, the next ones write it out and load the text
 * into a second credential, and the last ones bind a flow and send requests through a scripted
 * transport. Update merges into what the credential holds, while Load and Clear start afresh, so
 * tables of cases call Clear between rows.
 */
#include <climits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "sparrin/clients/cpp/transport/http_transport.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/scripted_http_transport.h"
#include "testing/recorders/LogRecorder.h"

namespace sparrin::client {
namespace {

using brannic::testing::FakeClock;
using brannic::testing::ScriptedHttpTransport;

// Wall time of the fake clock in seconds; an expected expiry made from "expires_in" is counted
// from it.
constexpr int64_t kNow = 1700000000;

// Takes the reader over and drains it: the limit of INT64_MAX leaves the end of the data as the
// stop.
std::string Read(std::unique_ptr<DataReader> reader) {
  std::string text;
  reader->ReadToString(INT64_MAX, &text);
  return text;
}

class OAuth2CredentialTest : public ::testing::Test {
 protected:
  // The clock takes microseconds: 1700000000 seconds become 1700000000000000, which needs the
  // 64-bit type of kNow.
  OAuth2CredentialTest() { clock_.SetWallMicros(kNow * 1000000); }

  Status UpdateWith(const std::string& json) {
    // The reader owns a copy of the text and lives until Update has returned.
    auto reader = NewInMemoryDataReaderOwningString(json);
    return credential_.Update(reader.get());
  }

  // Declared before the credential, which is given its address: members are built in this order
  // and destroyed in reverse, so the clock outlives its user.
  FakeClock clock_;
  OAuth2Credential credential_{&clock_};
};

TEST_F(OAuth2CredentialTest, UpdateReadsTokensExpiryAndEmail) {
  struct Case {
    std::string json;
    std::string access;
    int64_t expiry;
    std::string email;
    bool verified;
  };
  // With "expires_in" of 3600 the expiry is 1700000000 + 3600 = 1700003600. Where "expires_at" is
  // present too, the absolute time wins and the 5 seconds are ignored. "expires_at" is given as a
  // string and "expires_in" as a number; the string "3600" for the latter is skipped and leaves
  // kNoExpiry.
  const Case cases[] = {
      {R"({"access_token":"a1","expires_in":3600})", "a1", kNow + 3600, "", false},
      {R"({"access_token":"a2","expires_at":"1900000000","expires_in":5})", "a2", 1900000000, "",
       false},
      {R"({"exp":42})", "", 42, "", false},
      {R"({"email":"u@x.test","email_verified":true})", "", OAuth2Credential::kNoExpiry, "u@x.test",
       true},
      {R"({"email":"u@x.test","email_verified":"yes"})", "", OAuth2Credential::kNoExpiry,
       "u@x.test", false},
      // A wrong-typed member is skipped.
      {R"({"access_token":["a"],"expires_in":"3600"})", "", OAuth2Credential::kNoExpiry, "", false},
      {R"({"unknown":1})", "", OAuth2Credential::kNoExpiry, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Without this a row would see the values of the row before it, since Update keeps what the
    // JSON does not name.
    credential_.Clear();
    ASSERT_TRUE(UpdateWith(c.json).ok());
    EXPECT_EQ(credential_.access_token(), c.access);
    EXPECT_EQ(credential_.expiration_timestamp_secs(), c.expiry);
    EXPECT_EQ(credential_.email(), c.email);
    EXPECT_EQ(credential_.email_verified(), c.verified);
  }
}

TEST_F(OAuth2CredentialTest, AbsentMembersKeepTheirValuesAndBadExpiryIsIgnored) {
  testsupport::LogRecorder logs;
  ASSERT_TRUE(UpdateWith(R"({"access_token":"a","refresh_token":"r","expires_at":"7"})").ok());
  // An unreadable time does not fail the update: it is logged, and the expiry of 7 from the line
  // above stays.
  ASSERT_TRUE(UpdateWith(R"({"expires_at":"soon"})").ok());
  EXPECT_TRUE(logs.contains("native", "Invalid timestamp=[soon]"));
  EXPECT_EQ(credential_.access_token(), "a");
  EXPECT_EQ(credential_.refresh_token(), "r");
  EXPECT_EQ(credential_.expiration_timestamp_secs(), 7);

  // A text that does not parse changes nothing, so the old access token is still there afterwards.
  Status bad = UpdateWith("{\"access_token\":");
  EXPECT_EQ(bad.error_code(), INVALID_ARGUMENT);
  EXPECT_EQ(bad.error_message(), "Invalid JSON");
  EXPECT_EQ(credential_.access_token(), "a");

  // The reader's DATA_LOSS is not passed on; the caller gets UNKNOWN with a general message.
  auto failing = NewInvalidDataReader(Status(DATA_LOSS, "disk"));
  Status unreadable = credential_.Update(failing.get());
  EXPECT_EQ(unreadable.error_code(), UNKNOWN);
  EXPECT_EQ(unreadable.error_message(), "Invalid credential");

  // Load starts from nothing.
  auto reader = NewInMemoryDataReaderOwningString(R"({"refresh_token":"r2"})");
  ASSERT_TRUE(credential_.Load(reader.get()).ok());
  EXPECT_EQ(credential_.access_token(), "");
  EXPECT_EQ(credential_.refresh_token(), "r2");
  EXPECT_EQ(credential_.expiration_timestamp_secs(), OAuth2Credential::kNoExpiry);
}

TEST_F(OAuth2CredentialTest, IdTokenClaimsApplyThroughTheSameUpdate) {
  // The middle part of the token carries the claims as base-64 JSON. "email_verified" is the
  // string "true" here, which counts as verified just as the boolean does.
  const std::string claims =
      brannic::testing::Base64Encode(R"({"email":"jwt@x.test","email_verified":"true","exp":99})");
  struct Case {
    std::string id_token;
    std::string error;  // empty: OK
  };
  // A token must have exactly three parts: one, two or four give the same "not a JWT" error.
  // Claims that decode but are not JSON fail with the message of the ordinary parse.
  const Case cases[] = {
      {"header." + claims + ".signature", ""},
      {"a.b.c.d", "Invalid id_token attribute - not a JWT"},
      {"a.b", "Invalid id_token attribute - not a JWT"},
      {"nodots", "Invalid id_token attribute - not a JWT"},
      {"h.ab-_cd.s", "id_token claims not base-64 encoded"},
      {"h." + brannic::testing::Base64Encode("not json") + ".s", "Invalid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id_token);
    credential_.Clear();
    Status status = UpdateWith(R"({"access_token":"kept","id_token":")" + c.id_token + R"("})");
    EXPECT_EQ(status.error_message(), c.error);
    EXPECT_EQ(credential_.access_token(), "kept");  // applied before the id_token
    if (c.error.empty()) {
      EXPECT_EQ(credential_.email(), "jwt@x.test");
      EXPECT_TRUE(credential_.email_verified());
      EXPECT_EQ(credential_.expiration_timestamp_secs(), 99);
    }
  }
}

// Pins the written text byte for byte, so the order of members matters: access token, refresh
// token, expiry, email, email flag. Absent members are left out, and an empty credential writes
// "{}".
TEST_F(OAuth2CredentialTest, MakeDataReaderWritesPresentMembersInOrder) {
  EXPECT_EQ(Read(credential_.MakeDataReader()), "{}");
  ASSERT_TRUE(UpdateWith(R"({"access_token":"a1","expires_in":3600})").ok());
  // The relative "expires_in" is written as an absolute time, so loading the text later does not
  // move the expiry.
  EXPECT_EQ(Read(credential_.MakeDataReader()),
            R"({"access_token":"a1","expires_at":")" + std::to_string(kNow + 3600) + R"("})");
  // The earlier access token and expiry survive this update. The flag was not given, yet it is
  // written as "false" because an email is present.
  ASSERT_TRUE(UpdateWith(R"({"refresh_token":"r","email":"e@x"})").ok());
  EXPECT_EQ(Read(credential_.MakeDataReader()),
            R"({"access_token":"a1","refresh_token":"r","expires_at":")" +
                std::to_string(kNow + 3600) + R"(","email":"e@x","email_verified":"false"})");
}

TEST_F(OAuth2CredentialTest, WrittenValuesAreEscapedAndReadBackUnchanged) {
  // Written without escapes, this token would close its own string and add a "refresh_token"
  // member to the object.
  const std::string hostile = "a\",\"refresh_token\":\"stolen\\";
  credential_.set_access_token(hostile);
  const std::string text = Read(credential_.MakeDataReader());
  Json::Value parsed;
  std::istringstream stream(text);
  std::string errors;
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &parsed, &errors)) << text;
  // Parsed by the library directly, so that the check does not depend on the credential's own
  // reading.
  EXPECT_EQ(parsed.getMemberNames(), std::vector<std::string>{"access_token"});
  OAuth2Credential copy(&clock_);
  auto reader = credential_.MakeDataReader();
  ASSERT_TRUE(copy.Load(reader.get()).ok());
  EXPECT_EQ(copy.access_token(), hostile);
  EXPECT_EQ(copy.refresh_token(), "");
}

TEST_F(OAuth2CredentialTest, EveryByteOfAWrittenValueReadsBack) {
  // The explicit length of 3 keeps the bytes after the NUL, where a plain literal would end at
  // "a".
  const std::string values[] = {
      std::string("a\0b", 3),  // a NUL, as "\u0000" in the token endpoint's answer
      "\xff\xfe",              // not UTF-8
      "\xed\xb0\x80",          // an unpaired surrogate, as "\udc00" reads
      "caf\xc3\xa9 \xe2\x80\xa6",
      "\x01\t\n\x7f",
  };
  for (const std::string& value : values) {
    credential_.set_access_token(value);
    // The added "r" makes the two tokens differ, so a mix-up between them would show.
    credential_.set_refresh_token(value + "r");
    OAuth2Credential copy(&clock_);
    auto reader = credential_.MakeDataReader();
    ASSERT_TRUE(copy.Load(reader.get()).ok());
    EXPECT_EQ(copy.access_token(), value);
    EXPECT_EQ(copy.refresh_token(), value + "r");
  }
  // The token endpoint's own escapes arrive as the same bytes.
  ASSERT_TRUE(UpdateWith(R"({"access_token":"a\u0000b","refresh_token":"\udc00"})").ok());
  EXPECT_EQ(credential_.access_token(), std::string("a\0b", 3));
  OAuth2Credential copy(&clock_);
  auto reader = credential_.MakeDataReader();
  ASSERT_TRUE(copy.Load(reader.get()).ok());
  EXPECT_EQ(copy.access_token(), credential_.access_token());
  EXPECT_EQ(copy.refresh_token(), credential_.refresh_token());
}

TEST_F(OAuth2CredentialTest, WithoutAFlowRefreshFailsAtOnce) {
  Status status = credential_.Refresh();
  EXPECT_EQ(status.error_code(), FAILED_PRECONDITION);
  EXPECT_EQ(status.error_message(), "No flow bound.");
  // Starts as OK with a text of its own, so a callback that does not run fails the check below.
  // Reading it right after the call also requires that the callback ran before RefreshAsync
  // returned.
  Status async(OK, "not called");
  credential_.RefreshAsync([&](Status s) { async = s; });
  EXPECT_EQ(async.error_message(), "No flow bound.");
}

// Hands out the next numbered token on each refresh.
class CountingFlow : public OAuth2AuthorizationFlow {
 public:
  Status PerformRefreshToken(const OAuth2RequestOptions& options,
                             OAuth2Credential* credential) override {
    EXPECT_TRUE(options.email.empty());
    // Counts before it names, so the first refresh gives "fresh1" and the second "fresh2".
    credential->set_access_token("fresh" + std::to_string(++refreshes));
    return Status();
  }
  void PerformRefreshTokenAsync(const OAuth2RequestOptions& options, OAuth2Credential* credential,
                                std::function<void(Status)> callback) override {
    // Runs the callback before returning, so an asynchronous request can finish within its own
    // call.
    callback(PerformRefreshToken(options, credential));
  }
  int refreshes = 0;
};

TEST_F(OAuth2CredentialTest, A401IsRetriedOnceThroughTheBoundFlow) {
  TransportConfig config;
  ScriptedHttpTransport transport(config.default_transport_options());
  CountingFlow flow;
  credential_.set_flow(&flow);
  credential_.set_access_token("old");
  // The first request uses up 401 and 200, the second 401 and 401. A second retry would show as a
  // fifth token in the list below.
  for (int answer : {401, 200, 401, 401}) transport.Answer(answer);
  auto first = transport.NewHttpRequest("GET");
  first->set_url("https://h/");
  first->set_credential(&credential_);
  EXPECT_TRUE(first->Execute().ok());
  auto second = transport.NewHttpRequest("GET");
  second->set_url("https://h/");
  second->set_credential(&credential_);
  Status denied;
  // Here the refresh works but the retry is refused again, so the caller gets the second 401 as
  // PERMISSION_DENIED.
  second->ExecuteAsync([&](HttpRequest* done) { denied = done->response()->status(); });
  EXPECT_EQ(denied.error_code(), PERMISSION_DENIED);
  std::vector<std::string> tokens;
  for (const auto& sent : transport.requests()) {
    for (const auto& [name, value] : sent.headers) {
      if (name == "Authorization") tokens.push_back(value);
    }
  }
  // "old" is refused and replaced by "fresh1", which succeeds. The second request starts with that
  // stored token, is refused, and makes its one retry with "fresh2".
  EXPECT_EQ(tokens, (std::vector<std::string>{"Bearer old", "Bearer fresh1", "Bearer fresh1",
                                              "Bearer fresh2"}));

  // Without a flow the 401 reaches the caller as it came.
  credential_.set_flow(nullptr);
  // One answer is enough, because without a flow there is no second attempt.
  transport.Answer(401);
  auto third = transport.NewHttpRequest("GET");
  third->set_url("https://h/");
  third->set_credential(&credential_);
  // The callback may be null; the result is then read from the request itself.
  third->ExecuteAsync(nullptr);
  EXPECT_EQ(third->response()->http_code(), 401);
  EXPECT_EQ(third->response()->status().error_code(), PERMISSION_DENIED);
}

TEST_F(OAuth2CredentialTest, AnEmptyTokenAuthorizesNothing) {
  TransportConfig config;
  ScriptedHttpTransport transport(config.default_transport_options());
  auto request = transport.NewHttpRequest("GET");
  // An empty token is no error: the request stays without the header instead of carrying a bare
  // "Bearer".
  EXPECT_TRUE(credential_.AuthorizeRequest(request.get()).ok());
  EXPECT_EQ(request->FindHeaderValue("Authorization"), nullptr);
  credential_.set_access_token("t");
  EXPECT_TRUE(credential_.AuthorizeRequest(request.get()).ok());
  // Looked up in lower case on purpose, as HTTP header names do not depend on case.
  EXPECT_EQ(*request->FindHeaderValue("authorization"), "Bearer t");
}

}  // namespace
}  // namespace sparrin::client
