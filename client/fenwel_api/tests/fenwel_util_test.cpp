/*
 * Checks the helpers that turn API answers into sync data: field lists for requests, JSON files
 * into Item messages, date conversions, and the classification of HTTP responses. The conversion
 * tests parse literal JSON, convert it and inspect the resulting message. The response tests build
 * finished responses by hand, pass them to PreProcessHttpResponse and look at two results: the
 * status with its message, and the effect on a token bucket. That effect is observed first through
 * a counting stub and then through real buckets driven by a fake clock and a manual task runner,
 * which make pauses testable without waiting.
 */
#include "client/fenwel_api/fenwel_util.h"

#include <algorithm>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "testing/filesync/fake_clock.h"
#include "testing/filesync/manual_task_runner.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic::fenwel_api {
namespace {

using fenwel::ds::Item;

// A parse failure is reported together with the text, but does not end the test; the caller then
// goes on with whatever value resulted.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  std::istringstream stream(text);
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, &errors)) << text;
  return value;
}

// The JSON value dies on return, while the Item is a message holding its own copies, so it may be
// returned by value.
Item Convert(const std::string& json) {
  Json::Value value = Parse(json);
  Item item;
  ConvertFileToItem(sparrin::client::JsonCppData(value), &item);
  return item;
}

TEST(FieldNamesTest, SelectorSetsGiveTheirFieldLists) {
  // The capture has to exist before the calls below, since one of them logs the warning that is
  // checked.
  testing::ScopedLogCapture logs;
  using F = ItemField;
  // "kind" heads the list even when nothing is selected.
  EXPECT_EQ(ItemFieldNames({}), "kind");
  // This selector adds no name to the list; its one visible effect is the logged warning.
  EXPECT_EQ(ItemFieldNames({static_cast<F>(40)}), "kind");
  EXPECT_TRUE(logs.sink().Contains("file.permissions is deprecated. Use permissionsSummary"));
  // The same set goes to both functions, and each takes what concerns it: title and id land in the
  // item list, spellResponse in the response list.
  const std::set<F> mixed = {static_cast<F>(2), static_cast<F>(21), static_cast<F>(111)};
  EXPECT_EQ(ItemFieldNames(mixed), "kind,title,id");
  EXPECT_EQ(ResponseFieldNames(mixed), "kind,spellResponse");
  EXPECT_EQ(ItemFieldNames({static_cast<F>(1004)}), "kind,containsUnsubscribedChildren");
  EXPECT_EQ(ItemFieldNames({static_cast<F>(104)}), "kind,hasQuilletAddOn");
}

