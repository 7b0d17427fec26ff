// The store's team spaces and change feeds.
#include "client/fenwel_api/tests/fenwel_v2_cloud_store_test_fixture.h"

namespace brannic::fenwel_api {
namespace {

// ---- team spaces ----

TEST_F(TeamSpaceTest, ListingPagesThroughEveryTeamSpace) {
  Start();
  // The capture lives for the whole test, so each count below is cumulative: the line about having
  // no team fenwels comes from the first, unseeded listing, and the paging lines come from the
  // seeded one.
  ScopedLogCapture capture;
  auto none = List();
  EXPECT_EQ(none->status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(none->item_size(), 0);
  EXPECT_EQ(CountLines(capture, "User has no team fenwels."), 1);
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(Query(log[0], "maxResults"), "100");
  // rfind with position 0 can match only at the start, so this checks the prefix of the field list
  // and leaves the fields after it open.
  EXPECT_EQ(Query(log[0], "fields").rfind("nextPageToken,items(id,name,", 0), 0u);

  Json::Value seed;
  // With 100 asked for per page, 250 spaces arrive as 100, 100 and 50. That gives three requests
  // and two lines about another page, at counts 100 and 200. Starting the ids at 1000 keeps them
  // all the same width, so text order and numeric order agree.
  for (int i = 0; i < 250; ++i) {
    Json::Value team;
    team["id"] = "t" + std::to_string(1000 + i);
    team["name"] = "Team " + std::to_string(i);
    seed["teamfenwels"].append(team);
  }
  cloud_->Seed(seed);
  // Reading the log also empties it. The result is dropped here so that the count of 3 below
  // covers the seeded listing alone.
  ApiLog();
  auto all = List();
  EXPECT_EQ(all->status(), fenwel::ds::SUCCESS);
  ASSERT_EQ(all->item_size(), 250);
  EXPECT_EQ(all->item(0).id(), "t1000");
  EXPECT_EQ(all->item(249).title(), "Team 249");
  EXPECT_EQ(all->item(7).team_fenwel_id(), "t1007");
  EXPECT_EQ(CountLines(capture, "Getting another page of team fenwels. Count = 100"), 1);
  EXPECT_EQ(CountLines(capture, "Getting another page of team fenwels. Count = 200"), 1);
  EXPECT_EQ(ApiLog().size(), 3u);

  // A failed page ends the call with the failure.
  Json::Value failure;
  failure[0]["status"] = 500;
  failure[0]["reason"] = "backendError";
  cloud_->Script("/fenwel/apiv2/teamfenwels", failure);
  EXPECT_NE(List()->status(), fenwel::ds::SUCCESS);
  Json::Value garbage;
  // The body is a string holding JSON that is cut off, not a JSON value as in the next test, so
  // the client's parser is what fails. The outcome is an HTTP error with its own message, not an
  // empty list.
  garbage[0]["body"] = "{\"items\": [";
  cloud_->Script("/fenwel/apiv2/teamfenwels", garbage);
  auto broken = List();
  EXPECT_EQ(static_cast<Status>(broken->status()), kHttpError);
  EXPECT_EQ(broken->error_message(), "Couldn't parse team fenwels response.");
}

// One scripted answer carries three spaces: a full one, a sparse one with a bad colour, and one
// with no id. All three must come back as items, so a bad member costs that member and not the
// whole space or listing.
TEST_F(TeamSpaceTest, TeamSpaceObjectsBecomeItems) {
  Start();
  Json::Value answer;
  Json::Value& items = answer[0]["body"]["items"];
  items[0]["id"] = "t1";
  // Titles are cut to 4000 characters, so a 5000 character name shows the limit.
  items[0]["name"] = std::string(5000, 'n');
  // The six hex digits are read as one number: 0x00ff00 is 255 * 256 = 65280. A value that is not
  // in this form, such as "green" below, leaves the colour unset and logs a line.
  items[0]["colorRgb"] = "#00ff00";
  // Midnight UTC on this day is 1704067200 seconds after the epoch, hence 1704067200000 ms. The
  // object has no modification date, and the item's modified date takes the same value.
  items[0]["createdDate"] = "2024-01-01T00:00:00.000Z";
  items[0]["capabilities"]["canEdit"] = true;
  items[0]["capabilities"]["canDeleteTeamFenwel"] = false;
  items[0]["capabilities"]["canPrint"] = "yes";  // mistyped: skipped
  items[0]["restrictions"]["domainUsersOnly"] = true;
  items[0]["permissionsSummary"]["memberCount"] = 12;
  items[0]["primaryDomainName"] = "example.test";
  items[1]["id"] = "t2";
  items[1]["colorRgb"] = "green";
  items[1]["trusted"] = false;
  items[2]["name"] = "no id";
  cloud_->Script("/fenwel/apiv2/teamfenwels", answer);
  // The expected assertion is the one raised by the third space, which has no id. It is announced
  // before the listing runs; the item is still returned, with an empty id.
  metrics_.ExpectAssertions(1);
  ScopedLogCapture capture;
  auto list = List();
  ASSERT_EQ(list->item_size(), 3);
  const fenwel::ds::Item& first = list->item(0);
  EXPECT_EQ(first.title().size(), 4000u);
  EXPECT_EQ(first.team_fenwel_root_data().color_rgb(), 65280);
  // The first space has no "trusted" member and counts as trusted; the second turns it off with an
  // explicit false. Absent and false therefore differ.
  EXPECT_TRUE(first.team_fenwel_root_data().trusted());
  EXPECT_EQ(first.create_date_millis(), 1704067200000);
  EXPECT_EQ(first.modified_date_millis(), 1704067200000);
  EXPECT_TRUE(first.capabilities().can_edit());
  // Presence and value are checked apart: a capability sent as false is set and false, while the
  // mistyped canPrint stays unset. Testing can_print() alone could not tell those two cases apart.
  EXPECT_TRUE(first.capabilities().has_can_delete());
  EXPECT_FALSE(first.capabilities().can_delete());
  EXPECT_FALSE(first.capabilities().has_can_print());
  EXPECT_TRUE(first.restrictions().domain_users_only());
  EXPECT_EQ(first.permission_summary().member_count(), 12);
  EXPECT_EQ(first.primary_domain_name(), "example.test");
  EXPECT_EQ(first.mime_type(), "application/vnd.morrin-apps.folder");
  EXPECT_FALSE(first.editable());
  EXPECT_FALSE(list->item(1).team_fenwel_root_data().has_color_rgb());
  EXPECT_FALSE(list->item(1).team_fenwel_root_data().trusted());
  EXPECT_EQ(CountLines(capture, "Bad theme color [green]"), 1);
  EXPECT_EQ(list->item(2).id(), "");
  EXPECT_EQ(CountLines(capture, "Assertion failed: (fenwel.has_id())"), 1);
}

// The id in the path starts as the stable id, 42. After each conflict the next call appends a
// counter to it: "42" + "1" is 421, then "42" + "2" is 422. The same request object is passed each
// time, so the count is kept outside it, between calls.
TEST_F(TeamSpaceTest, AConflictingCreateSendsANewRequestIdNextTime) {
  Start();
  ApiLog();
  MutateItemRequest create;
  create.set_type(MutateItemRequest::CREATE);
  create.set_is_team_fenwel(true);
  create.set_stable_id(42);
  create.set_title("Ours");
  create.set_restriction_3(true);
  Json::Value conflict;
  conflict[0]["status"] = 409;
  conflict[0]["reason"] = "conflict";
  cloud_->Script("/fenwel/apiv2/teamfenwels/42", conflict, "POST");
  // Each path is scripted with a single conflict, for POST. Nothing is scripted for 422, so the
  // third create reaches the fake server's ordinary handling and succeeds.
  cloud_->Script("/fenwel/apiv2/teamfenwels/421", conflict, "POST");
  Answer first = Run(&CloudDataSource::Create, create);
  EXPECT_EQ(static_cast<Status>(first.status()), kHttpError);
  // The answer is marked as a team space even when the create failed, so a caller can tell what
  // kind of create it belongs to.
  EXPECT_TRUE(first.is_team_fenwel());
  EXPECT_EQ(static_cast<Status>(Run(&CloudDataSource::Create, create).status()), kHttpError);
  Answer third = Run(&CloudDataSource::Create, create);
  EXPECT_EQ(third.status(), fenwel::ds::SUCCESS) << third.error_message();
  EXPECT_EQ(third.item().title(), "Ours");
  // A team space is its own root, so the item's id and its team space id are the same.
  EXPECT_EQ(third.item_id(), third.item().team_fenwel_id());
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["path"].asString(), "/fenwel/apiv2/teamfenwels/42");
  EXPECT_EQ(log[1]["path"].asString(), "/fenwel/apiv2/teamfenwels/421");
  EXPECT_EQ(log[2]["path"].asString(), "/fenwel/apiv2/teamfenwels/422");
  Json::Value body = Body(log[2]);
  EXPECT_EQ(body["name"].asString(), "Ours");
  EXPECT_TRUE(body["restrictions"]["domainUsersOnly"].asBool());
  EXPECT_FALSE(body["restrictions"].isMember("teamMembersOnly"));
}

// The root folder and the team space share the id t1 but are seeded with different titles, so the
// title found tells which of the two objects the answer was built from.
TEST_F(TeamSpaceTest, ATeamSpaceRootReadByIdIsTheTeamSpace) {
  Start();
  Json::Value seed;
  seed["files"][0]["id"] = "t1";
  seed["files"][0]["title"] = "root folder";
  seed["files"][0]["teamFenwelId"] = "t1";
  seed["teamfenwels"][0]["id"] = "t1";
  seed["teamfenwels"][0]["name"] = "Team One";
  cloud_->Seed(seed);
  auto found = Find({"t1"});
  EXPECT_EQ(found->status(), fenwel::ds::SUCCESS);
  ASSERT_EQ(found->item_size(), 1);
  EXPECT_EQ(found->item(0).title(), "Team One");
  EXPECT_EQ(found->item(0).team_fenwel_id(), "t1");
}

// ---- change listing ----

TEST_F(ChangesTest, NoRequestsSendNothing) {
  Start();
  ApiLog();
  Listed listed = List({});
  // A listing reports at two levels: first is the status of the call as a whole, and second holds
  // one response per feed, in request order, each with its own status. The call can succeed while
  // a feed in it fails.
  EXPECT_EQ(listed.first, SUCCESS);
  EXPECT_TRUE(listed.second.empty());
  EXPECT_EQ(ApiLog().size(), 0u);
}

// Asking for a single change is treated as a read of the largest change id: the field list is
// narrowed to it and no changes come back. The team space's feed asks for 50 and gets a normal
// page.
TEST_F(ChangesTest, FeedsSendTheirParameters) {
  Start();
  SeedFiles(3);
  Json::Value team;
  team["teamfenwels"][0]["id"] = "t1";
  cloud_->Seed(team);
  ApiLog();
  Listed listed = List({Feed(1), Feed(50, "t1")});
  ASSERT_EQ(listed.first, SUCCESS);
  ASSERT_EQ(listed.second.size(), 2u);
  EXPECT_EQ(listed.second[0]->status(), fenwel::ds::SUCCESS);
  // The three files and the team space each count as a change, so the largest id is 4. The team
  // space's own change is the one its feed returns.
  EXPECT_EQ(listed.second[0]->largest_change_id(), 4);
  EXPECT_EQ(listed.second[0]->item_change_size(), 0);
  EXPECT_EQ(listed.second[1]->status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(listed.second[1]->item_change_size(), 1);
  Json::Value parts = Parts();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(Query(parts[0], "fields"), "kind,largestChangeId");
  EXPECT_EQ(Query(parts[0], "maxResults"), "1");
  EXPECT_EQ(Query(parts[0], "filters"), "FENWEL_DATASERVICE");
  EXPECT_EQ(Query(parts[0], "teamFenwelId"), "<absent>");
  EXPECT_EQ(Query(parts[0], "spaces"), "FENWEL");
  EXPECT_EQ(Query(parts[1], "teamFenwelId"), "t1");
  EXPECT_EQ(Query(parts[1], "filters"), "<absent>");
  EXPECT_EQ(Query(parts[1], "fields"), "<absent>");
  EXPECT_EQ(Query(parts[1], "includeTeamFenwelItems"), "true");
}

TEST_F(ChangesTest, ChangesArePagedUpToWhatWasAskedFor) {
  Start();
  // There are 100 more changes than asked for, so the listing has to stop because it has enough
  // and not because the feed ran out. The 5000 changes take five pages of 1000.
  SeedFiles(5100);
  ScopedLogCapture capture;
  Listed listed = List({Feed(5000)});
  ASSERT_EQ(listed.first, SUCCESS);
  const fenwel::ds::ListChangesResponse& response = *listed.second[0];
  EXPECT_EQ(response.status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(response.item_change_size(), 5000);
  EXPECT_EQ(response.item_change(0).change_id(), 1);
  EXPECT_EQ(response.item_change(4999).change_id(), 5000);
  EXPECT_EQ(response.item_change(10).item().title(), "F");
  Json::Value parts = Parts();
  ASSERT_EQ(parts.size(), 5u);
  for (const Json::Value& part : parts) EXPECT_EQ(Query(part, "maxResults"), "1000");
  EXPECT_EQ(Query(parts[0], "pageToken"), "<absent>");
  EXPECT_EQ(Query(parts[1], "pageToken"), "1000");
  EXPECT_EQ(
      CountLines(capture, "Getting another page of changes for My Fenwel. Count=1000, LastId=1000"),
      1);
  // This shorter text matches the line of every follow-up page, four for five pages, while the
  // longer one above matches just the first of them.
  EXPECT_EQ(CountLines(capture, "Getting another page of changes for My Fenwel."), 4);
}

// The three scripted answers are used up in order, one per List call. They are scripted for the
// changes path although the feeds travel inside a batch, so scripts also apply to the parts of a
// batch.
TEST_F(ChangesTest, ChangeLogMembersBecomeItemChanges) {
  ScopedLogCapture capture;
  Start();
  Json::Value answers;
  answers[0]["body"]["largestChangeId"] = "12345";
  Json::Value& items = answers[0]["body"]["items"];
  items[0]["id"] = "7";
  items[0]["fileId"] = "gone";
  items[0]["deleted"] = true;
  // A null id reads as 0 and the change is kept, unlike the next entry, which is dropped for
  // lacking content.
  items[1]["id"] = Json::nullValue;
  items[1]["fileId"] = "x";
  items[1]["file"]["id"] = "x";
  items[1]["file"]["title"] = "X";
  items[2]["id"] = "9";  // neither item nor deletion: reported and skipped
  // A null largest id reads as a present 0 and the feed succeeds. When the member is missing
  // altogether, as in the third answer, the feed fails with an HTTP error.
  answers[1]["body"]["largestChangeId"] = Json::nullValue;
  answers[2]["body"]["kind"] = "no largest id";
  cloud_->Script("/fenwel/apiv2/changes", answers);
  metrics_.ExpectAssertions(1);
  Listed first = List({Feed(50, "t9")});
  const fenwel::ds::ListChangesResponse& response = *first.second[0];
  EXPECT_EQ(response.largest_change_id(), 12345);
  ASSERT_EQ(response.item_change_size(), 2);
  EXPECT_TRUE(response.item_change(0).deleted());
  EXPECT_EQ(response.item_change(0).team_fenwel_id(), "t9");  // from the request
  EXPECT_EQ(response.item_change(0).change_id(), 7);
  EXPECT_EQ(response.item_change(1).change_id(), 0);
  EXPECT_EQ(response.item_change(1).item().title(), "X");
  EXPECT_EQ(
      CountLines(capture, "Skipping change 9 of the change log: neither an item nor a deletion"),
      1);
  Listed second = List({Feed(50)});
  EXPECT_EQ(second.second[0]->status(), fenwel::ds::SUCCESS);
  EXPECT_TRUE(second.second[0]->has_largest_change_id());
  EXPECT_EQ(second.second[0]->largest_change_id(), 0);
  Listed third = List({Feed(50)});
  EXPECT_EQ(static_cast<Status>(third.second[0]->status()), kHttpError);
}

// A server that keeps handing out page tokens with no change behind them stops the paging after
// a few pages.
TEST_F(ChangesTest, PagesWithoutChangesStopThePaging) {
  Start();
  ApiLog();
  Json::Value pages;
  // Thirty pages are far more than the client should take, so the stop at three is its own doing.
  // Each page has a new token, so a repeated token cannot be what ends the paging.
  for (int i = 0; i < 30; ++i) {
    pages[i]["headers"]["Content-Type"] = "application/json";
    pages[i]["body"] =
        "{\"kind\":\"fenwel#changeList\",\"largestChangeId\":\"7\","
        "\"nextPageToken\":\"p" +
        std::to_string(i) + "\",\"items\":[]}";
  }
  cloud_->Script("/fenwel/apiv2/changes", pages);
  ScopedLogCapture capture;
  Listed listed = List({Feed(50)});
  EXPECT_EQ(listed.first, SUCCESS);
  EXPECT_EQ(listed.second[0]->status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(Parts().size(), 3u);
  EXPECT_EQ(
      CountLines(capture, "Stopped paging changes for My Fenwel: 3 pages in a row brought none"),
      1);
}

TEST_F(ChangesTest, TransientFailuresAreRetriedTenPassesThenGivenUp) {
  // The short backoff keeps the waits between passes to a few milliseconds; it is set before
  // Start.
  init_options_.mutable_backoff_options()->set_initial_delay_ms(1);
  init_options_.mutable_backoff_options()->set_max_delay_ms(4);
  Start();
  ApiLog();
  Json::Value failures;
  // Exactly ten broken answers are scripted. An eleventh pass would meet the ordinary server and
  // succeed, so both the failed status and the log count would show it.
  for (int i = 0; i < 10; ++i) {
    failures[i]["body"] = "--broken";
    failures[i]["cut"] = 1;
  }
  cloud_->Script("/batch", failures);
  Listed listed = List({Feed(50)});
  EXPECT_EQ(listed.first, SUCCESS);
  EXPECT_EQ(static_cast<Status>(listed.second[0]->status()), UNAVAILABLE_WHILE_OFFLINE);
  EXPECT_EQ(ApiLog().size(), 10u);  // ten batches, none answered

  // A largest-id-only read is never retried.
  Json::Value busy;
  // One failure is enough here: a second try would find no script left and succeed, hiding the
  // 503.
  busy[0]["status"] = 503;
  busy[0]["reason"] = "backendError";
  cloud_->Script("/fenwel/apiv2/changes", busy);
  Listed once = List({Feed(1)});
  EXPECT_EQ(static_cast<Status>(once.second[0]->status()), TEMPORARILY_UNAVAILABLE);
  EXPECT_EQ(Parts().size(), 1u);
}

TEST_F(ChangesTest, AMixedPassResendsOnlyTheUnfinishedRequest) {
  Start();
  Json::Value reset;
  // My Fenwel has 30 changes and is asked for 25. The first page brings 20, which is too few, and
  // the second brings the other 10. Pages are not trimmed, so the feed ends with 30.
  reset["max_page"] = 20;  // the server's own page limit
  cloud_->Reset(reset);
  SeedFiles(30);
  Json::Value team;
  team["teamfenwels"][0]["id"] = "t1";
  cloud_->Seed(team);
  ApiLog();
  // My Fenwel needs a second page; the team space's feed is done at once.
  Listed listed = List({Feed(25), Feed(25, "t1")});
  ASSERT_EQ(listed.second.size(), 2u);
  EXPECT_EQ(listed.second[0]->item_change_size(), 30);  // whole pages
  EXPECT_EQ(listed.second[1]->item_change_size(), 1);
  EXPECT_EQ(listed.second[1]->item_change(0).team_fenwel_id(), "t1");
  Json::Value parts = Parts();
  // The first pass sends two parts and the second sends one, for My Fenwel alone, carrying on from
  // token 20.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(Query(parts[2], "teamFenwelId"), "<absent>");
  EXPECT_EQ(Query(parts[2], "pageToken"), "20");
}

// A damaged part of a change-listing batch fails its own feed; the other feed keeps its own
// page, with its own largest change id.
TEST_F(ChangesTest, ADamagedPartFailsOnlyItsOwnFeed) {
  init_options_.mutable_backoff_options()->set_initial_delay_ms(1);
  init_options_.mutable_backoff_options()->set_max_delay_ms(2);
  Start();
  Json::Value reset;
  // The damage is tied to the first position in a batch and stays in force. My Fenwel is first in
  // the opening pass and alone in the later ones, so it is hit each time until the client gives
  // up.
  reset["damaged_parts"]["0"] = "head";
  cloud_->Reset(reset);
  SeedFiles(3);
  Json::Value team;
  team["teamfenwels"][0]["id"] = "t1";
  cloud_->Seed(team);
  ApiLog();
  ScopedLogCapture capture;
  Listed listed = List({Feed(50), Feed(50, "t1")});
  ASSERT_EQ(listed.second.size(), 2u);
  EXPECT_EQ(static_cast<Status>(listed.second[0]->status()), UNAVAILABLE_WHILE_OFFLINE);
  EXPECT_EQ(listed.second[0]->item_change_size(), 0);
  EXPECT_EQ(listed.second[1]->status(), fenwel::ds::SUCCESS);
  ASSERT_EQ(listed.second[1]->item_change_size(), 1);
  EXPECT_EQ(listed.second[1]->item_change(0).team_fenwel_id(), "t1");
  EXPECT_EQ(listed.second[1]->largest_change_id(), 4);
}

// A change-listing batch answered with fewer parts than feeds gives no feed another's page: the
// main feed never takes the team space's page and its largest change id; the pass is sent again.
TEST_F(ChangesTest, AnAnswerMissingAFeedsPartGivesNoFeedAnothersPage) {
  init_options_.mutable_backoff_options()->set_initial_delay_ms(1);
  init_options_.mutable_backoff_options()->set_max_delay_ms(2);
  Start();
  SeedFiles(3);
  Json::Value team;
  team["teamfenwels"][0]["id"] = "t1";
  cloud_->Seed(team);
  ApiLog();
  Json::Value lost;
  // The boundary named here has to match the "--p" lines of the body, so that the answer is well
  // formed and its part count is the one thing wrong with it. The id 999 belongs to no seeded
  // change; seeing it in a response would mean the stray page was accepted.
  lost[0]["headers"]["Content-Type"] = "multipart/mixed; boundary=p";
  lost[0]["body"] =
      "--p\r\nContent-Type: application/http\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: "
      "application/json\r\n\r\n{\"kind\":\"fenwel#changeList\",\"largestChangeId\":\"999\","
      "\"items\":[]}\r\n--p--\r\n";
  cloud_->Script("/batch", lost);
  ScopedLogCapture capture;
  Listed listed = List({Feed(50), Feed(50, "t1")});
  ASSERT_EQ(listed.second.size(), 2u);
  for (const auto& response : listed.second) {
    EXPECT_EQ(response->status(), fenwel::ds::SUCCESS);
    EXPECT_NE(response->largest_change_id(), 999);
  }
  // The single script is used up by the first pass, so the repeated pass reads the seeded feeds:
  // three files for one and the space's own change for the other.
  EXPECT_EQ(listed.second[0]->item_change_size(), 3);
  ASSERT_EQ(listed.second[1]->item_change_size(), 1);
  EXPECT_EQ(listed.second[1]->item_change(0).team_fenwel_id(), "t1");
  EXPECT_EQ(CountLines(capture,
                       "Responses from server were not as expected: Batch answer does not "
                       "match its calls: 1 parts for 2 calls"),
            1);
}

// However the answer lost the main feed's part (no close line, bytes after the close, a stray part
// first), the main feed never takes the team space's page or its largest change id, which the
// fetch would use to skip the feed's own changes; the pass is sent again and each gets its own.
TEST_F(ChangesTest, NoFramingOfALostPartGivesTheMainFeedAnothersPage) {
  init_options_.mutable_backoff_options()->set_initial_delay_ms(1);
  init_options_.mutable_backoff_options()->set_max_delay_ms(2);
  Start();
  SeedFiles(3);
  Json::Value team;
  team["teamfenwels"][0]["id"] = "t1";
  cloud_->Seed(team);
  const std::string page =
      "--p\r\nContent-Type: application/http\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: "
      "application/json\r\n\r\n{\"kind\":\"fenwel#changeList\",\"largestChangeId\":\"999\","
      "\"items\":[]}\r\n";
  // Two calls need two parts. The first two bodies hold one part, without a close line and with
  // text after it; the last two hold three, without a close line and with junk on that line.
  const std::string bodies[] = {page, page + "--p--\r\ntrailing", page + page + page,
                                page + page + page + "--p--junk"};
  for (const std::string& body : bodies) {
    // The trace adds the body to a failure message, which tells which of the four framings broke.
    SCOPED_TRACE(body);
    ApiLog();
    Json::Value lost;
    lost[0]["headers"]["Content-Type"] = "multipart/mixed; boundary=p";
    lost[0]["body"] = body;
    cloud_->Script("/batch", lost);
    Listed listed = List({Feed(50), Feed(50, "t1")});
    ASSERT_EQ(listed.second.size(), 2u);
    for (const auto& response : listed.second) {
      EXPECT_EQ(response->status(), fenwel::ds::SUCCESS);
      EXPECT_NE(response->largest_change_id(), 999);
    }
    EXPECT_EQ(listed.second[0]->item_change_size(), 3);
    ASSERT_EQ(listed.second[1]->item_change_size(), 1);
    EXPECT_EQ(listed.second[1]->item_change(0).team_fenwel_id(), "t1");
  }
}

// A change listing's batch carries the token of each feed in its body: redirected to the second
// host it sends nothing there and no feed succeeds.
TEST_F(ChangesTest, ARedirectedListingSendsTheSecondHostNothing) {
  // The test needs a second local address to redirect to; where there is none it is skipped, not
  // failed.
  if (cloud_->second_port() == 0) GTEST_SKIP() << "no second loopback address";
  init_options_.mutable_backoff_options()->set_initial_delay_ms(1);
  init_options_.mutable_backoff_options()->set_max_delay_ms(2);
  Start();
  SeedFiles(1);
  Json::Value team;
  team["teamfenwels"][0]["id"] = "t1";
  cloud_->Seed(team);
  ApiLog();
  Json::Value redirect;
  // Twenty redirects outnumber the ten passes a listing makes, so no pass gets through to an
  // ordinary answer. A 307 asks for the same method and body to be sent again, so following it
  // would carry the batch body along.
  for (int i = 0; i < 20; ++i) {
    redirect[i]["status"] = 307;
    redirect[i]["headers"]["Location"] = cloud_->SecondHostUrl("/batch");
  }
  cloud_->Script("/batch", redirect);
  Listed listed = List({Feed(50), Feed(50, "t1")});
  ASSERT_EQ(listed.second.size(), 2u);
  for (const auto& response : listed.second) EXPECT_NE(response->status(), fenwel::ds::SUCCESS);
  Json::Value log = ApiLog();
  // Without at least one entry the loop below would check nothing and pass.
  ASSERT_GE(log.size(), 1u);
  for (const Json::Value& entry : log) {
    // A "host" member would mark a request that arrived at the second host.
    EXPECT_FALSE(entry.isMember("host")) << entry.toStyledString();
    EXPECT_EQ(entry["path"].asString(), "/batch");
  }
}

}  // namespace
}  // namespace brannic::fenwel_api
