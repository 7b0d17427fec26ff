#include <string>

#include <gtest/gtest.h>

#include "client/proto/fenwel_options.pb.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/tests/wire_helpers.h"

namespace {

using brannic::NullableCachedCorpusType;
using brannic::fenwel_api::FenwelOptions;
using brannic::options::BackfillOptions;
using brannic::options::ContentCacheOptions;
using brannic::options::InitializeOptions;
using brannic::options::TokenBucketOptions;
using testsupport::Bytes;

void ExpectTokenBucketDefaults(const TokenBucketOptions& bucket) {
  EXPECT_FLOAT_EQ(bucket.min_qps(), 0.1f);
  EXPECT_FLOAT_EQ(bucket.max_qps(), 30.0f);
  EXPECT_EQ(bucket.successes_before_increase(), 10);
  EXPECT_EQ(bucket.increase_interval_ms(), 60000);
  EXPECT_EQ(bucket.decrease_interval_ms(), 5000);
}

TEST(InitializeOptionsTest, EmptyMessageReadsItsDefaults) {
  InitializeOptions options;
  EXPECT_EQ(options.log_level(), brannic::options::INFO);
  EXPECT_EQ(options.schema_group(), brannic::options::IOS);
  EXPECT_TRUE(options.include_glimra_space());
  EXPECT_EQ(options.backfill_change_gap(), 2000);
  EXPECT_EQ(options.team_fenwel_backfill_change_gap(), 1000);
  EXPECT_EQ(options.opaque_value_45(), 10);
  EXPECT_EQ(options.max_active_dance_cards(), 30);
  EXPECT_EQ(options.resumable_upload_minimum_size_bytes(), 104857600);
  EXPECT_EQ(options.max_batch_size(), 64);
  EXPECT_EQ(options.max_changes_per_page(), 1000);
  EXPECT_EQ(options.opaque_value_61(), 204800);
  EXPECT_EQ(options.push_interval_ms(), 0);
  EXPECT_EQ(options.database_path(), "");
  EXPECT_EQ(options.SerializeAsString(), "");
  EXPECT_TRUE(options.IsInitialized());
  EXPECT_EQ(options.GetTypeName(), "brannic.options.InitializeOptions");

  EXPECT_EQ(options.backoff_options().initial_delay_ms(), 200);
  EXPECT_EQ(options.backoff_options().max_delay_ms(), 3600000);
  EXPECT_EQ(options.fetch_backoff_options().multiplier(), 2);
  ExpectTokenBucketDefaults(options.read_token_bucket_options());
  ExpectTokenBucketDefaults(options.write_token_bucket_options());
  ExpectTokenBucketDefaults(options.thumbnail_token_bucket_options());
  ExpectTokenBucketDefaults(options.fetch_token_bucket_options());
  for (const ContentCacheOptions* cache :
       {&options.content_cache_options(), &options.thumbnail_cache_options()}) {
    EXPECT_EQ(cache->opaque_text_1(), "");
    EXPECT_EQ(cache->opaque_value_2(), 1048576);
    EXPECT_EQ(cache->opaque_value_3(), 1000);
    EXPECT_EQ(cache->opaque_value_4(), 11);
    EXPECT_EQ(cache->opaque_value_5(), 17);
  }
  EXPECT_EQ(options.backfill_options().item_count_threshold(), 10000);
  EXPECT_EQ(options.backfill_options().cache_type(), brannic::FENCE_ONLY);
  EXPECT_EQ(options.fenwel_options().opaque_value_19(), 60000);
  EXPECT_FALSE(options.has_backoff_options());
}

TEST(InitializeOptionsTest, FloatsAreFixedWidth) {
  TokenBucketOptions bucket;
  bucket.set_min_qps(0.5f);
  bucket.set_max_qps(2.0f);
  EXPECT_EQ(bucket.SerializeAsString(),
            Bytes({0x0d, 0x00, 0x00, 0x00, 0x3f, 0x15, 0x00, 0x00, 0x00, 0x40}));
  TokenBucketOptions parsed;
  ASSERT_TRUE(parsed.ParseFromString(bucket.SerializeAsString()));
  EXPECT_EQ(parsed.min_qps(), 0.5f);
  EXPECT_EQ(parsed.max_qps(), 2.0f);
}

TEST(InitializeOptionsTest, SchemaGroupAndLogLevelSets) {
  InitializeOptions options;
  ASSERT_TRUE(options.ParseFromString(Bytes({0x78, 0x03})));
  EXPECT_FALSE(options.has_schema_group());
  EXPECT_EQ(options.schema_group(), brannic::options::IOS);
  EXPECT_EQ(options.SerializeAsString(), Bytes({0x78, 0x03}));
  for (int group : {0, 1, 2, 4}) {
    ASSERT_TRUE(options.ParseFromString(Bytes({0x78, group})));
    EXPECT_EQ(options.schema_group(), group);
    EXPECT_TRUE(options.has_schema_group());
  }
  EXPECT_EQ(brannic::options::SchemaGroup_Name(static_cast<brannic::options::SchemaGroup>(3)),
            "<invalid SchemaGroup>");
  EXPECT_EQ(brannic::options::SchemaGroup_Name(brannic::options::FS), "FS");
  EXPECT_EQ(brannic::options::LogLevel_Name(brannic::options::FINE), "FINE");
  EXPECT_EQ(brannic::options::LogLevel_Name(static_cast<brannic::options::LogLevel>(0)),
            "<invalid LogLevel>");
  ASSERT_TRUE(options.ParseFromString(Bytes({0x18, 0x04})));
  EXPECT_FALSE(options.has_log_level());
}

TEST(InitializeOptionsTest, InitializationFollowsTheQueries) {
  InitializeOptions options;
  options.mutable_backfill_options()->mutable_initial_query()->add_title();
  EXPECT_FALSE(options.IsInitialized());
  InitializeOptions parsed;
  EXPECT_FALSE(parsed.ParseFromString(options.SerializePartialAsString()));
  options.mutable_backfill_options()->clear_initial_query();
  EXPECT_TRUE(options.IsInitialized());
  options.mutable_backfill_options()->add_backfill_queries()->add_parent();
  EXPECT_FALSE(options.IsInitialized());
  options.mutable_backfill_options()->clear_backfill_queries();
  options.mutable_default_query()->add_owners();
  EXPECT_FALSE(options.IsInitialized());
  options.mutable_default_query()->mutable_owners(0)->set_user("me");
  EXPECT_TRUE(options.IsInitialized());
}

TEST(InitializeOptionsTest, FilledOptionsRoundTripAndCopy) {
  InitializeOptions options;
  options.set_opaque_flag_1(true);
  options.add_default_fields(fenwel::ds::HAS_THUMBNAIL);
  options.add_default_fields(fenwel::ds::QUICK_ACCESS);
  options.set_log_level(brannic::options::FINE);
  options.set_opaque_flag_4(true);
  options.mutable_backoff_options()->set_initial_delay_ms(10);
  options.mutable_fetch_backoff_options()->set_max_delay_ms(20);
  options.set_use_async_local_store(true);
  options.set_opaque_flag_9(true);
  options.set_enable_tracing(true);
  options.set_force_tracing(true);
  options.mutable_content_cache_options()->set_opaque_text_1("c");
  options.mutable_thumbnail_cache_options()->set_opaque_value_5(5);
  options.set_schema_group(brannic::options::FS);
  options.mutable_fenwel_options()->add_scopes("scope");
  options.set_database_path("/data/db");
  options.set_delete_database_on_start(true);
  BackfillOptions* backfill = options.mutable_backfill_options();
  backfill->add_backfill_queries()->set_starred(true);
  backfill->mutable_initial_query()->set_max_results(5);
  backfill->set_opaque_value_3(3);
  backfill->set_cache_type(brannic::LINKED_ITEMS);
  backfill->set_item_count_threshold(1);
  backfill->set_query_user_stats(true);
  options.set_synchronous_off(true);
  options.set_backfill_change_gap(1);
  options.set_opaque_flag_24(true);
  options.set_use_second_store_connection(true);
  options.set_use_query_thread(true);
  options.set_maintain_local_titles(true);
  options.set_include_glimra_space(false);
  options.mutable_default_query()->set_hidden(false);
  options.set_enable_file_dance(true);
  options.set_push_task_delay_ms(31);
  options.set_opaque_flag_32(true);
  options.set_opaque_flag_33(true);
  options.set_sqlite_logging(true);
  options.set_disable_copy(true);
  options.set_team_fenwel_backfill_change_gap(36);
  options.set_opaque_value_37(4000000000u);
  options.set_disable_repeating_push(true);
  options.set_opaque_flag_39(true);
  options.mutable_read_token_bucket_options()->set_min_qps(1.5f);
  options.mutable_write_token_bucket_options()->set_max_qps(3.0f);
  options.mutable_thumbnail_token_bucket_options()->set_successes_before_increase(1);
  options.set_opaque_value_43(43);
  options.set_opaque_flag_44(true);
  options.set_opaque_value_45(45);
  options.set_max_active_dance_cards(46);
  options.set_push_interval_ms(47);
  options.set_opaque_value_48(48);
  options.set_opaque_flag_49(true);
  options.set_resumable_upload_minimum_size_bytes(50);
  options.set_opaque_flag_51(true);
  options.set_opaque_flag_52(true);
  options.set_max_batch_size(53);
  options.set_max_changes_per_page(54);
  options.set_opaque_flag_55(true);
  options.mutable_fetch_token_bucket_options()->set_decrease_interval_ms(56);
  options.set_ca_certificates_path("/etc/ca");
  options.set_opaque_text_58("t58");
  options.set_fetch_task_throttle_time_ms(59);
  options.set_opaque_text_60("t60");
  options.set_opaque_value_61(61);
  options.set_opaque_flag_62(true);
  InitializeOptions parsed = testsupport::RoundTrip(options);
  EXPECT_EQ(parsed.opaque_value_37(), 4000000000u);
  EXPECT_EQ(parsed.read_token_bucket_options().min_qps(), 1.5f);
  EXPECT_EQ(parsed.backfill_options().cache_type(), brannic::LINKED_ITEMS);
  EXPECT_EQ(parsed.default_fields(1), fenwel::ds::QUICK_ACCESS);
  EXPECT_FALSE(parsed.include_glimra_space());
  InitializeOptions copy;
  copy.CopyFrom(parsed);
  EXPECT_EQ(copy.SerializeAsString(), options.SerializeAsString());
  copy.Clear();
  EXPECT_TRUE(copy.include_glimra_space());
  EXPECT_EQ(copy.SerializeAsString(), "");
}

TEST(InitializeOptionsTest, NullableCorpusType) {
  NullableCachedCorpusType type;
  EXPECT_FALSE(type.has_value());
  EXPECT_EQ(type.value(), brannic::FENCE_ONLY);
  type.set_value(brannic::FENCE_ONLY);
  EXPECT_EQ(type.SerializeAsString(), Bytes({0x08, 0x00}));
  ASSERT_TRUE(type.ParseFromString(Bytes({0x08, 0x04})));
  EXPECT_FALSE(type.has_value());
  EXPECT_EQ(type.GetTypeName(), "brannic.NullableCachedCorpusType");
}

TEST(FenwelOptionsTest, DefaultsAndClearedStrings) {
  FenwelOptions options;
  EXPECT_EQ(options.oauth_redirect_uri(), "urn:ietf:wg:oauth:2.0:oob");
  EXPECT_EQ(options.backend_type(), brannic::fenwel_api::DEFAULT);
  EXPECT_EQ(options.opaque_value_19(), 60000);
  EXPECT_EQ(options.opaque_value_24(), 1000);
  EXPECT_EQ(options.scopes_size(), 0);
  EXPECT_EQ(options.SerializeAsString(), "");
  EXPECT_EQ(options.GetTypeName(), "brannic.fenwel_api.FenwelOptions");
  const std::string token_url = options.oauth_token_url();
  EXPECT_NE(token_url.find("/oauth2/token"), std::string::npos);
  EXPECT_NE(options.oauth_auth_url().find("/oauth2/cl"), std::string::npos);
  EXPECT_NE(options.oauth_auth_url_2().find("/oauth2/auth"), std::string::npos);
  const std::string& share = options.share_url_template();
  EXPECT_EQ(share.substr(share.size() - 27), "hl=%s&access_token=%s&id=%s");
  EXPECT_FALSE(options.custom_api_host().empty());

  options.set_oauth_token_url("https://other/token");
  EXPECT_EQ(options.oauth_token_url(), "https://other/token");
  options.clear_oauth_token_url();
  EXPECT_EQ(options.oauth_token_url(), token_url);
  options.mutable_oauth_redirect_uri()->append("x");
  options.Clear();
  EXPECT_EQ(options.oauth_redirect_uri(), "urn:ietf:wg:oauth:2.0:oob");
  EXPECT_EQ(FenwelOptions().oauth_redirect_uri(), "urn:ietf:wg:oauth:2.0:oob");
}

TEST(FenwelOptionsTest, ScopesMergeAndBackendSet) {
  FenwelOptions target;
  for (const char* scope : {"a", "b", "c", "d"}) target.add_scopes(scope);
  FenwelOptions source;
  source.add_scopes("e");
  source.add_scopes("f");
  source.set_backend_type(brannic::fenwel_api::STAGING);
  target.MergeFrom(source);
  ASSERT_EQ(target.scopes_size(), 6);
  EXPECT_EQ(target.scopes(0), "a");
  EXPECT_EQ(target.scopes(5), "f");
  EXPECT_EQ(target.backend_type(), brannic::fenwel_api::STAGING);

  FenwelOptions three;
  for (const char* scope : {"x", "y", "z"}) three.add_scopes(scope);
  EXPECT_EQ(three.SerializeAsString(), Bytes({0x52, 0x01, 'x', 0x52, 0x01, 'y', 0x52, 0x01, 'z'}));

  FenwelOptions parsed;
  ASSERT_TRUE(parsed.ParseFromString(Bytes({0xb8, 0x01, 0x06})));  // backend 6
  EXPECT_FALSE(parsed.has_backend_type());
  EXPECT_EQ(parsed.backend_type(), brannic::fenwel_api::DEFAULT);
  EXPECT_EQ(parsed.SerializeAsString(), Bytes({0xb8, 0x01, 0x06}));
  ASSERT_TRUE(parsed.ParseFromString(Bytes({0xb8, 0x01, 0x05})));
  EXPECT_EQ(parsed.backend_type(), brannic::fenwel_api::STAGING);
}

TEST(FenwelOptionsTest, FilledOptionsRoundTrip) {
  FenwelOptions options;
  options.set_custom_api_host("https://custom/");
  options.set_ca_certificates_path("/ca");
  options.set_opaque_text_4("t4");
  options.set_oauth_client_id("id");
  options.set_oauth_client_secret("secret");
  options.set_oauth_redirect_uri("urn:x");
  options.set_oauth_token_url("t");
  options.set_oauth_auth_url("a");
  options.add_scopes("s");
  options.set_opaque_text_11("t11");
  options.set_opaque_value_12(12);
  options.set_opaque_text_13("t13");
  options.set_opaque_text_14("t14");
  options.set_opaque_text_15("t15");
  options.set_opaque_flag_16(true);
  options.set_opaque_flag_17(true);
  options.set_opaque_value_18(18);
  options.set_opaque_value_19(19);
  options.set_opaque_flag_20(true);
  options.set_backend_type(brannic::fenwel_api::CUSTOM);
  options.set_opaque_value_24(24);
  options.set_opaque_flag_25(true);
  options.set_opaque_text_26("t26");
  options.set_opaque_text_27("t27");
  options.set_opaque_flag_28(true);
  options.set_opaque_text_29("t29");
  options.set_share_url_template("s?hl=%s&access_token=%s&id=%s");
  options.set_opaque_text_31("t31");
  options.set_oauth_auth_url_2("a2");
  FenwelOptions parsed = testsupport::RoundTrip(options);
  EXPECT_EQ(parsed.oauth_client_secret(), "secret");
  EXPECT_EQ(parsed.backend_type(), brannic::fenwel_api::CUSTOM);
  EXPECT_EQ(parsed.oauth_auth_url_2(), "a2");
}

}  // namespace