TEST(ConvertFileToItemTest, MembersBecomeItemFields) {
  const std::string three_byte = "\xe2\x82\xac";  // one character in three bytes
  // The text passes the 4000-byte limit by one byte, and the limit falls inside the last
  // character, after two of its three bytes.
  const std::string long_text = std::string(3998, 'a') + three_byte;  // 4001 bytes
  struct Case {
    std::string name;
    std::string json;
    std::function<void(const Item&)> check;
  };
  // In the colour rows the hex digits are read as one number: #ff0000 is 255 * 65536 = 16711680. A
  // colour that cannot be read leaves the field unset and logs an error, which is checked after
  // the loop.
  const Case cases[] = {
      {"empty object", "{}",
       [](const Item& item) {
         // Even an empty object sets these two fields, to empty strings. Comparing the serialized
         // bytes also catches any other field that became present, even with a default value.
         Item expected;
         expected.set_id("");
         expected.set_primary_sync_parent_id("");
         EXPECT_EQ(item.SerializeAsString(), expected.SerializeAsString());
       }},
      {"parents", R"({"id":"x","parents":[{"id":"p1"},{}]})",
       [](const Item& item) {
         ASSERT_EQ(item.parent_size(), 2);
         EXPECT_EQ(item.parent(0), "p1");
         // A parent without an id still takes its place as an empty string, so positions match the
         // JSON array.
         EXPECT_EQ(item.parent(1), "");
       }},
      {"long title and description",
       R"({"title":")" + long_text + R"(","description":")" + long_text + R"(","mimeType":")" +
           long_text + R"("})",
       [](const Item& item) {
         // The title is cut back to a whole character, so the partial one goes and 3998 bytes
         // remain. The description and MIME type are cut at exactly 4000 bytes, through the
         // character.
         EXPECT_EQ(item.title().size(), 3998u);
         EXPECT_EQ(item.description().size(), 4000u);
         EXPECT_EQ(item.mime_type().size(), 4000u);
       }},
      {"dates", R"({"createdDate":"no date","modifiedDate":"2100-01-01T00:00:00.123Z",
                    "modifiedByMeDate":"1900-01-01T00:00:00Z","lastViewedByMeDate":null})",
       [](const Item& item) {
         // -1 stands for a date that is missing or unreadable. Dates before 1970 are negative as
         // well, as the 1900 row shows, so a negative number alone does not mean failure.
         EXPECT_EQ(item.create_date_millis(), -1);
         EXPECT_EQ(item.modified_date_millis(), 4102444800123);
         EXPECT_EQ(item.modified_by_me_date_millis(), -2208988800000);
         EXPECT_EQ(item.last_viewed_by_me_date_millis(), -1);
       }},
      {"numbers in text", R"({"fileSize":"12abc","quotaBytesUsed":null,"version":"-7",
                              "recursiveFileSize":"99999999999999999999","folderColor":"x"})",
       [](const Item& item) {
         // Leading digits count and the rest is dropped, so "12abc" gives 12. Text without digits
         // gives 0, and a number too large for 64 bits stops at the maximum.
         EXPECT_EQ(item.file_size(), 12);
         // A null member still sets the field, to 0. An object in the same kind of place leaves it
         // unset, as the row on wrong types shows.
         EXPECT_TRUE(item.has_quota_bytes_used());
         EXPECT_EQ(item.quota_bytes_used(), 0);
         EXPECT_EQ(item.version(), -7);
         EXPECT_EQ(item.recursive_file_size(), INT64_MAX);
         EXPECT_EQ(item.folder_color(), 0);
       }},
      {"colours", R"({"folderColorRgb":"#ff0000"})",
       [](const Item& item) { EXPECT_EQ(item.folder_color_rgb(), 16711680); }},
      {"bad colour", R"({"folderColorRgb":"#zz"})",
       [](const Item& item) { EXPECT_FALSE(item.has_folder_color_rgb()); }},
      {"spaces", R"({"spaces":["fenwel","other","glimra"]})",
       [](const Item& item) {
         // The unknown name is dropped and leaves no gap: "glimra" moves up to index 1.
         ASSERT_EQ(item.spaces_size(), 2);
         EXPECT_EQ(item.spaces(0).space(), fenwel::ds::SpaceSpec::FENWEL);
         EXPECT_EQ(item.spaces(1).space(), fenwel::ds::SpaceSpec::GLIMRA);
       }},
      {"empty image metadata", R"({"imageMediaMetadata":{}})",
       [](const Item& item) {
         const auto& image = item.image_media_metadata();
         EXPECT_EQ(image.date_millis(), -1);
         // The metadata object being there is enough to set its numbers, each to 0, and its date
         // to -1.
         EXPECT_TRUE(image.has_width() && image.has_height() && image.has_rotation());
         EXPECT_EQ(image.width(), 0);
       }},
      {"image date", R"({"imageMediaMetadata":{"date":"2016:01:02 03:04:05","width":640}})",
       [](const Item& item) {
         // Read as UTC: midnight of 2 January 2016 is 1451692800 seconds, and 03:04:05 adds 11045.
         EXPECT_EQ(item.image_media_metadata().date_millis(), 1451703845000);
         EXPECT_EQ(item.image_media_metadata().width(), 640);
       }},
      {"capabilities win over top-level flags",
       R"({"editable":true,"canComment":false,
           "capabilities":{"canEdit":false,"canComment":true,"canShareAsReader":true,
                           "canUntrash":true,"canDelete":false}})",
       [](const Item& item) {
         // The two sources contradict each other on purpose: editable is true but canEdit is
         // false, and the nested value decides.
         EXPECT_FALSE(item.editable());
         EXPECT_TRUE(item.can_comment());
         EXPECT_TRUE(item.capabilities().can_share_as().reader());
         // A capability that the JSON does not name stays unset, while canDelete, given as false,
         // is present.
         EXPECT_FALSE(item.capabilities().can_share_as().has_writer());
         EXPECT_TRUE(item.capabilities().can_untrash());
         EXPECT_TRUE(item.capabilities().has_can_delete());
       }},
      {"roles", R"({"userPermission":{"role":"owner"}})",
       [](const Item& item) { EXPECT_EQ(item.user_role(), fenwel::ds::OWNER); }},
      {"unknown role", R"({"userPermission":{"role":"Owner"}})",
       [](const Item& item) { EXPECT_FALSE(item.has_user_role()); }},
      {"action items", R"({"actionItems":[{"type":"MENTION","id":"a1"},{"type":"odd"}]})",
       [](const Item& item) {
         ASSERT_EQ(item.action_items_size(), 2);
         EXPECT_TRUE(item.action_items(0).has_type());
         EXPECT_EQ(item.action_items(0).type(), fenwel::ds::MENTION);
         EXPECT_EQ(item.action_items(0).id(), "a1");
         // An unknown type does not drop the action item; the entry is kept with its type unset.
         EXPECT_FALSE(item.action_items(1).has_type());
       }},
      {"users", R"({"owners":[{"id":"u1","displayName":"U","picture":{"url":"p"},
                                "emailAddress":"u@x"}],"lastModifyingUser":{"id":"u2"}})",
       [](const Item& item) {
         ASSERT_EQ(item.owners_size(), 1);
         // The JSON names no type for a user, so the conversion supplies USER. The nested picture
         // url is flattened into photo_url.
         EXPECT_EQ(item.owners(0).type(), fenwel::ds::Permission::USER);
         EXPECT_EQ(item.owners(0).photo_url(), "p");
         EXPECT_EQ(item.owners(0).email_address(), "u@x");
         EXPECT_EQ(item.last_modifying_user().id(), "u2");
         EXPECT_TRUE(item.last_modifying_user().has_type());
       }},
      {"export links keep member order", R"({"exportLinks":{"b/x":"u1","a/y":"u2"}})",
       [](const Item& item) {
         ASSERT_EQ(item.export_links_size(), 2);
         EXPECT_EQ(item.export_links(0).mime_type() + item.export_links(1).mime_type(),
                   "a/yb/x");  // jsoncpp keeps members sorted by name
       }},
      {"permission summary", R"({"permissionsSummary":{"visibility":[{"type":"domain",
          "domain":"x.test","withLink":true}],"selectPermissions":[{"type":"user","role":"writer",
          "userId":"u"}]}})",
       [](const Item& item) {
         const auto& summary = item.permission_summary();
         // The count is set although the JSON has no such member.
         EXPECT_TRUE(summary.has_entry_count());
         ASSERT_EQ(summary.visibility_size(), 1);
         EXPECT_EQ(summary.visibility(0).type(), fenwel::ds::Permission::DOMAIN);
         // For a domain entry the name comes from the "domain" member.
         EXPECT_EQ(summary.visibility(0).name(), "x.test");
         EXPECT_EQ(summary.select_permissions(0).role(), fenwel::ds::WRITER);
       }},
      {"wrong-typed members are skipped",
       R"({"id":5,"title":7,"labels":{"starred":"yes","hidden":true},"fileSize":{},
           "parents":"p","owners":[3],"detectors":["d",1]})",
       [](const Item& item) {
         // The id is always set, so a number in its place gives an empty string, while a
         // wrong-typed title is left absent.
         EXPECT_EQ(item.id(), "");
         EXPECT_FALSE(item.has_title());
         EXPECT_FALSE(item.has_starred());
         // A bad sibling does not spoil the rest of its object: "starred" is skipped and "hidden"
         // is still read.
         EXPECT_TRUE(item.hidden());
         EXPECT_FALSE(item.has_file_size());
         EXPECT_EQ(item.parent_size(), 0);
         EXPECT_EQ(item.owners_size(), 0);
         // Of the two elements the string is kept and the number dropped.
         ASSERT_EQ(item.detectors_size(), 1);
       }},
      {"always-set and renamed members", R"({"hasQuilletAddOn":true,"recencyReason":"odd",
                                             "primarySyncParentId":"s"})",
       [](const Item& item) {
         EXPECT_TRUE(item.has_quillet_add_on());
         // A reason that is not recognised leaves the field unset rather than falling back to some
         // default.
         EXPECT_FALSE(item.has_recency_date_reason());
         EXPECT_EQ(item.primary_sync_parent_id(), "s");
       }},
  };
  // Opened once around the loop, so it also collects what the single rows log.
  testing::ScopedLogCapture logs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(Convert(c.json));
  }
  EXPECT_TRUE(logs.sink().Contains("Bad folder error [#zz]"));
}

