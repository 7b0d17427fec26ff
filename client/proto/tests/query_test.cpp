#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "client/proto/item_field_selector_paths.h"
#include "client/proto/item_query.pb.h"
#include "client/proto/message_helpers.h"
#include "client/proto/query_requests.h"
#include "client/proto/query_response.pb.h"
#include "client/proto/tests/item_fixture.h"
#include "client/proto/tests/wire_helpers.h"
#include "testing/filesync/scoped_log_capture.h"

namespace {

using namespace fenwel::ds;
using testsupport::Bytes;

ItemQueryRequest FilledQuery() {
  ItemQueryRequest query;
  query.add_fields(TITLE);
  query.add_fields(CONTAINS_UNSUBSCRIBED_CHILDREN);
  query.mutable_sort_spec()->set_sort_type(SortSpec::RECENCY);
  query.mutable_sort_spec()->set_direction(SortSpec::DESCENDING);
  query.mutable_sort_spec()->set_folders_first(true);
  query.mutable_sort_spec()->mutable_local_property()->set_name("pinned");
  query.set_id("root");
  TitleSpec* title = query.add_title();
  title->set_match_type(TitleSpec::EQUALS);
  title->set_title("Annual report");
  title->set_negate(true);
  query.add_full_text()->set_text("budget");
  MimeTypeSpec* mime = query.add_mime_type();
  mime->set_mime_type("image");
  mime->set_match_type(MimeTypeSpec::PREFIX);
  DateSpec* date = query.add_modified_date();
  date->set_operator_(DateSpec::GREATER);
  date->set_date_millis(1000);
  *query.add_last_viewed_by_me_date() = *date;
  *query.add_shared_with_me_date() = *date;
  query.set_trashed(false);
  query.set_starred(true);
  query.set_hidden(false);
  ParentSpec* parent = query.add_parent();
  parent->set_id("p1");
  parent->set_stable_id(9);
  query.add_owners()->set_user("me");
  query.add_writers()->set_user("w@example.com");
  query.add_readers()->set_user("r@example.com");
  query.set_shared_with_me(true);
  query.set_explicitly_trashed(true);
  query.set_domain(true);
  query.set_pinned(true);
  query.set_local_property_key("k");
  query.set_local_property_bool_value(true);
  query.set_local_property_int64_value(-3);
  query.set_local_property_string_value("v");
  query.add_sources()->set_source("s");
  query.add_spaces()->set_space(SpaceSpec::GLIMRA);
  query.add_source_app_id("app");
  query.mutable_request_descriptor()->set_reason(DataserviceRequestDescriptor::REASON_304);
  query.set_opaque_flag_31(true);
  query.set_max_results(25);
  query.add_team_fenwel_id("ALL");
  query.set_unparented(true);
  query.add_ancestor()->set_id("a1");
  query.set_include_unsubscribed(true);
  query.add_folder_feature()->set_feature("machineRoot");
  query.add_opaque_ancestor_38()->set_id("a2");
  query.add_opaque_list_39("l39");
  query.add_opaque_list_40("l40");
  query.set_opaque_text_43("t43");
  ActionItemTypeSpec* action = query.add_action_item();
  action->set_type(ASSIGNMENT);
  action->set_any(true);
  query.set_opaque_flag_46(true);
  query.set_opaque_flag_50(true);
  return query;
}

TEST(ItemQueryRequestTest, FilledRequestRoundTrips) {
  ItemQueryRequest query = FilledQuery();
  EXPECT_TRUE(query.IsInitialized());
  ItemQueryRequest parsed = testsupport::RoundTrip(query);
  EXPECT_TRUE(parsed.IsInitialized());
  EXPECT_EQ(parsed.fields(1), CONTAINS_UNSUBSCRIBED_CHILDREN);
  EXPECT_EQ(parsed.sort_spec().sort_type(), SortSpec::RECENCY);
  EXPECT_EQ(parsed.title(0).title(), "Annual report");
  EXPECT_EQ(parsed.modified_date(0).operator_(), DateSpec::GREATER);
  EXPECT_EQ(parsed.local_property_int64_value(), -3);
  EXPECT_EQ(parsed.action_item(0).type(), ASSIGNMENT);
  EXPECT_EQ(parsed.max_results(), 25);
  EXPECT_TRUE(parsed.opaque_flag_50());
}

TEST(ItemQueryRequestTest, DefaultsAndClear) {
  ItemQueryRequest query;
  EXPECT_EQ(query.max_results(), 50);
  EXPECT_FALSE(query.has_max_results());
  EXPECT_EQ(query.SerializeAsString(), "");
  EXPECT_TRUE(query.IsInitialized());
  query.set_max_results(7);
  query.add_fields(ID);
  query.Clear();
  EXPECT_EQ(query.max_results(), 50);
  EXPECT_EQ(query.fields_size(), 0);

  SortSpec sort;
  EXPECT_EQ(sort.sort_type(), SortSpec::TITLE);
  EXPECT_EQ(sort.direction(), SortSpec::ASCENDING);
  EXPECT_FALSE(sort.has_sort_type());
  EXPECT_FALSE(sort.IsInitialized());
  EXPECT_EQ(DateSpec().operator_(), DateSpec::LESS_EQUALS);
  EXPECT_EQ(TitleSpec().match_type(), TitleSpec::CONTAINS);
  EXPECT_FALSE(TitleSpec().has_match_type());
  EXPECT_EQ(MimeTypeSpec().match_type(), MimeTypeSpec::EQUALS);
  EXPECT_EQ(SpaceSpec().space(), SpaceSpec::UNKNOWN);
  EXPECT_TRUE(SpaceSpec().IsInitialized());
  EXPECT_TRUE(ActionItemTypeSpec().IsInitialized());

  QueryOptions options;
  EXPECT_EQ(options.max_results(), 1000);
  EXPECT_TRUE(options.opaque_flag_2());
  EXPECT_TRUE(options.opaque_flag_3());
  EXPECT_FALSE(options.opaque_flag_4());
  EXPECT_TRUE(options.opaque_flag_5());
  EXPECT_FALSE(options.opaque_flag_6());
  EXPECT_EQ(options.SerializeAsString(), "");
  EXPECT_EQ(options.GetTypeName(), "fenwel.ds.QueryOptions");
}

TEST(ItemQueryRequestTest, SelectorListsDropNonMembersIntoUnknownFields) {
  // Unpacked 2, 15, 3: 15 is no selector.
  ItemQueryRequest query;
  ASSERT_TRUE(query.ParseFromString(Bytes({0x08, 0x02, 0x08, 0x0f, 0x08, 0x03})));
  ASSERT_EQ(query.fields_size(), 2);
  EXPECT_EQ(query.fields(0), TITLE);
  EXPECT_EQ(query.fields(1), MIME_TYPE);
  EXPECT_EQ(query.SerializeAsString(), Bytes({0x08, 0x02, 0x08, 0x03, 0x08, 0x0f}));

  // Packed 21, 22, 3 in one record: 22 goes to the unknown fields on its own.
  ItemQueryRequest packed;
  ASSERT_TRUE(packed.ParseFromString(Bytes({0x0a, 0x03, 0x15, 0x16, 0x03})));
  ASSERT_EQ(packed.fields_size(), 2);
  EXPECT_EQ(packed.fields(0), ID);
  EXPECT_EQ(packed.fields(1), MIME_TYPE);
  EXPECT_EQ(packed.SerializeAsString(), Bytes({0x08, 0x15, 0x08, 0x03, 0x08, 0x16}));
}

TEST(ItemQueryRequestTest, UnusedNumbersAreKept) {
  // Fields 28 (varint) and 45 (string) are not used by the request.
  const std::string bytes = Bytes({0xe0, 0x01, 0x05, 0xea, 0x02, 0x01, 'z'});
  ItemQueryRequest query;
  ASSERT_TRUE(query.ParseFromString(bytes));
  EXPECT_EQ(query.SerializeAsString(), bytes);
}

TEST(ItemQueryRequestTest, RequiredEnumsOfSpecs) {
  // sort_type 8 is not a member: unknown, the SortSpec then lacks it.
  SortSpec sort;
  ASSERT_TRUE(sort.ParsePartialFromString(Bytes({0x08, 0x08, 0x10, 0x01})));
  EXPECT_FALSE(sort.has_sort_type());
  EXPECT_EQ(sort.sort_type(), SortSpec::TITLE);
  EXPECT_FALSE(sort.IsInitialized());
  EXPECT_EQ(sort.SerializePartialAsString(), Bytes({0x10, 0x01, 0x08, 0x08}));
  ASSERT_TRUE(sort.ParseFromString(Bytes({0x08, 0x0c, 0x10, 0x01})));
  EXPECT_EQ(sort.sort_type(), SortSpec::TRASHED_DATE);
  EXPECT_TRUE(sort.IsInitialized());
  sort.mutable_local_property();
  EXPECT_FALSE(sort.IsInitialized());

  ItemQueryRequest query;
  query.add_title()->set_match_type(TitleSpec::CONTAINS);
  EXPECT_FALSE(query.IsInitialized());
  query.mutable_title(0)->set_title("an_re");
  EXPECT_TRUE(query.IsInitialized());

  // A DateSpec without its operator makes the whole request fail the full parse.
  ItemQueryRequest with_date;
  with_date.add_modified_date()->set_date_millis(5);
  ItemQueryRequest parsed;
  EXPECT_FALSE(parsed.ParseFromString(with_date.SerializePartialAsString()));
  with_date.mutable_modified_date(0)->set_operator_(DateSpec::EQUALS);
  EXPECT_TRUE(parsed.ParseFromString(with_date.SerializeAsString()));
  EXPECT_EQ(with_date.SerializeAsString(), Bytes({0x3a, 0x04, 0x08, 0x03, 0x10, 0x05}));

  // Each listed condition list is checked; the opaque ancestors too.
  ItemQueryRequest ancestors;
  ancestors.add_opaque_ancestor_38();
  EXPECT_FALSE(ancestors.IsInitialized());
  ItemQueryRequest sorted;
  sorted.mutable_sort_spec()->set_sort_type(SortSpec::TITLE);
  EXPECT_FALSE(sorted.IsInitialized());
}

TEST(ItemQueryRequestTest, DerivedQueriesEncodeLikeTheirBase) {
  brannic::ItemQuery rooted(FilledQuery());
  rooted.set_root_descendants_only(true);
  const std::string bytes = FilledQuery().SerializeAsString();
  EXPECT_EQ(rooted.SerializeAsString(), bytes);
  rooted.Clear();
  EXPECT_TRUE(rooted.root_descendants_only());
  EXPECT_EQ(rooted.SerializeAsString(), "");
  ASSERT_TRUE(rooted.ParseFromString(bytes));
  EXPECT_EQ(rooted.SerializeAsString(), bytes);
  std::unique_ptr<ItemQueryRequest> made(rooted.New());
  EXPECT_EQ(dynamic_cast<brannic::ItemQuery*>(made.get()), nullptr);
  EXPECT_EQ(rooted.GetTypeName(), "fenwel.ds.ItemQueryRequest");
  // Taking a query over exchanges the flag with the contents.
  brannic::ItemQuery other;
  other.set_id("x");
  other.Swap(&rooted);
  EXPECT_TRUE(other.root_descendants_only());
  EXPECT_FALSE(rooted.root_descendants_only());
  EXPECT_EQ(other.SerializeAsString(), bytes);
  EXPECT_EQ(rooted.id(), "x");

  ActiveTeamFenwelQueryRequest active;
  active.set_active_only(true);
  active.set_title("Team");
  EXPECT_EQ(active.SerializeAsString(), Bytes({0x22, 0x04, 'T', 'e', 'a', 'm'}));
  ActiveTeamFenwelQueryRequest copy(active);
  EXPECT_TRUE(copy.active_only());
  EXPECT_EQ(copy.title(), "Team");
}

TEST(ItemQueryResponseTest, DefaultsAndRequiredStatus) {
  ItemQueryResponse response;
  EXPECT_EQ(response.status(), SUCCESS);
  EXPECT_TRUE(response.has_more());
  EXPECT_FALSE(response.has_status());
  EXPECT_FALSE(response.has_has_more());
  EXPECT_FALSE(response.IsInitialized());
  response.set_status(PARTIAL_RESULTS);
  EXPECT_TRUE(response.IsInitialized());
  response.add_item();  // an item without its id
  EXPECT_FALSE(response.IsInitialized());
  ItemQueryResponse parsed;
  EXPECT_FALSE(parsed.ParseFromString(response.SerializePartialAsString()));
  response.mutable_item(0)->set_id("i1");
  EXPECT_TRUE(response.IsInitialized());
  response.mutable_suggestions()->mutable_spell_response()->add_spell_result()->add_fragment();
  EXPECT_FALSE(response.IsInitialized());
}

TEST(ItemQueryResponseTest, StatusTakesEverythingUpToSixtyFive) {
  ItemQueryResponse response;
  ASSERT_TRUE(response.ParseFromString(Bytes({0x08, 0x3e})));  // 62
  EXPECT_EQ(response.status(), LOCAL_STORE_ERROR);
  ASSERT_TRUE(response.ParsePartialFromString(Bytes({0x08, 0x42})));  // 66
  EXPECT_FALSE(response.has_status());
  EXPECT_EQ(response.SerializePartialAsString(), Bytes({0x08, 0x42}));
  EXPECT_TRUE(ResultStatus_IsValid(65));
  EXPECT_FALSE(ResultStatus_IsValid(0));
  EXPECT_EQ(ResultStatus_Name(SUCCESS), "SUCCESS");
  EXPECT_EQ(ResultStatus_Name(MOVE_TO_UNTRUSTED_TF), "MOVE_TO_UNTRUSTED_TF");
}

TEST(ItemQueryResponseTest, FilledResponseRoundTrips) {
  ItemQueryResponse response;
  response.set_status(HTTP_ERROR);
  *response.add_item() = testsupport::FilledItem();
  response.add_item()->set_id("second");
  response.set_error_message("Unknown error.");
  response.set_unfenced_count(3);
  response.set_has_more(false);
  response.set_opaque_flag_6(true);
  SpellFragment* fragment =
      response.mutable_suggestions()->mutable_spell_response()->add_spell_result()->add_fragment();
  fragment->set_original("teh");
  fragment->set_status(SpellFragment::INCORRECT);
  fragment->set_correction("the");
  response.mutable_suggestions()->mutable_nlp_response()->add_suggested_query("docs from me");
  response.set_incomplete_search(true);
  response.set_opaque_text_9("t9");
  ItemQueryResponse parsed = testsupport::RoundTrip(response);
  EXPECT_TRUE(parsed.IsInitialized());
  EXPECT_FALSE(parsed.has_more());
  EXPECT_TRUE(parsed.has_has_more());
  EXPECT_EQ(parsed.suggestions().spell_response().spell_result(0).fragment(0).correction(), "the");
  EXPECT_EQ(parsed.suggestions().nlp_response().suggested_query(0), "docs from me");
  EXPECT_EQ(parsed.item(0).title(), testsupport::FilledItem().title());
}

TEST(ItemQueryResponseTest, SpellFragmentStatusWords) {
  struct Case {
    const char* word;
    SpellFragment_Status status;
  } cases[] = {{"SUSPICIOUS", SpellFragment::SUSPICIOUS},
               {"INCORRECT", SpellFragment::INCORRECT},
               {"UNFLAGGED", SpellFragment::UNFLAGGED},
               {"suspicious", SpellFragment::UNFLAGGED},
               {"", SpellFragment::UNFLAGGED}};
  for (const Case& c : cases) {
    SpellFragment fragment;
    fragment.set_original("x");
    fragment.set_status(SpellFragmentStatusFromWord(c.word));
    EXPECT_EQ(fragment.status(), c.status) << c.word;
    EXPECT_TRUE(fragment.has_status());
    EXPECT_TRUE(fragment.IsInitialized());
  }
  SpellFragment without;
  without.set_original("x");
  EXPECT_EQ(without.status(), SpellFragment::UNFLAGGED);
  EXPECT_FALSE(without.IsInitialized());
}

TEST(DeltaItemTest, TypesAndInitialization) {
  DeltaItem delta;
  ASSERT_TRUE(delta.ParsePartialFromString(Bytes({0x08, 0x05})));
  EXPECT_EQ(delta.type(), DeltaItem::INSERTED);
  EXPECT_FALSE(delta.IsInitialized());
  EXPECT_EQ(delta.SerializePartialAsString(), Bytes({0x08, 0x05}));

  ItemQueryDeltaResponse response;
  response.set_status(SUCCESS);
  DeltaItem* moved = response.add_delta_item();
  moved->set_type(DeltaItem::MOVED);
  moved->set_old_position(4);
  moved->set_position(1);
  moved->mutable_item()->set_id("m");
  DeltaItem* removed = response.add_delta_item();
  removed->set_type(DeltaItem::REMOVED);
  removed->set_id("gone");
  removed->set_position(7);
  removed->set_opaque_value_5(-1);
  response.set_opaque_text_3("t3");
  EXPECT_TRUE(response.IsInitialized());
  ItemQueryDeltaResponse parsed = testsupport::RoundTrip(response);
  EXPECT_EQ(parsed.delta_item(1).id(), "gone");
  EXPECT_EQ(parsed.delta_item(0).old_position(), 4);
  moved->clear_type();
  EXPECT_FALSE(response.IsInitialized());
  moved->set_type(DeltaItem::CHANGED);
  moved->mutable_item()->clear_id();
  EXPECT_FALSE(response.IsInitialized());
}

TEST(LookupRequestTest, FindByIdsPackedStableIds) {
  FindByIdsRequest request;
  // Field 6 packed: 1, 2, 300.
  ASSERT_TRUE(request.ParseFromString(Bytes({0x32, 0x04, 0x01, 0x02, 0xac, 0x02})));
  ASSERT_EQ(request.stable_id_size(), 3);
  EXPECT_EQ(request.stable_id(2), 300);
  EXPECT_EQ(request.SerializeAsString(), Bytes({0x30, 0x01, 0x30, 0x02, 0x30, 0xac, 0x02}));
  request.add_fields(PARENTS);
  request.add_id("root");
  request.mutable_request_descriptor()->set_sync_type(DataserviceRequestDescriptor::SYNC_TYPE_2);
  request.set_opaque_flag_4(true);
  request.set_opaque_flag_5(true);
  request.set_opaque_flag_7(true);
  FindByIdsRequest parsed = testsupport::RoundTrip(request);
  EXPECT_EQ(parsed.id(0), "root");
  EXPECT_TRUE(parsed.IsInitialized());
}

TEST(LookupRequestTest, TeamFenwelRequests) {
  TeamFenwelQueryRequest query;
  EXPECT_EQ(query.opaque_flag_3(), 20);
  EXPECT_EQ(query.SerializeAsString(), "");
  query.add_fields(TEAM_FENWEL_ID);
  query.mutable_request_descriptor();
  query.set_opaque_flag_3(0);
  query.set_title("T");
  TeamFenwelQueryRequest parsed = testsupport::RoundTrip(query);
  EXPECT_TRUE(parsed.has_opaque_flag_3());
  EXPECT_EQ(parsed.opaque_flag_3(), 0);

  TeamFenwelFindByIdsRequest find;
  find.add_fields(ID);
  find.add_id("t1");
  find.add_id("t2");
  find.mutable_request_descriptor()->set_error_recovery(true);
  EXPECT_EQ(testsupport::RoundTrip(find).id(1), "t2");
  EXPECT_EQ(find.GetTypeName(), "fenwel.ds.TeamFenwelFindByIdsRequest");
}

TEST(ItemFieldSelectorTest, Membership) {
  for (int value : {0, 15, 17, 22, 23, 36, 37, 60, 114, 1000, 1005, -1}) {
    EXPECT_FALSE(ItemFieldSelector_IsValid(value)) << value;
  }
  for (int value : {1, 14, 16, 18, 21, 24, 35, 38, 59, 61, 113, 1001, 1004}) {
    EXPECT_TRUE(ItemFieldSelector_IsValid(value)) << value;
  }
}

TEST(ItemFieldSelectorTest, CloudFieldListsInAscendingOrder) {
  EXPECT_EQ(CloudItemFieldList({OWNERS, TITLE}),
            "kind,title,owners/id,owners/displayName,owners/picture/url,owners/emailAddress");
  EXPECT_EQ(CloudItemFieldList({OFFLINE}), "kind");
  EXPECT_EQ(CloudItemFieldList({}), "kind");
  EXPECT_EQ(CloudItemFieldList({SPELL_RESPONSE, ID, CONTAINS_UNSUBSCRIBED_CHILDREN}),
            "kind,id,containsUnsubscribedChildren");
  EXPECT_EQ(CloudResponseFieldList({SUGGESTED_NLP_QUERIES, ID, SPELL_RESPONSE}),
            "kind,spellResponse,suggestedNlpQueries");
  EXPECT_STREQ(ItemFieldSelectorCloudPath(TEMPLATE_DATA),
               "templateData(description,category,galleryState)");
  EXPECT_EQ(ItemFieldSelectorCloudPath(SELECTOR_1001), nullptr);
  EXPECT_EQ(ItemFieldSelectorCloudPath(SHAREABLE), nullptr);
}

TEST(ItemFieldSelectorTest, VisibilitiesIsLeftOutWithAWarning) {
  brannic::testing::ScopedLogCapture capture;
  EXPECT_EQ(CloudItemFieldList({VISIBILITIES, ETAG}), "kind,etag");
  EXPECT_TRUE(capture.sink().Contains("file.permissions is deprecated. Use permissionsSummary"));
}

}  // namespace
