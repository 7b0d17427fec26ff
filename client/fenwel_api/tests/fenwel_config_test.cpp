/*
 * Checks how backend choice, built-in defaults and the caller's initialize options combine into
 * the options the API client runs with. The functions under test build on each other in a fixed
 * order: defaults are filled in, the default OAuth client is set, the caller's options are applied
 * over them, and the result is copied into the transport configuration. The tests run these steps
 * in that order on fresh objects per case, then read the merged values back.
 */
#include "client/fenwel_api/fenwel_config.h"

#include <string>

#include <gtest/gtest.h>

#include "client/common/cloud_hosts.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic::fenwel_api {
namespace {

std::string Text(const std::optional<std::string_view>& value) {
  return value ? std::string(*value) : "<none>";
}

TEST(FenwelConfigTest, EveryBackendTypeHasItsHostAndPath) {
  const struct {
    BackendType type;
    std::string host;
    std::string path;
  } cases[] = {
      {DEFAULT, "<none>", "fenwel/apiv2/"},
      {CORP, "<none>", "fenwel/apiv2.corp/"},
      {SCARY, "<none>", "fenwel/apiv2.scary/"},
      {CUSTOM, "https://test-api.example.com/", "fenwel/apiv2/"},
      {STAGING_CONTENT, kStagingContentApiBaseUrl, "<none>"},
      {STAGING, kStagingApiBaseUrl, "fenwel/apiv2.scary/"},
  };
  for (const auto& c : cases) {
    FenwelOptions options;
    InitDefaultFenwelOptions(&options);
    options.set_backend_type(c.type);
    auto [host, path] = GetAltHostnameAndPath(options);
    EXPECT_EQ(Text(host), c.host) << c.type;
    EXPECT_EQ(Text(path), c.path) << c.type;
  }
  FenwelOptions custom;
  custom.set_backend_type(CUSTOM);
  // A host given by the caller is returned unchanged, in place of the one the CUSTOM row above
  // expects.
  custom.set_custom_api_host("https://mine.test/");
  EXPECT_EQ(Text(GetAltHostnameAndPath(custom).first), "https://mine.test/");
}

TEST(FenwelConfigTest, DefaultsScopesAndClientsMergeInTheirOrder) {
  struct Case {
    const char* name;
    std::function<void(options::InitializeOptions*)> given;
    std::string client_id;
    // The expected number of scopes. The defaults count four; two scopes of the caller's own
    // replace them, giving two and not six.
    int scopes;
  };
  const Case cases[] = {
      {"nothing given", [](options::InitializeOptions*) {}, kDefaultOAuthClientId, 4},
      {"own scopes replace the defaults",
       [](options::InitializeOptions* o) {
         o->mutable_fenwel_options()->add_scopes("s1");
         o->mutable_fenwel_options()->add_scopes("s2");
       },
       kDefaultOAuthClientId, 2},
      {"own client id wins over the default",
       [](options::InitializeOptions* o) {
         o->mutable_fenwel_options()->set_oauth_client_id("mine");
       },
       "mine", 4},
      {"the staging client wins for the custom backend",
       [](options::InitializeOptions* o) {
         o->mutable_fenwel_options()->set_oauth_client_id("mine");
         o->mutable_fenwel_options()->set_backend_type(CUSTOM);
       },
       kStagingOAuthClientId, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options::InitializeOptions initialize;
    c.given(&initialize);
    FenwelOptions options;
    // The order matters: the caller's options go in last, so that they override the defaults. The
    // CUSTOM row shows the exception, where the staging client displaces even an id the caller
    // gave.
    InitDefaultFenwelOptions(&options);
    SetDefaultOAuthClient(&options);
    ApplyInitializeOptions(&options, initialize);
    EXPECT_EQ(options.oauth_client_id(), c.client_id);
    EXPECT_EQ(options.scopes_size(), c.scopes);
    EXPECT_TRUE(options.has_opaque_flag_28());
    EXPECT_FALSE(options.opaque_flag_28());
  }
  FenwelOptions empty_id;
  empty_id.set_oauth_client_id("");
  empty_id.set_opaque_text_15("x");
  SetDefaultOAuthClient(&empty_id);
  EXPECT_EQ(empty_id.oauth_client_id(), "");  // present although empty
  // Presence, not content, decides what is filled in: the empty id was set and stays, while the
  // secret was never set and receives the default.
  EXPECT_EQ(empty_id.oauth_client_secret(), kDefaultOAuthClientSecret);
  EXPECT_TRUE(empty_id.opaque_flag_17());

  FenwelOptions staging;
  UseStagingOAuthClient(&staging);
  EXPECT_EQ(staging.oauth_auth_url(), kStagingOAuthAuthUrl);
  EXPECT_EQ(staging.oauth_token_url(), kStagingOAuthTokenUrl);
}

TEST(FenwelConfigTest, InitializeOptionsReachTheTransport) {
  struct Case {
    const char* name;
    bool disable;
    const char* path;
    const char* extra;
    std::string expected_path;
    bool expected_disabled;
  };
  const Case cases[] = {
      {"neither", false, "", nullptr, "", false},
      {"trust store", false, "/etc/ssl/own.pem", nullptr, "/etc/ssl/own.pem", false},
      {"switch wins", true, "/etc/ssl/own.pem", "x", "DisableSslVerification", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options::InitializeOptions initialize;
    // Set only when the row asks for it, so the other rows exercise options that are truly absent.
    if (c.disable) initialize.set_opaque_flag_52(true);
    if (c.path[0] != '\0') initialize.set_ca_certificates_path(c.path);
    initialize.set_opaque_text_60("sixty");
    if (c.extra) initialize.mutable_fenwel_options()->set_opaque_text_11(c.extra);
    initialize.mutable_fenwel_options()->set_opaque_text_4("agent/2");
    FenwelOptions options;
    InitDefaultFenwelOptions(&options);
    ApplyInitializeOptions(&options, initialize);
    EXPECT_EQ(options.opaque_text_31(), "sixty");
    sparrin::client::TransportConfig config;
    // A marker to show what the call touches: without extra text the 7 survives, and with it the
    // number is reset to 0.
    config.mutable_default_transport_options()->extra_number = 7;
    ApplyTransportOptions(options, &config);
    const auto& transport = config.default_transport_options();
    // In the last row the switch displaces the given trust store path with a fixed text and turns
    // verification off.
    EXPECT_EQ(transport.ca_certificates_path, c.expected_path);
    EXPECT_EQ(transport.ssl_verification_disabled, c.expected_disabled);
    EXPECT_EQ(transport.user_agent, "agent/2");
    EXPECT_EQ(transport.extra_string, c.extra ? c.extra : "");
    EXPECT_EQ(transport.extra_number, c.extra ? 0 : 7);
    EXPECT_EQ(options.opaque_value_19(), 60000);
  }
}

}  // namespace
}  // namespace brannic::fenwel_api