TEST(ConvertFileToItemTest, HostileFilesConvertWithoutHarm) {
  // A valid file touching many kinds of member: strings, an escape, nested objects, arrays, a date
  // and a colour.
  const std::string good =
      R"({"id":"a","title":"t\u00e9","parents":[{"id":"p"}],"fileSize":"12","labels":{"starred":true},
          "capabilities":{"canEdit":true},"imageMediaMetadata":{"date":"2016:01:02 03:04:05"},
          "exportLinks":{"a":"b"},"spaces":["fenwel"],"folderColorRgb":"#fff"})";
  // The fixed seed repeats the same mutations on every run, so a failing round can be reproduced.
  std::mt19937 random(11);
  testing::ScopedLogCapture quiet;
  for (int round = 0; round < 3000; ++round) {
    std::string mutated = good;
    // One to three bytes are overwritten in place. The length never changes, and the text stays
    // close enough to JSON for some of the rounds to parse.
    for (int n = 1 + random() % 3; n > 0; --n) {
      // Mostly characters with a meaning in JSON. The literal holds 14 of them, so index 14 picks
      // its terminating null, which makes 15 choices.
      mutated[random() % mutated.size()] = "{}[]\":,0aZ#\\ -"[random() % 15];
    }
    Json::Value value;
    std::istringstream stream(mutated);
    std::string errors;
    try {
      // The parser may refuse a text by returning false or by throwing. Either way there is no
      // value to convert and the round is skipped.
      if (!Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, &errors)) continue;
    } catch (const std::exception&) {
      continue;
    }
    Item item;
    // Outside the try block, so an exception from the conversion fails the test instead of being
    // taken for a parse error.
    ConvertFileToItem(sparrin::client::JsonCppData(value), &item);
    // What survived the mutation arrives as it stands; what changed type is left out.
    SCOPED_TRACE(mutated);
    // The expected text: an empty string for anything but a string member, just as the conversion
    // sets the id. The object check comes first because jsoncpp does not allow member lookups on
    // other types such as arrays.
    auto text_of = [](const Json::Value& object, const char* name) {
      if (!object.isObject() || !object.isMember(name)) return std::string();
      const Json::Value& member = object[name];
      return member.isString() ? member.asString() : std::string();
    };
    ASSERT_EQ(item.id(), text_of(value, "id"));
    // The member by its name's bounds, without making a key.
    auto member_of = [](const Json::Value& object, const std::string& name) {
      // Gives a null pointer when the member is absent, which the callers below test for.
      return object.find(name.data(), name.data() + name.size());
    };
    // A mutation can change what the outermost value is, so it is checked before the lookup.
    const Json::Value* parents = value.isObject() ? member_of(value, "parents") : nullptr;
    if (parents != nullptr && parents->isArray()) {
      // Every array element counts as a parent, even one that is no longer an object; its id is
      // then expected to be empty.
      ASSERT_EQ(item.parent_size(), static_cast<int>(parents->size()));
      for (Json::ArrayIndex i = 0; i < parents->size(); ++i) {
        ASSERT_EQ(item.parent(static_cast<int>(i)), text_of((*parents)[i], "id"));
      }
    } else {
      ASSERT_EQ(item.parent_size(), 0);
    }
    const Json::Value* labels = value.isObject() ? member_of(value, "labels") : nullptr;
    const Json::Value* starred =
        labels != nullptr && labels->isObject() ? member_of(*labels, "starred") : nullptr;
    // Checked only while the value is still a boolean; in the other rounds this test says nothing
    // about the field.
    if (starred != nullptr && starred->isBool()) {
      ASSERT_TRUE(item.has_starred());
      ASSERT_EQ(item.starred(), starred->asBool());
    }
  }
}

