/*
 * Checks the account messages at the level of both accessors and wire bytes. The tests fill
 * messages and pass them through testsupport::RoundTrip, or parse hand-written bytes and compare
 * what is serialized again. Together they pin down defaults, required fields, and the way unknown
 * fields and enum values survive parsing.
 */
#include <string>

#include <gtest/gtest.h>

#include "client/proto/account.pb.h"
#include "client/proto/tests/wire_helpers.h"

namespace {

using fenwel::ds::Account;
using fenwel::ds::Revision;
using fenwel::ds::UserMetadata_Quota;
using fenwel::ds::UserPref_Key;
using testsupport::Bytes;

TEST(AccountTest, FilledAccountRoundTrips) {
  Account account;
  account.mutable_user()->set_type(fenwel::ds::Permission::USER);
  account.mutable_user()->set_email_address("u@example.com");
  fenwel::ds::UserPref* pref = account.add_user_pref();
  pref->mutable_key()->set_key("theme");
  pref->set_value("dark");
  // This preference has a value but no key, so the account also covers an entry that is only
  // partly filled.
  account.add_user_pref()->set_value("second");
  account.mutable_user_metadata()->set_root_folder_id("root-1");
  account.mutable_user_metadata()->set_opaque_text_3("x");
  UserMetadata_Quota* quota = account.mutable_user_metadata()->mutable_quota();
  quota->set_quota_bytes_total(int64_t{1} << 40);
  quota->set_opaque_value_2(-1);
  quota->set_quota_bytes_used_aggregate(12345);
  quota->set_opaque_value_4(4);
  quota->set_quota_type(UserMetadata_Quota::UNLIMITED);
  Account parsed = testsupport::RoundTrip(account);
  EXPECT_EQ(parsed.user_pref_size(), 2);
  EXPECT_EQ(parsed.user_pref(0).key().key(), "theme");
  EXPECT_EQ(parsed.user_metadata().quota().quota_type(), UserMetadata_Quota::UNLIMITED);
  EXPECT_EQ(parsed.user().email_address(), "u@example.com");
  EXPECT_TRUE(parsed.IsInitialized());
  EXPECT_EQ(Account().GetTypeName(), "fenwel.ds.Account");
  EXPECT_EQ(UserMetadata_Quota().GetTypeName(), "fenwel.ds.UserMetadata.Quota");
  EXPECT_EQ(UserPref_Key().GetTypeName(), "fenwel.ds.UserPref.Key");
}

TEST(AccountTest, QuotaDefaultsAndOutOfSetType) {
  UserMetadata_Quota quota;
  EXPECT_EQ(quota.quota_type(), UserMetadata_Quota::LIMITED);
  EXPECT_FALSE(quota.has_quota_type());
  EXPECT_EQ(quota.SerializeAsString(), "");

  // Field 6 = 3: not a quota type, kept as it came.
  ASSERT_TRUE(quota.ParseFromString(Bytes({0x30, 0x03})));
  // A proto2 enum field does not take a number outside its set. The number goes to the unknown
  // fields, so the getter still gives the default while serializing writes the bytes back.
  EXPECT_FALSE(quota.has_quota_type());
  EXPECT_EQ(quota.quota_type(), UserMetadata_Quota::LIMITED);
  EXPECT_EQ(quota.SerializeAsString(), Bytes({0x30, 0x03}));

  // Clear also drops the unknown field; otherwise 0x30 0x03 would turn up again in the bytes
  // compared below.
  quota.Clear();
  quota.set_quota_type(UserMetadata_Quota::UNLIMITED);
  quota.set_quota_bytes_total(150);
  // Fields are written by number, not in the order they were set. Field 1 holds 150 as 0x96 0x01
  // (22 + 1 * 128), then field 6 holds 2.
  EXPECT_EQ(quota.SerializeAsString(), Bytes({0x08, 0x96, 0x01, 0x30, 0x02}));
}

TEST(AccountTest, KeyKeepsFieldOneAsUnknown) {
  UserPref_Key key;
  ASSERT_TRUE(key.ParseFromString(Bytes({0x0a, 0x01, 'a', 0x12, 0x01, 'k'})));
  EXPECT_EQ(key.key(), "k");
  // Known field first, then the unknown field 1 as it came.
  EXPECT_EQ(key.SerializeAsString(), Bytes({0x12, 0x01, 'k', 0x0a, 0x01, 'a'}));
}

TEST(AccountTest, RevisionNeedsItsFourRequiredFields) {
  Revision revision;
  revision.set_id("r1");
  revision.set_mime_type("text/plain");
  revision.set_modified_date_millis(1000);
  EXPECT_FALSE(revision.IsInitialized());
  Revision parsed;
  // ParseFromString fails when a required field is unset, while the partial variant accepts the
  // same bytes. The partial serializer is used for the same reason, as the revision is not
  // complete yet.
  EXPECT_FALSE(parsed.ParseFromString(revision.SerializePartialAsString()));
  EXPECT_TRUE(parsed.ParsePartialFromString(revision.SerializePartialAsString()));
  // Calling the mutable accessor is enough to mark the submessage present, even though nothing is
  // set in it.
  revision.mutable_last_modifying_user();
  EXPECT_TRUE(revision.IsInitialized());
  revision.set_pinned(true);
  revision.set_download_url("https://d/1");
  revision.set_original_filename("a.txt");
  revision.set_file_size(7);
  Revision back = testsupport::RoundTrip(revision);
  EXPECT_TRUE(back.IsInitialized());
  EXPECT_EQ(back.original_filename(), "a.txt");
  EXPECT_TRUE(back.has_last_modifying_user());
  // 4a 00: an empty last_modifying_user is still written.
  const std::string bytes = back.SerializeAsString();
  // The tag 0x4a is field 9 with a length (9 * 8 + 2), and 0x00 is that length. It comes last
  // because no field set here has a higher number.
  EXPECT_EQ(bytes.substr(bytes.size() - 2), Bytes({0x4a, 0x00}));
}

}  // namespace
