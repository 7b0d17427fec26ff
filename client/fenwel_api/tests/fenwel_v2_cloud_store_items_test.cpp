// The store's item reads, mutations, batches and cloud query pages.
#include "client/fenwel_api/tests/fenwel_v2_cloud_store_test_fixture.h"

namespace brannic::fenwel_api {
namespace {

// Runs create, copy, update and a viewed-date update against one server. The file g1 made by the
// first create is the source and target of the later steps, so their order matters.
TEST_F(MutationTest, CreateCopyAndUpdateSendTheirBodies) {
  Start();
  ApiLog();
  MutateItemRequest create;
  create.set_type(MutateItemRequest::CREATE);
  create.set_existing_item_id("g1");
  create.set_title("Notes");
  create.set_description("d");
  create.set_starred(true);
  create.set_mime_type("text/plain");
  create.set_modified_date_millis(1700000000123);
  // In seconds this is 4102444800, above the 2147483647 that a signed 32-bit time can hold, so a
  // narrowing on the way to the date text would show.
  create.set_create_date_millis(4102444800000);  // 2100
  create.set_folder_color_rgb(0x00ff00);
  create.add_parent("root");
  // Run is given the store method to call, so the same helper serves Create, Copy and Update.
  Answer created = Run(&CloudDataSource::Create, create);
  EXPECT_EQ(created.status(), fenwel::ds::SUCCESS) << created.error_message();
  EXPECT_EQ(created.item_id(), "g1");
  EXPECT_EQ(created.item().title(), "Notes");
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"].asString(), "POST");
  EXPECT_EQ(Query(log[0], "supportsTeamFenwels"), "true");
  Json::Value body = Body(log[0]);
  EXPECT_EQ(body["id"].asString(), "g1");
  // The milliseconds survive: 1700000000123 is 1700000000 seconds, which is 22:13:20 on that day,
  // and .123.
  EXPECT_EQ(body["modifiedDate"].asString(), "2023-11-14T22:13:20.123Z");
  EXPECT_EQ(body["createdDate"].asString(), "2100-01-01T00:00:00.000Z");
  // The colour is padded to six digits; without the leading zeros 0x00ff00 would come out as
  // #ff00.
  EXPECT_EQ(body["folderColorRgb"].asString(), "#00ff00");
  EXPECT_TRUE(body["labels"]["starred"].asBool());
  // A field the request does not set is left out of the body rather than sent as false.
  EXPECT_FALSE(body["labels"].isMember("trashed"));
  EXPECT_TRUE(body["editable"].asBool());
  EXPECT_EQ(body["parents"][0]["id"].asString(), "root");

  ScopedLogCapture capture;
  create.set_existing_item_id("g2");
  // One more than 0xffffff, the largest colour of three bytes. The bad colour is logged and left
  // out, and the create itself still succeeds.
  create.set_folder_color_rgb(0x1000000);
  EXPECT_EQ(Run(&CloudDataSource::Create, create).status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(CountLines(capture, "Bad folder color error [1000000]"), 1);
  EXPECT_FALSE(Body(ApiLog()[0]).isMember("folderColorRgb"));

  MutateItemRequest copy;
  copy.set_source_id("g1");
  copy.set_title("Copy of notes");
  copy.add_parent("p9");
  Answer copied = Run(&CloudDataSource::Copy, copy);
  EXPECT_EQ(copied.status(), fenwel::ds::SUCCESS);
  EXPECT_NE(copied.item_id(), "g1");  // the new copy's id
  EXPECT_EQ(copied.item().title(), "Copy of notes");
  log = ApiLog();
  EXPECT_EQ(log[0]["path"].asString(), "/fenwel/apiv2/files/g1/copy");
  EXPECT_EQ(Body(log[0])["parents"][0]["id"].asString(), "p9");

  // Read from the server's own state just before the update, so that the precondition holds the
  // first time.
  std::string etag = cloud_->State()["files"]["g1"]["etag"].asString();
  MutateItemRequest update;
  update.set_type(MutateItemRequest::UPDATE);
  update.set_id("g1");
  update.set_title("Renamed");
  update.set_etag(etag);
  update.add_add_parent("p1");
  update.add_add_parent("p2");
  update.add_remove_parent("root");
  Answer updated = Run(&CloudDataSource::Update, update);
  EXPECT_EQ(updated.status(), fenwel::ds::SUCCESS) << updated.error_message();
  EXPECT_EQ(updated.item().title(), "Renamed");
  log = ApiLog();
  EXPECT_EQ(log[0]["method"].asString(), "PUT");
  EXPECT_EQ(Header(log[0], "If-Match"), etag);
  // Several parents go as one comma-separated parameter, apart from the body.
  EXPECT_EQ(Query(log[0], "addParents"), "p1,p2");
  EXPECT_EQ(Query(log[0], "removeParents"), "root");
  EXPECT_EQ(Query(log[0], "modifiedDateBehavior"), "FENWEL_UI_OFFLINE");
  // The old etag no longer matches.
  Answer stale = Run(&CloudDataSource::Update, update);
  // The same request is sent again with the etag from before the first update. The server changed
  // the etag with that update, so the second one is refused and cannot overwrite unseen changes.
  EXPECT_EQ(static_cast<Status>(stale.status()), PRECONDITION_FAILED);
  // Drops the refused update from the log, so that the next size check counts the viewed-date
  // request alone.
  ApiLog();

  // Only the viewed date: a get that says so.
  MutateItemRequest viewed;
  viewed.set_type(MutateItemRequest::UPDATE);
  viewed.set_id("g1");
  viewed.set_update_viewed_date(true);
  // An etag that matches no file. The viewed-date request succeeds in spite of it, while the PUT
  // further down sends it as If-Match.
  viewed.set_etag("\"anything\"");
  EXPECT_EQ(Run(&CloudDataSource::Update, viewed).status(), fenwel::ds::SUCCESS);
  log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"].asString(), "GET");
  EXPECT_EQ(Query(log[0], "updateViewedDate"), "true");
  viewed.set_title("Now a real update");
  // One more changed field turns the same request back into a PUT. Its answer is not looked at,
  // since the etag cannot match; the form of the request is what is checked.
  Run(&CloudDataSource::Update, viewed);
  log = ApiLog();
  EXPECT_EQ(log[0]["method"].asString(), "PUT");
  EXPECT_EQ(Header(log[0], "If-Match"), "\"anything\"");
}

// A 409 on a create with a reserved id can mean that an earlier attempt got through. The store
// then reads the item under that id and answers with what it finds, by way of a batch of one.
TEST_F(MutationTest, AConflictingCreateReadsTheReservedId) {
  Start();
  Json::Value seed;
  seed["files"][0]["id"] = "g7";
  seed["files"][0]["title"] = "Already here";
  cloud_->Seed(seed);
  Json::Value conflict;
  conflict[0]["status"] = 409;
  conflict[0]["reason"] = "conflict";
  MutateItemRequest create;
  create.set_type(MutateItemRequest::CREATE);
  create.set_title("T");
  create.set_existing_item_id("g7");

  // The script holds one conflict and is tied to POST, so the read that follows is answered from
  // the seeded files. Each further create needs the script set again.
  cloud_->Script("/fenwel/apiv2/files", conflict, "POST");
  ApiLog();
  Answer resolved = Run(&CloudDataSource::Create, create);
  EXPECT_EQ(resolved.status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(resolved.item_id(), "g7");
  // The title is the server's, not the T of the request: the answer comes from the item read back,
  // not from what was sent.
  EXPECT_EQ(resolved.item().title(), "Already here");
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 3u);  // the create, the batch and its one part
  EXPECT_EQ(log[1]["path"].asString(), "/batch");
  EXPECT_EQ(log[2]["path"].asString(), "/fenwel/apiv2/files/g7");
  EXPECT_EQ(Query(log[2], "reason"), "202");
  EXPECT_EQ(Query(log[2], "errorRecovery"), "true");

  ScopedLogCapture capture;
  cloud_->Script("/fenwel/apiv2/files", conflict, "POST");
  create.set_existing_item_id("g8");  // not on the server
  Answer missing = Run(&CloudDataSource::Create, create);
  // The caller gets the status of the failed read, not that of the conflict which led to it.
  EXPECT_EQ(static_cast<Status>(missing.status()), UNAVAILABLE_RESOURCE);
  EXPECT_EQ(CountLines(capture, "Failed to query item g8 with status UNAVAILABLE_RESOURCE"), 1);

  // A reserved id that is local cannot be read back: no item.
  metrics_.ExpectAssertions(1);
  cloud_->Script("/fenwel/apiv2/files", conflict, "POST");
  create.set_existing_item_id("local-3");
  Answer none = Run(&CloudDataSource::Create, create);
  // The local id is left out of the read, so there are 0 items where 1 is expected, and that ends
  // in an error instead of a success without an item.
  EXPECT_EQ(static_cast<Status>(none.status()), kHttpError);
  EXPECT_EQ(CountLines(capture, "Expected 1 item, got 0"), 1);
  EXPECT_EQ(CountLines(capture, "Existing item id is a local id."), 1);
}

// Covers three mixes of ids: all local, two on the server's side with one missing, and a single
// missing one next to a local id.
TEST_F(MutationTest, QueryByIdsAnswersWhatItFinds) {
  Start();
  Json::Value seed;
  seed["files"][0]["id"] = "a";
  seed["files"][0]["title"] = "A";
  cloud_->Seed(seed);
  ApiLog();
  // Local ids are unknown to the server and are dropped before any request. With nothing left to
  // ask, the answer is an empty success.
  auto local = Find({"local-1", "local-2"});
  EXPECT_EQ(local->status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(local->item_size(), 0);
  EXPECT_EQ(ApiLog().size(), 0u);

  // One of two ids is missing. The query still succeeds with the item it found, and the missing
  // one shows only by its absence.
  auto two = Find({"a", "nope"});
  EXPECT_EQ(two->status(), fenwel::ds::SUCCESS);
  ASSERT_EQ(two->item_size(), 1);
  EXPECT_EQ(two->item(0).title(), "A");
  Json::Value log = ApiLog();
  // The batch itself and its two parts; index 1 is the first of the parts.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(Query(log[1], "fields"), "*,teamFenwelId");
  EXPECT_EQ(Query(log[1], "reportPermissionErrors"), "true");

  // Once the local id is dropped one id is left, and it is missing. Its own status then becomes
  // that of the whole answer, instead of an empty success.
  auto one = Find({"nope", "local-9"});
  EXPECT_EQ(static_cast<Status>(one->status()), UNAVAILABLE_RESOURCE);
  EXPECT_EQ(one->item_size(), 0);
}

TEST_F(MutationTest, RevisionsCarryMillisecondDates) {
  Start();
  Json::Value answer;
  answer[0]["body"]["items"][0]["id"] = "r1";
  answer[0]["body"]["items"][0]["mimeType"] = "text/plain";
  answer[0]["body"]["items"][0]["modifiedDate"] = "2023-11-14T22:13:20.123Z";
  // The size comes as text in the JSON and must arrive as the number 77.
  answer[0]["body"]["items"][0]["fileSize"] = "77";
  answer[0]["body"]["items"][0]["pinned"] = true;
  answer[0]["body"]["items"][1]["id"] = "r2";
  answer[0]["body"]["items"][1]["downloadUrl"] = Json::nullValue;
  // The second answer is an unfinished document, kept for the second call of list below. The first
  // call takes the answer with the two revisions.
  answer[1]["body"] = "[";
  cloud_->Script("/fenwel/apiv2/files/a/revisions", answer);
  fenwel::ds::ListRevisionsRequest request;
  request.set_id("a");
  auto list = [&] {
    return Await<fenwel::ds::ListRevisionsResponse>([&](auto done) {
      store_->ListRevisions(request,
                            [done](const fenwel::ds::ListRevisionsResponse& r) { done(r); });
    });
  };
  ScopedLogCapture capture;
  fenwel::ds::ListRevisionsResponse revisions = list();
  EXPECT_EQ(revisions.status(), fenwel::ds::SUCCESS);
  ASSERT_EQ(revisions.revision_size(), 2);
  EXPECT_EQ(revisions.revision(0).modified_date_millis(), 1700000000123);
  EXPECT_EQ(revisions.revision(0).file_size(), 77);
  EXPECT_TRUE(revisions.revision(0).pinned());
  // A revision without a date gets -1, which no real date after 1970 can be confused with.
  EXPECT_EQ(revisions.revision(1).modified_date_millis(), -1);
  // A null URL counts as present and empty, while the file size, missing from the JSON altogether,
  // stays unset.
  EXPECT_TRUE(revisions.revision(1).has_download_url());
  EXPECT_EQ(revisions.revision(1).download_url(), "");
  EXPECT_FALSE(revisions.revision(1).has_file_size());
  // Broken JSON ends in an error status, not in an empty list that would look like a file without
  // revisions.
  EXPECT_EQ(static_cast<Status>(list().status()), kHttpError);
}

// With no operation there is no request whose end could trigger the answer, yet the callback must
// still be called, with an empty list.
TEST_F(BatchMutateTest, AnEmptyBatchAnswersAtOnce) {
  Start();
  ApiLog();
  EXPECT_TRUE(Batch({}).empty());
  EXPECT_EQ(ApiLog().size(), 0u);
}

// Sends one operation of each kind in one batch and checks both the answers and the server's
// state, since an answer alone does not show that the operation was done.
TEST_F(BatchMutateTest, EveryKindIsAnsweredInInputOrder) {
  Start();
  SeedThree();
  const std::string content = Bytes(5000);
  auto input = std::make_shared<brannic::testing::FileInputStream>(Source(content));
  // The operations are, in order: create g1, copy a, delete b, update a, and new content for c.
  // The indexes checked below rely on this order.
  Answers answers = Batch(FiveKinds(input));
  ASSERT_EQ(answers.size(), 5u);
  for (const auto& answer : answers) {
    EXPECT_EQ(answer.status(), fenwel::ds::SUCCESS) << answer.error_message();
  }
  EXPECT_EQ(answers[0].item_id(), "g1");
  EXPECT_EQ(answers[0].item().title(), "New");
  EXPECT_EQ(answers[1].item_id(), "a");  // a batched copy answers with its source
  EXPECT_EQ(answers[2].item_id(), "b");
  EXPECT_EQ(answers[3].item().title(), "A2");
  EXPECT_EQ(answers[4].item_id(), "c");
  Json::Value state = cloud_->State();
  EXPECT_FALSE(state["files"].isMember("b"));
  std::string stored;
  ASSERT_TRUE(sparrin::client::Base64Decode(state["content"]["c"].asString(), &stored));
  EXPECT_EQ(stored, content);
  Json::Value log = ApiLog();
  ASSERT_GE(log.size(), 1u);
  EXPECT_EQ(log[0]["path"].asString(), "/upload/fenwel");  // one exchange in the upload format
  // One entry for the exchange and one for each of its five parts.
  EXPECT_EQ(log.size(), 6u);

  // A create that carries its content goes as one multipart upload.
  std::vector<CloudDataSource::BatchContext> with_content(1);
  with_content[0].request = std::make_unique<MutateItemRequest>();
  with_content[0].request->set_type(MutateItemRequest::CREATE);
  with_content[0].request->set_existing_item_id("g5");
  with_content[0].request->set_title("Photo");
  with_content[0].request->set_mime_type("image/png");
  // The stream has been read once already for the batch above. It gives its full content a second
  // time.
  with_content[0].content_stream = input;
  Answers created = Batch(std::move(with_content));
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].status(), fenwel::ds::SUCCESS) << created[0].error_message();
  EXPECT_EQ(created[0].item_id(), "g5");
  ASSERT_TRUE(sparrin::client::Base64Decode(cloud_->State()["content"]["g5"].asString(), &stored));
  EXPECT_EQ(stored, content);
}

// The server does everything asked of it but sends its answers backwards. The store cannot tell
// which answers to believe, so it gives none of them out.
TEST_F(BatchMutateTest, AnswersOutOfOrderMakeEveryElementRetriable) {
  Start();
  Json::Value reset;
  // The fake then sends the parts in reverse: c, a, b, a, g1. The third stands where it belongs by
  // chance, and its operation is still made retriable with the rest.
  reset["reverse_batches"] = true;
  cloud_->Reset(reset);
  SeedThree();
  auto input = std::make_shared<brannic::testing::FileInputStream>(Source(Bytes(100)));
  metrics_.ExpectAssertions(1);
  ScopedLogCapture capture;
  Answers answers = Batch(FiveKinds(input));
  ASSERT_EQ(answers.size(), 5u);
  for (const auto& answer : answers) {
    // A retriable status, so the caller sends the operations again instead of taking any of them
    // for done or for lost.
    EXPECT_EQ(answer.status(), fenwel::ds::TEMPORARILY_UNAVAILABLE);
    EXPECT_EQ(answer.error_message(), "Received responses out-of-order");
  }
  // How many mismatches are logged before the batch is given up is left open; at least one must
  // name the expected item.
  EXPECT_GE(CountLines(capture, "Received response out of order. Expected item ID"), 1);
}

// A damaged part of the batch answer fails its own operation; the others keep their own
// answers, so nothing is reported done that the server did not do.
TEST_F(BatchMutateTest, ADamagedAnswerPartFailsOnlyItsOwnOperation) {
  Start();
  // Two kinds of damage, each tried on part 0, an update, and on part 1, a delete.
  for (const char* damage : {"head", "status"}) {
    for (int damaged : {0, 1}) {
      SCOPED_TRACE(std::string(damage) + " of part " + std::to_string(damaged));
      Json::Value reset;
      // The fake takes a map from the part's index, counted from 0 and written as text, to the
      // kind of damage.
      reset["damaged_parts"][std::to_string(damaged)] = damage;
      cloud_->Reset(reset);
      SeedThree();
      ScopedLogCapture capture;
      // The operations are: set the title of a to A2, delete b, set the title of c to C2.
      Answers answers = Batch(UpdateDeleteUpdate());
      ASSERT_EQ(answers.size(), 3u);
      Json::Value files = cloud_->State()["files"];
      EXPECT_EQ(static_cast<Status>(answers[damaged].status()), UNAVAILABLE_WHILE_OFFLINE);
      EXPECT_NE(answers[damaged].error_message().find("Damaged batch answer part"),
                std::string::npos)
          << answers[damaged].error_message();
      // The fake leaves the operation with the damaged part undone: a keeps its seeded title Ta
      // when part 0 is hit, and b is still there when part 1 is. The failure reported for it is
      // thus true.
      EXPECT_EQ(files["a"]["title"].asString(), damaged == 0 ? "Ta" : "A2");
      EXPECT_EQ(files.isMember("b"), damaged == 1);
      EXPECT_EQ(files["c"]["title"].asString(), "C2");
      for (int i = 0; i < 3; ++i) {
        if (i == damaged) continue;
        EXPECT_EQ(answers[i].status(), fenwel::ds::SUCCESS) << i << answers[i].error_message();
      }
      // The last operation comes after the damage in each run, so its own item here shows that the
      // later answers did not move up by one.
      EXPECT_EQ(answers[2].item().title(), "C2");
      EXPECT_EQ(CountLines(capture, "Responses from server were not as expected: Expected"), 1);
    }
  }
}

// Parts are matched to operations by order: an answer that lost the order (a part missing or
// extra, or a part whose Content-ID names another call) gives no operation a neighbour's answer;
// every one fails, to be sent again. A part naming a file no call names fails only its own call.
TEST_F(BatchMutateTest, AnAnswerThatLostItsOrderFailsEveryOperation) {
  Start();
  struct Part {
    int code;
    std::string body;
    // Counted from 1 in the order of the calls, so part a answers call 1, b call 2 and c call 3.
    int content_id;  // 0: none
  };
  const Part a{200, R"({"kind":"fenwel#file","id":"a","title":"A2"})", 1};
  const Part b{204, "", 2};
  const Part c{200, R"({"kind":"fenwel#file","id":"c","title":"C2"})", 3};
  // Takes the part by value, so the constants above keep their ids for the other rows.
  auto without_id = [](Part part) {
    part.content_id = 0;
    return part;
  };
  // kMatched gives each operation its own answer. kLostOrder and kOtherItem fail all three, with
  // different statuses: the first is seen from the number or the ids of the parts, the second from
  // the item an answer names. kForeignFile fails just the first operation.
  enum Outcome { kMatched, kLostOrder, kOtherItem, kForeignFile };
  struct Case {
    const char* name;
    std::vector<Part> parts;
    Outcome outcome;
  };
  // Two or four parts for three calls are enough to tell that the order is lost, even without ids.
  // With c, b, a the number is right: the ids 3, 2, 1 give it away where they are sent, and
  // otherwise it is the file c named where a was expected.
  const Case cases[] = {
      {"in order with Content-IDs", {a, b, c}, kMatched},
      {"in order without Content-IDs", {without_id(a), without_id(b), without_id(c)}, kMatched},
      {"a part missing", {b, c}, kLostOrder},
      {"a part missing without Content-IDs", {without_id(b), without_id(c)}, kLostOrder},
      {"an extra leading part", {Part{204, "", 0}, a, b, c}, kLostOrder},
      {"an extra trailing part", {a, b, c, Part{204, "", 0}}, kLostOrder},
      {"two parts swapped with Content-IDs", {c, b, a}, kLostOrder},
      // Without Content-IDs only the item an answer names can tell.
      {"two parts swapped without Content-IDs",
       {without_id(c), without_id(b), without_id(a)},
       kOtherItem},
      {"a part naming a file of no call",
       {Part{200, R"({"kind":"fenwel#file","id":"z","title":"A2"})", 1}, b, c},
       kForeignFile},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Starts each row from the same three files, so nothing is carried over from the row before.
    cloud_->Reset();
    SeedThree();
    std::string body;
    for (const Part& part : test.parts) {
      // Each part has its own headers, a blank line, and then a whole HTTP response with headers
      // and a blank line of its own. Both blank lines are needed for the body to be found.
      body += "--p\r\n";
      if (part.content_id != 0) {
        body += "Content-ID: <response-" + std::to_string(part.content_id) + ">\r\n";
      }
      body += "Content-Type: application/http\r\n\r\nHTTP/1.1 " + std::to_string(part.code) +
              (part.code == 204 ? " No Content" : " OK") +
              "\r\nContent-Type: application/json\r\n\r\n" + part.body + "\r\n";
    }
    // The trailing dashes mark the end of the multipart body. The boundary p must be the one named
    // in the Content-Type below.
    body += "--p--\r\n";
    Json::Value answer;
    answer[0]["headers"]["Content-Type"] = "multipart/mixed; boundary=p";
    answer[0]["body"] = body;
    // Scripted on the batch path itself, so the text built above stands in for everything the fake
    // would have answered.
    cloud_->Script("/batch", answer);
    ScopedLogCapture capture;
    // Of the four outcomes this is the one reported as a failed check, since it is found when the
    // items are compared; the expected number has to be given before the batch runs.
    if (test.outcome == kOtherItem) metrics_.ExpectAssertions(1);
    Answers answers = Batch(UpdateDeleteUpdate());
    ASSERT_EQ(answers.size(), 3u);
    for (size_t i = 0; i < answers.size(); ++i) {
      SCOPED_TRACE(answers[i].error_message());
      switch (test.outcome) {
        case kMatched:
          EXPECT_EQ(answers[i].status(), fenwel::ds::SUCCESS) << i;
          break;
        case kLostOrder:
          EXPECT_EQ(static_cast<Status>(answers[i].status()), UNAVAILABLE_WHILE_OFFLINE) << i;
          EXPECT_NE(answers[i].error_message().find("Batch answer does not match its calls"),
                    std::string::npos);
          // The parts for a and c do carry items. None may be handed on, since it could belong to
          // another operation.
          EXPECT_FALSE(answers[i].has_item()) << i;
          break;
        case kOtherItem:
          EXPECT_EQ(static_cast<Status>(answers[i].status()), TEMPORARILY_UNAVAILABLE) << i;
          EXPECT_EQ(answers[i].error_message(), "Received responses out-of-order");
          break;
        case kForeignFile:
          if (i == 0) {
            EXPECT_EQ(static_cast<Status>(answers[i].status()), TEMPORARILY_UNAVAILABLE);
            // The answer names the file of its own call, a, and not the z that the part spoke of.
            EXPECT_EQ(answers[i].item_id(), "a");
            // The foreign part has the very title that was asked for, so an item handed on here
            // would look right and be another file's.
            EXPECT_FALSE(answers[i].has_item());
          } else {
            EXPECT_EQ(answers[i].status(), fenwel::ds::SUCCESS) << i;
          }
          break;
      }
    }
    if (test.outcome == kMatched) {
      EXPECT_EQ(answers[0].item().title(), "A2");
    }
    if (test.outcome == kMatched || test.outcome == kForeignFile) {
      // A foreign file in the first part must not shift or spoil the answers behind it.
      EXPECT_EQ(answers[2].item().title(), "C2");
    }
  }
}

// A batch refused as a whole gives every operation the answer one call alone would get.
TEST_F(BatchMutateTest, ARefusalOfTheWholeBatchReachesEveryOperation) {
  Start();
  struct Case {
    int status;
    const char* reason;
  };
  const Case cases[] = {{401, "authError"}, {403, "quotaExceeded"}, {400, "badRequest"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    cloud_->Reset();
    SeedThree();
    Json::Value refusal;
    refusal[0]["status"] = c.status;
    refusal[0]["reason"] = c.reason;
    refusal[0]["message"] = "refused";
    // The refusal is first given to a lone update, and the status it results in is what the batch
    // is then measured by.
    cloud_->Script("/fenwel/apiv2/files/a", refusal);
    MutateItemRequest alone;
    alone.set_type(MutateItemRequest::UPDATE);
    alone.set_id("a");
    alone.set_title("A2");
    Status single = static_cast<Status>(Run(&CloudDataSource::Update, alone).status());
    // UNAVAILABLE_WHILE_OFFLINE is what operations get when a batch answer cannot be matched.
    // Ruling it out here keeps the comparison below from passing on that general status.
    EXPECT_NE(single, UNAVAILABLE_WHILE_OFFLINE);
    // The same refusal now answers the batch as a whole, so there are no parts and each of the
    // three operations has to take its status from it.
    cloud_->Script("/batch", refusal);
    Answers answers = Batch(UpdateDeleteUpdate());
    ASSERT_EQ(answers.size(), 3u);
    for (const auto& answer : answers) {
      EXPECT_EQ(static_cast<Status>(answer.status()), single) << answer.error_message();
    }
    // Neither the lone update nor the batch may have reached the file, so the seeded title is
    // still there.
    EXPECT_EQ(cloud_->State()["files"]["a"]["title"].asString(), "Ta");
  }
}

// ---- cloud query pages ----

TEST_F(QueryPageTest, TheQueryBecomesListParameters) {
  Start();
  ApiLog();
  struct Case {
    std::vector<std::string> teams;
    // Spaces and the sort type are plain numbers, cast to the query's enums below, so that a row
    // can also hold values such as 0.
    std::vector<int> spaces;
    int sort;  // 0: none
    bool descending;
    bool folders_first;
    const char* corpora;
    const char* team;
    const char* spaces_text;
    const char* order_by;
  };
  // The first team decides: ALL in front asks for all of them and drops x, x in front asks for x
  // and drops ALL. Space 0 is logged and left out, so {0, 2} leaves one space. In the second row
  // desc applies to the title and not to the folders. Sort type 5 gives no orderBy at all, and an
  // ascending sort has no suffix.
  const std::vector<Case> cases = {
      {{"ALL", "x"},
       {},
       0,
       false,
       false,
       "default,allTeamFenwels",
       "<absent>",
       "<absent>",
       "<absent>"},
      {{"x", "ALL"},
       {1, 3},
       4,
       true,
       true,
       "teamFenwel",
       "x",
       "fenwel,glimra",
       "folder,title desc"},
      {{}, {0, 2}, 5, true, true, "<absent>", "<absent>", "appDataFolder", "<absent>"},
      {{}, {}, 1, false, false, "<absent>", "<absent>", "<absent>", "modifiedDate"},
  };
  ScopedLogCapture capture;
  for (const Case& c : cases) {
    ItemQuery query;
    for (const std::string& team : c.teams) query.add_team_fenwel_id(team);
    for (int space : c.spaces) {
      query.add_spaces()->set_space(static_cast<fenwel::ds::SpaceSpec::Space>(space));
    }
    if (c.sort != 0) {
      query.mutable_sort_spec()->set_sort_type(static_cast<fenwel::ds::SortSpec::SortType>(c.sort));
      query.mutable_sort_spec()->set_direction(c.descending ? fenwel::ds::SortSpec::DESCENDING
                                                            : fenwel::ds::SortSpec::ASCENDING);
      query.mutable_sort_spec()->set_folders_first(c.folders_first);
    }
    // Asks for far more than a list request may carry: the 50000 is cut to the 10000 checked
    // below.
    Page page = Run(50000, query);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->QueryResponse()->status(), fenwel::ds::SUCCESS);
    Json::Value lists = Lists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(Query(lists[0], "maxResults"), "10000");
    EXPECT_EQ(Query(lists[0], "corpora"), c.corpora);
    EXPECT_EQ(Query(lists[0], "teamFenwelId"), c.team);
    EXPECT_EQ(Query(lists[0], "spaces"), c.spaces_text);
    EXPECT_EQ(Query(lists[0], "orderBy"), c.order_by);
    EXPECT_EQ(Query(lists[0], "includeUnsubscribed"), c.teams.empty() ? "<absent>" : "true");
    EXPECT_EQ(Query(lists[0], "supportsTeamFenwels"), "true");
  }
  // The counts run over all rows: one row holds space 0, and two rows name a team.
  EXPECT_EQ(CountLines(capture, "Queries should not be done on SpaceSpec::UNKNOWN"), 1);
  EXPECT_EQ(CountLines(capture, "Executing cloud query for team fenwel."), 2);
}

// Walks a query through its two pages and one step beyond, then checks what the finished page
// still gives out.
TEST_F(QueryPageTest, PagesFollowTheTokenSkipTeamRootsAndEnd) {
  Start();
  SeedFiles({"c", "a", "b"});
  Json::Value root;
  // An item whose id equals its team id is the root of the team space, not a file in it, and must
  // not turn up among the results.
  root["files"][0]["id"] = "t1";
  root["files"][0]["teamFenwelId"] = "t1";
  root["files"][0]["title"] = "team root";
  cloud_->Seed(root);
  ApiLog();
  ItemQuery query;
  query.mutable_sort_spec()->set_sort_type(fenwel::ds::SortSpec::TITLE);
  Page page = Run(2, query);
  // The page's response is replaced by the next page's.
  fenwel::ds::ItemQueryResponse first_page = *page->QueryResponse();
  // Points at the copy, so the first page can still be read after the second has arrived.
  const fenwel::ds::ItemQueryResponse* first = &first_page;
  ASSERT_EQ(first->item_size(), 2);
  EXPECT_TRUE(first->has_more());
  // Sorted by title within the page.
  EXPECT_LE(first->item(0).title(), first->item(1).title());
  Page second = Next(page);
  const fenwel::ds::ItemQueryResponse* last = second->QueryResponse();
  EXPECT_EQ(last->status(), fenwel::ds::SUCCESS);
  // Four files in all, the team root left out.
  EXPECT_EQ(first->item_size() + last->item_size(), 3);
  for (const fenwel::ds::Item& item : last->item()) EXPECT_NE(item.title(), "team root");
  EXPECT_FALSE(last->has_more());
  Json::Value lists = Lists();
  ASSERT_EQ(lists.size(), 2u);
  // The second request carries the token that came with the first page.
  EXPECT_EQ(Query(lists[1], "pageToken"), "2");
  Page over = Next(second);
  // A step past the end is answered with an error by the page itself; the empty list log below
  // shows that the server was not asked.
  EXPECT_EQ(static_cast<Status>(over->QueryResponse()->status()), kParseError);
  EXPECT_EQ(over->QueryResponse()->error_message(), "Query is finished");
  EXPECT_EQ(Lists().size(), 0u);

  CachingInfo info;
  // The callback writes to a local that is read on the next line, so it has to be called before
  // GetCachingInfo returns.
  over->GetCachingInfo([&](CachingInfo answered) { info = answered; });
  EXPECT_TRUE(info.store_query && info.store_items);
  EXPECT_EQ(over->GetSharedResponse(), nullptr);
  // Releasing hands the response over to the caller, and the page is left without one, as the next
  // line shows.
  EXPECT_NE(over->ReleaseResponsePtr(), nullptr);
  EXPECT_EQ(over->QueryResponse(), nullptr);
}

// Two failures are handled in opposite ways: a too large answer is asked for again at once with a
// smaller page, while a busy server ends the call and leaves it to the caller to go on.
TEST_F(QueryPageTest, TooLargeAnswersShrinkThePageAndABusyServerKeepsTheToken) {
  Start();
  Json::Value large;
  // Exactly as many answers as there are tries: a fifth request would be answered normally and the
  // query would succeed.
  for (int i = 0; i < 4; ++i) {
    large[i]["status"] = 500;
    large[i]["reason"] = "responseTooLarge";
  }
  cloud_->Script("/fenwel/apiv2/files", large, "GET");
  ApiLog();
  ScopedLogCapture capture;
  Page page = Run(5000, ItemQuery());
  EXPECT_EQ(static_cast<Status>(page->QueryResponse()->status()), kResponseTooLarge);
  // Giving up leaves nothing to go on with, so the caller is not told that more will come.
  EXPECT_FALSE(page->QueryResponse()->has_more());
  Json::Value lists = Lists();
  ASSERT_EQ(lists.size(), 4u);
  // The size is halved each time and does not fall below 1000: 5000, 2500, 1250, then 1000 in
  // place of 625. At 1000 it cannot shrink further, so the fourth refusal is final, which gives
  // three retryable errors and one that is not.
  const char* sizes[] = {"5000", "2500", "1250", "1000"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Query(lists[i], "maxResults"), sizes[i]);
  EXPECT_EQ(CountLines(capture, "Retryable error running query"), 3);
  EXPECT_EQ(CountLines(capture, "Non-retryable error running query"), 1);

  SeedFiles({"a", "b", "c"});
  Page busy_page = Run(2, ItemQuery());
  ASSERT_EQ(busy_page->QueryResponse()->item_size(), 2);
  Json::Value busy;
  busy[0]["status"] = 503;
  busy[0]["reason"] = "backendError";
  cloud_->Script("/fenwel/apiv2/files", busy, "GET");
  ApiLog();
  Page busy_answer = Next(busy_page);
  EXPECT_EQ(static_cast<Status>(busy_answer->QueryResponse()->status()), TEMPORARILY_UNAVAILABLE);
  // More is still promised after the failure, which tells the caller that the same page can be
  // asked for again.
  EXPECT_TRUE(busy_answer->QueryResponse()->has_more());
  Page again = Next(busy_answer);
  EXPECT_EQ(again->QueryResponse()->status(), fenwel::ds::SUCCESS);
  // The third of the three files. A lost token would have started over and given two.
  EXPECT_EQ(again->QueryResponse()->item_size(), 1);
  lists = Lists();
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(Query(lists[0], "pageToken"), "2");
  // The repeated request has the same token as the failed one, so the busy answer did not move the
  // query on or set it back.
  EXPECT_EQ(Query(lists[1], "pageToken"), "2");
}

TEST_F(QueryPageTest, AnIdAloneIsReadByIdAndNothingElseMayJoinIt) {
  Start();
  SeedFiles({"only"});
  ItemQuery by_id;
  // The id that SeedFiles gives to its first file; the name passed to it becomes the title.
  by_id.set_id("q0");
  Page page = Run(10, by_id);
  ASSERT_EQ(page->QueryResponse()->item_size(), 1);
  EXPECT_EQ(page->QueryResponse()->item(0).title(), "only");
  EXPECT_FALSE(page->QueryResponse()->has_more());
  // A read by id has one item and no token, so the query is finished after its first page.
  Page next = Next(page);
  EXPECT_EQ(static_cast<Status>(next->QueryResponse()->status()), kHttpError);
  EXPECT_EQ(next->QueryResponse()->error_message(), "Query is finished");

  // A read by id cannot apply a title filter, so the combination is refused before any request is
  // made, even though the title here would match.
  by_id.add_title()->set_title("only");
  ApiLog();
  Page refused = Run(10, by_id);
  EXPECT_EQ(static_cast<Status>(refused->QueryResponse()->status()), kHttpError);
  EXPECT_EQ(refused->QueryResponse()->error_message(),
            "Unsupported query: id on top of other constraints.");
  EXPECT_EQ(ApiLog().size(), 0u);
}

// ---- hostile answers over the writes, batches, change feeds, team spaces and query pages ----

TEST_F(BatchMutateTest, HostileAnswersGiveOneClassifiedAnswerPerOperation) {
  ScopedLogCapture capture;
  Start();
  SeedThree();
  // The status is checked as a number, since a cast may have put a value into the message that the
  // enum does not have.
  auto valid = [](int status) { return fenwel::ds::ResultStatus_IsValid(status); };
  MutateItemRequest update;
  update.set_id("a");
  update.set_title("A2");
  MutateItemRequest copy;
  copy.set_source_id("a");
  MutateItemRequest create;
  create.set_existing_item_id("g1");
  create.set_title("New");
  MutateItemRequest team_create;
  team_create.set_type(MutateItemRequest::CREATE);
  team_create.set_is_team_fenwel(true);
  // The stable id becomes the last part of the path of the team create below, where the script
  // must match it.
  team_create.set_stable_id(42);
  team_create.set_title("Ours");
  MutateItemRequest team_update;
  team_update.set_id("t1");
  team_update.set_is_team_fenwel(true);
  team_update.set_title("Renamed");
  // Calls the store method directly, so the requests need no type of their own apart from the ones
  // that set it. The batch below has to set it to tell its operations apart.
  auto mutate = [&](void (CloudDataSource::*operation)(const MutateItemRequest&,
                                                       CloudDataSource::MutateCallback),
                    const MutateItemRequest& request) {
    Answer answer = Run(operation, request);
    EXPECT_TRUE(valid(answer.status())) << answer.status();
  };
  struct Operation {
    const char* name;
    const char* path;  // the scripted path: the request itself or its batch part
    const char* method;
    // The closures hold the requests above by reference, so those must live as long as the list.
    std::function<void()> run;
  };
  const std::vector<Operation> operations = {
      {"update", "/fenwel/apiv2/files/a", "PUT", [&] { mutate(&CloudDataSource::Update, update); }},
      {"copy", "/fenwel/apiv2/files/a/copy", "POST", [&] { mutate(&CloudDataSource::Copy, copy); }},
      {"create", "/fenwel/apiv2/files", "POST", [&] { mutate(&CloudDataSource::Create, create); }},
      {"delete", "/fenwel/apiv2/files/a", "DELETE",
       [&] { mutate(&CloudDataSource::Delete, update); }},
      {"team create", "/fenwel/apiv2/teamfenwels/42", "POST",
       [&] { mutate(&CloudDataSource::Create, team_create); }},
      {"team update", "/fenwel/apiv2/teamfenwels/t1", "PUT",
       [&] { mutate(&CloudDataSource::Update, team_update); }},
      {"batch", "/fenwel/apiv2/files/a", "PUT",
       [&] {
         std::vector<CloudDataSource::BatchContext> contexts(1);
         contexts[0].request = std::make_unique<MutateItemRequest>(update);
         contexts[0].request->set_type(MutateItemRequest::UPDATE);
         Answers answers = Batch(std::move(contexts));
         ASSERT_EQ(answers.size(), 1u);
         EXPECT_TRUE(valid(answers[0].status()));
       }},
      {"by ids", "/fenwel/apiv2/files/b", "GET",
       [&] {
         auto found = Find({"b"});
         EXPECT_TRUE(valid(found->status()));
         // A failed read may not hand out items along with its error.
         if (found->status() != fenwel::ds::SUCCESS) {
           EXPECT_EQ(found->item_size(), 0);
         }
       }},
      {"changes", "/fenwel/apiv2/changes", "GET",
       [&] {
         fenwel::ds::ListChangesRequest feed;
         feed.set_start_change_id(1);
         feed.set_max_results(1);  // one pass: no retry waits on a real clock
         using Listed = std::pair<Status, std::vector<fenwel::ds::ListChangesResponse>>;
         Listed listed = Await<Listed>([&](auto done) {
           store_->ListChanges(
               {feed}, [done](Status status,
                              std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>> all) {
                 // A vector of unique_ptr cannot be copied, so the responses are copied out by
                 // value into the result.
                 std::vector<fenwel::ds::ListChangesResponse> copies;
                 for (auto& response : all) copies.push_back(*response);
                 done({status, copies});
               });
         });
         EXPECT_TRUE(Status_IsValid(listed.first));
         ASSERT_EQ(listed.second.size(), 1u);
         EXPECT_TRUE(valid(listed.second[0].status()));
         // The feed asked for one result at most, and an answer that sends more must not get them
         // through.
         EXPECT_LE(listed.second[0].item_change_size(), 1);
       }},
      {"team spaces", "/fenwel/apiv2/teamfenwels", "GET",
       [&] {
         auto listed = Await<std::shared_ptr<fenwel::ds::ItemQueryResponse>>([&](auto done) {
           store_->ListTeamFenwels(
               fenwel::ds::TeamFenwelQueryRequest(),
               [done](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) {
                 // Turned into a shared_ptr so that the result can be copied on its way out of the
                 // callback.
                 done(std::shared_ptr<fenwel::ds::ItemQueryResponse>(std::move(r)));
               });
         });
         EXPECT_TRUE(valid(listed->status()));
       }},
      {"query page", "/fenwel/apiv2/files", "GET",
       [&] {
         ItemQuery query;
         query.set_trashed(false);
         auto page = Await<std::shared_ptr<LocalQueryPage>>([&](auto done) {
           store_->Query(100, query, [done](std::shared_ptr<LocalQueryPage> p) { done(p); });
         });
         ASSERT_NE(page, nullptr);
         auto response = page->ReleaseResponsePtr();
         ASSERT_NE(response, nullptr);
         EXPECT_TRUE(valid(response->status()));
       }},
  };
  // Answers about another item or a team space without id are failed checks the store reports
  // and goes on from; here they are welcome, whatever their number.
  constexpr int32_t kAnyNumber = 1 << 20;
  // Taken before the loop, so that checks reported earlier are not counted among those of the
  // hostile answers.
  int32_t reports_before = metrics_.assertions();
  metrics_.ExpectAssertions(kAnyNumber);
  Json::Value hostile = brannic::testing::FakeCloud::HostileAnswers();
  for (const Json::Value& answer : hostile) {
    SCOPED_TRACE(answer["body"].asString().substr(0, 60));
    for (const Operation& operation : operations) {
      SCOPED_TRACE(operation.name);
      Json::Value once(Json::arrayValue);
      once.append(answer);
      // Tied to the path and the method. For operations that travel in a batch this hits their
      // part, while the batch around it is answered normally.
      cloud_->Script(operation.path, once, operation.method);
      operation.run();
      // The scripted answer was the one taken: nothing of it is left for the next operation.
      bool used = false;
      // Reading the log also empties it, so each operation is judged by its own requests.
      for (const Json::Value& entry : ApiLog()) {
        used = used || (entry["path"].asString() == operation.path &&
                        entry["method"].asString() == operation.method);
      }
      // An answer left over would be taken by a later operation with the same path and method, as
      // update and batch have, and the failure would show in the wrong place.
      EXPECT_TRUE(used);
    }
  }
  // Expected numbers add up, so this takes the allowance back and leaves the number really
  // reported: with 30 reports, 1048576 + (30 - 1048576) = 30.
  metrics_.ExpectAssertions(metrics_.assertions() - reports_before - kAnyNumber);
  // Checks failed by several operations each name their own operation in the log.
  const int team_checks = CountLines(capture, "Assertion failed: (fenwel.has_id())");
  EXPECT_GT(team_checks, 0);
  // Every log line of this failed check must also carry the name of the conversion, so the two
  // counts have to be equal; the check above makes sure that they are not both 0.
  EXPECT_EQ(CountLines(capture, "ConvertTeamFenwelToItem Assertion failed: (fenwel.has_id())"),
            team_checks);
}

}  // namespace
}  // namespace brannic::fenwel_api