TEST(ConvertSpellCorrectionsTest, FragmentsKeepTheirOrder) {
  Json::Value value = Parse(R"({"spellCorrections":[{"spellFragments":[{"original":"teh",
      "correction":"the","status":"INCORRECT"},{"original":"x","status":null}]},{}]})");
  fenwel::ds::SpellResponse spell;
  ConvertSpellCorrections(sparrin::client::JsonCppData(value), &spell);
  // The second correction has no fragments and adds no result, so two array elements give one.
  ASSERT_EQ(spell.spell_result_size(), 1);
  ASSERT_EQ(spell.spell_result(0).fragment_size(), 2);
  EXPECT_EQ(spell.spell_result(0).fragment(0).correction(), "the");
  EXPECT_EQ(spell.spell_result(0).fragment(0).status(), fenwel::ds::SpellFragment::INCORRECT);
  // A null status becomes UNFLAGGED, where "INCORRECT" maps to the value of that name.
  EXPECT_EQ(spell.spell_result(0).fragment(1).status(), fenwel::ds::SpellFragment::UNFLAGGED);
}

TEST(DateConversionTest, MillisAndDateTimesRoundTrip) {
  EXPECT_EQ(ImageDateToMillis("2016:01:02 03:04:05"), 1451703845000);
  // Each text misses the form in one way: empty, dashes for colons, a T for the space, and seconds
  // of a single digit.
  for (const char* bad : {"", "2016-01-02 03:04:05", "2016:01:02T03:04:05", "2016:01:02 03:04:5"}) {
    EXPECT_EQ(ImageDateToMillis(bad), -1) << bad;
  }
  // -1 is what the conversions to milliseconds give for an unreadable date, so on the way back it
  // has to become an invalid date and not the last millisecond of 1969.
  EXPECT_FALSE(MillisToDateTime(-1).valid());
  sparrin::client::DateTime date = MillisToDateTime(4102444800123);
  // The last three digits split off as the fraction: 123 ms are 123000 microseconds.
  EXPECT_EQ(date.seconds, 4102444800);
  EXPECT_EQ(date.microseconds, 123000);
  EXPECT_EQ(RfcDateToMillis(date), 4102444800123);
}

// Stands in for a real bucket and counts the calls, so a test can tell "no call" from "called
// once" in either direction.
class CountingBucket : public CapacityFeedback {
 public:
  void IncreaseCapacity() override { ++increases; }
  void DecreaseCapacity() override { ++decreases; }
  int increases = 0;
  int decreases = 0;
};

// A finished response with `code` and `body` (no body reader when `body` is null).
std::unique_ptr<sparrin::client::HttpResponse> Response(int32_t code, const char* body,
                                                        sparrin::client::Status transport = {}) {
  auto response = std::make_unique<sparrin::client::HttpResponse>();
  if (!transport.ok()) {
    // A response has either a transport failure or an HTTP code. With a failure, the code argument
    // is ignored.
    response->state()->set_transport_status(transport);
  } else {
    response->state()->set_http_code(code);
  }
  if (body != nullptr) {
    // The body must be written before the reader is taken from the writer. An empty string still
    // yields a reader, which is a different case from null.
    response->body_writer()->Write(body);
    response->set_body_reader(response->body_writer()->NewDataReader());
  }
  // Comes last: it marks the response as finished, judging by the status or code set above.
  response->state()->AutoTransitionAndNotifyIfDone();
  return response;
}

TEST(PreProcessHttpResponseTest, EveryOutcomeHasItsStatusAndBucketCall) {
  // Moves a reason 300 bytes into the body. Two rows with the same reasons show the effect: at the
  // start they give QUOTA_EXCEEDED and a decrease, behind the padding just PERMISSION_DENIED and
  // no call.
  const std::string pad(300, ' ');
  struct Case {
    int32_t code;
    std::string body;  // "<none>": no body reader
    // A failure below HTTP. Timeouts and refused connections count as being offline, other
    // failures as temporary, and the bucket is left alone in these rows.
    sparrin::client::Status transport;
    // The order of reasons in the body does not decide: teamFenwelFileLimitExceeded followed by
    // domainPolicy gives the domain policy status.
    Status status;
    // Answers with TEMPORARILY_UNAVAILABLE carry the bare "HTTP 503" form, while other HTTP
    // failures add the reason phrase in brackets.
    std::string message;
    // Raised by the rows that end in SUCCESS, which include 308. The 202 row is no success: it
    // gives kHttpError and no call.
    int increases;
    // Goes with throttling and server errors. A 403 counts when its body names a quota or rate
    // reason, and also when there is no body reader to tell.
    int decreases;
  };
  using S = sparrin::client::Status;
  const Case cases[] = {
      {0, "", S(sparrin::client::DEADLINE_EXCEEDED, "Request timed out"), UNAVAILABLE_WHILE_OFFLINE,
       "Network error Request timed out", 0, 0},
      {0, "", S(sparrin::client::UNAVAILABLE, "refused"), UNAVAILABLE_WHILE_OFFLINE,
       "Network error refused", 0, 0},
      {0, "", S(sparrin::client::INTERNAL, "odd"), TEMPORARILY_UNAVAILABLE, "Transport error: odd",
       0, 0},
      {400, R"({"reason": "shareOutNotPermittedForContent",})", S(), kShareOutNotPermitted,
       "HTTP 400 (Http(400) Bad Request)", 0, 0},
      {400, "{}", S(), INVALID_ARGUMENT, "HTTP 400 (Http(400) Bad Request)", 0, 0},
      {401, "{}", S(), AUTH_ERROR, "HTTP 401 (Http(401) Unauthorized)", 0, 0},
      {403, "<none>", S(), PERMISSION_DENIED, "HTTP 403 (Http(403) Forbidden)", 0, 1},
      {403, R"("reason": "teamFenwelFileLimitExceeded",)", S(), kTfFileLimitExceeded,
       "HTTP 403 (Http(403) Forbidden)", 0, 0},
      {403, R"("reason": "teamFenwelFileLimitExceeded", "reason": "domainPolicy",)", S(),
       kDomainPolicyRestricted, "HTTP 403 (Http(403) Forbidden)", 0, 0},
      {403, R"("reason": "domainPolicy",)", S(), kDomainPolicyRestricted,
       "HTTP 403 (Http(403) Forbidden)", 0, 0},
      {403, R"("reason": "quotaExceeded", "reason": "userRateLimitExceeded",)", S(), QUOTA_EXCEEDED,
       "HTTP 403 (Http(403) Forbidden)", 0, 1},
      {403, pad + R"("reason": "quotaExceeded", "reason": "userRateLimitExceeded",)", S(),
       PERMISSION_DENIED, "HTTP 403 (Http(403) Forbidden)", 0, 0},
      {403, R"("reason": "rateLimitExceeded",)", S(), TEMPORARILY_UNAVAILABLE, "HTTP 403", 0, 1},
      {403, R"("reason": "rateLimitExceeded")", S(), PERMISSION_DENIED,
       "HTTP 403 (Http(403) Forbidden)", 0, 0},  // the comma belongs to the reason text
      {404, "", S(), UNAVAILABLE_RESOURCE, "HTTP 404 (Http(404) Not Found)", 0, 0},
      {412, "", S(), PRECONDITION_FAILED, "HTTP 412 (Http(412) Precondition Failed)", 0, 0},
      {500, R"("reason": "responseTooLarge",)", S(), kResponseTooLarge,
       "HTTP 500 (Http(500) Internal Server Error)", 0, 1},
      {500, "{}", S(), TEMPORARILY_UNAVAILABLE, "HTTP 500", 0, 1},
      {503, pad + pad + R"("reason": "transientError", DIRENTRY_EXISTS:)", S(), kHttpError,
       "Http Conflict", 0, 1},
      {503, R"("reason": "transientError",)", S(), TEMPORARILY_UNAVAILABLE, "HTTP 503", 0, 1},
      {200, "", S(), SUCCESS, "", 1, 0},
      {201, "", S(), SUCCESS, "", 1, 0},
      {204, "", S(), SUCCESS, "", 1, 0},
      {206, "", S(), SUCCESS, "", 1, 0},
      {308, "", S(), SUCCESS, "", 1, 0},
      {429, "", S(), TEMPORARILY_UNAVAILABLE, "HTTP 429", 0, 1},
      {599, "", S(), TEMPORARILY_UNAVAILABLE, "HTTP 599", 0, 1},
      {202, "", S(), kHttpError, "HTTP 202 (Http(202) OK)", 0, 0},
      {409, "", S(), kHttpError, "HTTP 409 (Http(409) Conflict)", 0, 0},
      {304, "", S(), kHttpError, "HTTP 304 (Http(304) Unknown)", 0, 0},
  };
  testing::ScopedLogCapture logs;
  for (const Case& c : cases) {
    // Cuts the body to 60 characters, since the padded ones would flood the trace.
    SCOPED_TRACE(std::to_string(c.code) + " " + c.body.substr(0, 60));
    auto response = Response(c.code, c.body == "<none>" ? nullptr : c.body.c_str(), c.transport);
    // Fresh for each row, so the counts come from a single call.
    CountingBucket bucket;
    StatusWithMessage result;
    // A new result starts out as a failure; a path that forgot to set it could not pass for
    // success.
    EXPECT_EQ(result.status, kHttpError);
    EXPECT_EQ(result.message, "Unknown error.");
    PreProcessHttpResponse(response.get(), &result, &bucket);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(bucket.increases, c.increases);
    EXPECT_EQ(bucket.decreases, c.decreases);
    if (c.message == "Http Conflict") {
      // For this row the function also rewrites the response itself: it arrived as 503 and leaves
      // as 409. The marker text is found 600 bytes in, beyond where the padded quota reasons are
      // still noticed.
      EXPECT_EQ(response->http_code(), 409);
    }
    StatusWithMessage without_bucket;
    // Has no checks on the result; it shows that a null bucket together with a missing body reader
    // gets through for every code. The temporary response lives until the call returns.
    PreProcessHttpResponse(Response(c.code, nullptr, c.transport).get(), &without_bucket, nullptr);
  }
  // Logged by the 403 rows whose response has no reader.
  EXPECT_TRUE(logs.sink().Contains("HTTP 403 response has no body reader."));
}

TEST(CloudStoreLogTest, FailuresAreLoggedWithTheirBody) {
  testing::ScopedLogCapture logs(FINE);
  // The log line joins the code, the reason phrase and the url given here; the body follows
  // between markers.
  CloudStoreLog(Response(404, "{\"error\":1}").get(), "https://h/files/x");
  EXPECT_TRUE(
      logs.sink().Contains("HTTP 404 (Http(404) Not Found) when getting https://h/files/x"));
  EXPECT_TRUE(logs.sink().Contains("[begin response body]  ----------\n{\"error\":1}\n"));
}

}  // namespace
}  // namespace brannic::fenwel_api

namespace brannic::fenwel_api {
namespace {

// A throttled answer recorded into a shared session shrinks the bucket when the session ends;
// a success alone does not.
TEST(PreProcessHttpResponseTest, ASessionCarriesTheOutcomeToItsBucket) {
  testing::FakeClock clock;
  testing::ManualTaskRunner runner;
  testing::ScopedLogCapture quiet;
  options::TokenBucketOptions options;
  options.set_decrease_interval_ms(1000);
  auto bucket = TokenBucket::Create(&runner, options, &clock);
  // The starting capacity, against which both sessions are measured.
  const int32_t full = bucket->capacity();
  // Moves past the decrease interval of 1000 ms set above, so the interval does not stand in the
  // way of a decrease.
  clock.AdvanceMillis(2000);
  {
    // The inner scope ends the session, which is when its outcome reaches the bucket. The capacity
    // is therefore read after the closing brace.
    auto session = TokenBucketSession::Create(bucket.get());
    StatusWithMessage result;
    PreProcessHttpResponse(Response(200, "").get(), &result, session.get());
    EXPECT_EQ(result.status, SUCCESS);
  }
  EXPECT_EQ(bucket->capacity(), full);
  {
    auto session = TokenBucketSession::Create(bucket.get());
    StatusWithMessage ok, throttled;
    PreProcessHttpResponse(Response(200, "").get(), &ok, session.get());
    // The success recorded before it in the same session does not cancel the throttled answer.
    PreProcessHttpResponse(Response(503, "").get(), &throttled, session.get());
    EXPECT_EQ(throttled.status, TEMPORARILY_UNAVAILABLE);
  }
  // One halving for the whole session, in integer division.
  EXPECT_EQ(bucket->capacity(), full / 2);
  StatusWithMessage without;
  // A null session is accepted, and the answer is classified as usual.
  PreProcessHttpResponse(Response(429, "").get(), &without,
                         static_cast<TokenBucketSession*>(nullptr));
  EXPECT_EQ(without.message, "HTTP 429");
}

// A throttled answer naming a pause holds every request of the bucket it drew from until the
// pause is over, however soon its caller retries.
TEST(PreProcessHttpResponseTest, RetryAfterHoldsTheBucketForThePauseTheServerAsked) {
  struct Case {
    int32_t code;
    const char* retry_after;  // null: no header
    // The pause read from the header, before the bucket applies its own cap; 0 means that requests
    // go on at once.
    int64_t hold_ms;
  };
  // Blanks around the number are ignored. Empty, negative and past-dated values ask for no pause,
  // and an oversized number is held to one day. With 200 and 404 the header has no effect.
  const Case cases[] = {
      {429, "2", 2000},   {503, "2", 2000},
      {500, " 7 ", 7000}, {429, nullptr, 0},
      {429, "", 0},       {429, "Wed, 21 Oct 2015 07:28:00 GMT", 0},
      {429, "-3", 0},     {429, "99999999999999999999", 86400 * 1000},
      {200, "2", 0},      {404, "2", 0},
  };
  testing::ScopedLogCapture quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + (c.retry_after ? c.retry_after : "<none>"));
    testing::FakeClock clock;
    testing::ManualTaskRunner runner;
    auto bucket = TokenBucket::Create(&runner, options::TokenBucketOptions(), &clock);
    auto response = Response(c.code, "");
    if (c.retry_after != nullptr) response->AddHeader("Retry-After", c.retry_after);
    StatusWithMessage result;
    {
      // The session ends before a token is asked for, so the bucket already knows the pause.
      auto session = TokenBucketSession::Create(bucket.get());
      PreProcessHttpResponse(response.get(), &result, session.get());
    }
    int served = 0;
    bucket->GetToken([&] { ++served; });
    if (c.hold_ms == 0) {
      // Without a hold the callback runs inside GetToken(), with no task to run first.
      EXPECT_EQ(served, 1);
      continue;
    }
    // The bucket caps what a server may ask for at an hour.
    const int64_t held = std::min<int64_t>(c.hold_ms, 3600 * 1000);
    EXPECT_EQ(served, 0);
    ASSERT_EQ(runner.posted.size(), 1u);
    // The waiting request is covered by one delayed task, set for exactly the length of the hold.
    EXPECT_EQ(runner.posted[0].first, static_cast<uint32_t>(held));
    // Stops one millisecond short, where running the tasks must not yet grant the token; the last
    // millisecond then must.
    clock.AdvanceMillis(held - 1);
    runner.RunAll();
    EXPECT_EQ(served, 0) << "granted before the pause was over";
    clock.AdvanceMillis(1);
    runner.RunAll();
    EXPECT_EQ(served, 1);
  }
}

TEST(PreProcessHttpResponseTest, RetryAfterReachesTheBucketThroughPlainFeedback) {
  testing::FakeClock clock;
  testing::ManualTaskRunner runner;
  testing::ScopedLogCapture quiet;
  auto bucket = TokenBucket::Create(&runner, options::TokenBucketOptions(), &clock);
  auto response = Response(429, "");
  // Written in lower case, as header names are matched without regard to case.
  response->AddHeader("retry-after", "2");
  EXPECT_EQ(RetryAfterMs(*response), 2000);
  // Reports straight to the bucket. Unlike with a session, nothing has to end first: the hold is
  // in force while feedback is still in scope.
  BucketFeedback feedback(bucket.get());
  StatusWithMessage result;
  PreProcessHttpResponse(response.get(), &result, &feedback);
  EXPECT_EQ(result.status, TEMPORARILY_UNAVAILABLE);
  int served = 0;
  bucket->GetToken([&] { ++served; });
  EXPECT_EQ(served, 0);
  clock.AdvanceMillis(2000);
  runner.RunAll();
  EXPECT_EQ(served, 1);
  // A shorter pause asked later does not cut the longer one short.
  bucket->HoldFor(5000);
  bucket->HoldFor(1000);
  bucket->GetToken([&] { ++served; });
  ASSERT_EQ(runner.posted.size(), 1u);
  // The remaining task is set for the longer pause; had the later call won, it would read 1000.
  EXPECT_EQ(runner.posted[0].first, 5000u);
}

// A Retry-After given as an HTTP date, in each of its forms, asks for the time until that date on
// the wall clock; a date that has passed, or a value that is neither a date nor seconds, asks for
// no pause.
TEST(RetryAfterMsTest, AnHttpDateAsksForTheTimeUntilIt) {
  testing::FakeClock clock;
  clock.SetWallMicros(int64_t{1700000000} * 1000000);  // Tue, 14 Nov 2023 22:13:20 GMT
  // The first three rows are one moment in the three HTTP date forms, 30 seconds after the clock.
  // Dates further off are capped at a day, so two years ahead gives 86400000 ms. The rows after
  // that break the form one part at a time: zone, trailing text, day, hour, weekday and month.
  const std::pair<const char*, int64_t> cases[] = {
      {"Tue, 14 Nov 2023 22:13:50 GMT", 30000},
      {"Tuesday, 14-Nov-23 22:13:50 GMT", 30000},
      {"Tue Nov 14 22:13:50 2023", 30000},
      {"Wed Nov  1 00:00:00 2023", 0},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Tue, 14 Nov 2023 22:13:20 GMT", 0},
      {"Tue, 14 Nov 2023 22:13:21 GMT", 1000},
      {"Wed, 15 Nov 2023 22:13:20 GMT", 86400 * 1000},
      {"Fri, 14 Nov 2025 22:13:20 GMT", 86400 * 1000},
      {"Tue, 14 Nov 2023 22:13:50 UTC", 0},
      {"Tue, 14 Nov 2023 22:13:50", 0},
      {"Tue, 14 Nov 2023 22:13:50 GMT junk", 0},
      {"Tue, 32 Nov 2023 22:13:50 GMT", 0},
      {"Tue, 14 Nov 2023 24:13:50 GMT", 0},
      {"14 Nov 2023 22:13:50 GMT", 0},
      {"Tue, 14 Nvm 2023 22:13:50 GMT", 0},
      {"30 seconds", 0},
      {"30", 30000},
  };
  for (const auto& [value, pause_ms] : cases) {
    SCOPED_TRACE(value);
    auto response = Response(503, "");
    response->AddHeader("Retry-After", value);
    // The response carries no Date header, so the given clock is what the date is measured
    // against.
    EXPECT_EQ(RetryAfterMs(*response, &clock), pause_ms);
  }
}

// A dated Retry-After is reckoned from the answer's own Date, whatever the device's clock says: a
// phone a year behind or ahead pauses as long as the server asked, not an hour or nothing. An
// answer without a readable Date falls back to the device's clock.
TEST(RetryAfterMsTest, AnHttpDateIsReadAgainstTheAnswersOwnDate) {
  constexpr int64_t kYearMicros = int64_t{365} * 86400 * 1000000;
  // The moment that the rows call the server's time. The Retry-After date used in the loop lies 30
  // seconds after it.
  constexpr int64_t kServerNowMicros = int64_t{1700000000} * 1000000;  // 14 Nov 2023 22:13:20
  struct Case {
    const char* name;
    int64_t device_micros;
    const char* date;  // nullptr: no Date header
    int64_t pause_ms;
  };
  // In the row where the server is past the date, its Date is 22:14:00 against a Retry-After of
  // 22:13:50, so the wait is already over. Without a Date, a device a year ahead sees the date as
  // long gone and gets 0.
  const Case cases[] = {
      {"device in step", kServerNowMicros, "Tue, 14 Nov 2023 22:13:20 GMT", 30000},
      {"device a year behind", kServerNowMicros - kYearMicros, "Tue, 14 Nov 2023 22:13:20 GMT",
       30000},
      {"device a year ahead", kServerNowMicros + kYearMicros, "Tue, 14 Nov 2023 22:13:20 GMT",
       30000},
      {"date with blanks", kServerNowMicros - kYearMicros, "  Tue, 14 Nov 2023 22:13:20 GMT ",
       30000},
      {"obsolete date form", kServerNowMicros + kYearMicros, "Tuesday, 14-Nov-23 22:13:20 GMT",
       30000},
      {"server already past the date", kServerNowMicros, "Tue, 14 Nov 2023 22:14:00 GMT", 0},
      {"no Date, device in step", kServerNowMicros, nullptr, 30000},
      {"no Date, device a year ahead", kServerNowMicros + kYearMicros, nullptr, 0},
      {"unreadable Date, device in step", kServerNowMicros, "yesterday", 30000},
      {"empty Date, device in step", kServerNowMicros, "", 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeClock clock;
    clock.SetWallMicros(c.device_micros);
    auto response = Response(503, "");
    response->AddHeader("Retry-After", "Tue, 14 Nov 2023 22:13:50 GMT");
    // An empty text still adds the header, which makes it an unreadable Date rather than a missing
    // one.
    if (c.date != nullptr) response->AddHeader("Date", c.date);
    EXPECT_EQ(RetryAfterMs(*response, &clock), c.pause_ms);
  }
}

// The classification reads a dated Retry-After on the wall clock, as a server means it, and holds
// the bucket on the bucket's own clock until then; the seconds form holds it the same way.
TEST(PreProcessHttpResponseTest, RetryAfterAsAnHttpDateHoldsTheBucketUntilThatTime) {
  testing::ScopedLogCapture quiet;
  char ahead[64];
  // Taken from the real clock, because PreProcessHttpResponse is given none here. The fake clock
  // below drives the bucket alone.
  const time_t then = time(nullptr) + 30;
  struct tm parts = {};
  // Broken down in UTC, since the format string writes GMT as fixed text.
  gmtime_r(&then, &parts);
  // strftime returns 0 when the text does not fit. The day and month names come out in English
  // under the C locale that a program starts with.
  ASSERT_GT(strftime(ahead, sizeof ahead, "%a, %d %b %Y %H:%M:%S GMT", &parts), 0u);
  // The cast gives both elements one type, as the braced list needs: an array of char and a
  // literal would not agree.
  for (const char* value : {static_cast<const char*>(ahead), "30"}) {
    SCOPED_TRACE(value);
    testing::FakeClock clock;
    testing::ManualTaskRunner runner;
    auto bucket = TokenBucket::Create(&runner, options::TokenBucketOptions(), &clock);
    auto response = Response(503, "");
    response->AddHeader("Retry-After", value);
    StatusWithMessage result;
    BucketFeedback feedback(bucket.get());
    PreProcessHttpResponse(response.get(), &result, &feedback);
    int served = 0;
    for (int i = 0; i < 9; ++i) bucket->GetToken([&] { ++served; });
    EXPECT_EQ(served, 0);
    ASSERT_FALSE(runner.posted.empty());
    // Whole seconds of a date: a little under 30 s are left of it by now.
    const int64_t held = runner.posted[0].first;
    // The margin below 30 seconds covers the fraction lost to whole seconds and the time since the
    // date was written.
    EXPECT_GT(held, 28000);
    EXPECT_LE(held, 30000);
    clock.AdvanceMillis(held - 1);
    runner.RunAll();
    EXPECT_EQ(served, 0) << "granted before the date";
    clock.AdvanceMillis(1);
    runner.RunAll();
    // Asks for at least one of the nine waiting requests, not for all: the end of the pause is
    // what is tested, not how many tokens the bucket then has.
    EXPECT_GT(served, 0);
  }
}

}  // namespace
}  // namespace brannic::fenwel_api
