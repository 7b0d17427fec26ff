// The store's downloads and resumable uploads.
#include "client/fenwel_api/tests/fenwel_v2_cloud_store_test_fixture.h"

namespace brannic::fenwel_api {
namespace {

// The fetch flow writes what arrives at the offset it asked for: only the asked bytes may
// arrive, whatever range the server answers with, unless the answer is the whole file (a server
// that ignores Range) and the chunk callback, told so, takes the rest of the file too.
TEST_F(ContentTest, ADownloadDeliversOnlyTheAskedBytes) {
  // The fetches run against one started store; what differs between them is the fake's
  // download_range mode, set anew by a Reset in front of each.
  Start();
  const std::string content = Bytes(1000);
  struct Case {
    // The mode goes to the fake as download_range, so these strings are part of the fake's
    // interface and must match what it understands.
    const char* server;  // how the fake treats the Range
    int64_t offset;
    int64_t length;
    Status status;
    std::string bytes;
    bool whole_file;             // the callback is told that the answer is the whole file
    // The same as bytes in the rows whose answer is not the whole file: a callback willing to take
    // the rest gets no more there, since it is never told to expect it.
    std::string taken_if_whole;  // what a callback that takes the whole file then gets
  };
  // The file has 1000 bytes. An honoured 100+50 gives bytes 100 to 149; 980+50 gives the 20 bytes
  // that are left. An ignored Range at 100 brings all 1000: a plain callback gets 50 of them, a
  // willing one the 900 from byte 100 on, not those before its offset. The from_zero mode sends
  // bytes 0 to 49 for 100 to 149, so nothing is delivered.
  const Case cases[] = {
      {"honour", 100, 50, SUCCESS, content.substr(100, 50), false, content.substr(100, 50)},
      // The file ends first.
      {"honour", 980, 50, SUCCESS, content.substr(980), false, content.substr(980)},
      {"ignore", 100, 50, SUCCESS, content.substr(100, 50), true, content.substr(100)},
      {"ignore", 0, 50, SUCCESS, content.substr(0, 50), true, content},
      {"from_zero", 100, 50, TEMPORARILY_UNAVAILABLE, "", false, ""},
  };
  for (const Case& c : cases) {
    // Each row runs with both kinds of callback, since willingness to take the whole file may
    // change the result only where the answer is the whole file.
    for (bool takes_whole_file : {false, true}) {
      SCOPED_TRACE(std::string(c.server) + " " + std::to_string(c.offset) +
                   (takes_whole_file ? ", a callback that takes the whole file" : ""));
      // Reset sets the mode first and the file is seeded after it, so every run has its own mode
      // with the content in place.
      Json::Value reset;
      reset["download_range"] = c.server;
      cloud_->Reset(reset);
      SeedFile("a", content);
      // A new capture for each run, so the count of 1 below belongs to this download and not to an
      // earlier one.
      ScopedLogCapture capture;
      Download got = Fetch("a", "", c.offset, c.length, SUCCESS, takes_whole_file);
      EXPECT_EQ(got.status, c.status);
      EXPECT_EQ(got.bytes, takes_whole_file ? c.taken_if_whole : c.bytes);
      EXPECT_EQ(got.told_whole_file, c.whole_file);
      // The from_zero row is the one that fails, and the expected text carries its numbers;
      // another failing row would need a text of its own.
      if (c.status != SUCCESS) {
        EXPECT_EQ(CountLines(capture, "Content-Range \"bytes 0-49/1000\" is not bytes 100-149"), 1);
      }
    }
  }
}

// An answer of a file of another size than the one the callback knows (a new revision, a proxy's
// other file) is no answer to the asked bytes: none reach the callback, whether a 200's length
// or a 206's total tells it; one whose total is unknown, or right, delivers them.
TEST_F(ContentTest, AnAnswerOfAFileOfAnotherSizeDeliversNoByte) {
  Start();
  const std::string content = Bytes(1000);
  struct Case {
    const char* what;
    int status;
    const char* content_range;  // null: none
    std::string body;
    Status result;
    std::string bytes;
  };
  // The callback knows a file of 1000 bytes. The 600 byte body still holds bytes 100 to 149, and
  // the 206 of the longer file carries exactly the asked bytes, so in both rows nothing but the
  // size shows that the answer belongs to another file.
  const Case cases[] = {
      {"a 206 of a longer file", 206, "bytes 100-149/2000", content.substr(100, 50),
       TEMPORARILY_UNAVAILABLE, ""},
      {"a 200 of a longer file", 200, nullptr, Bytes(1200), TEMPORARILY_UNAVAILABLE, ""},
      {"a 200 of a shorter file", 200, nullptr, Bytes(600), TEMPORARILY_UNAVAILABLE, ""},
      {"a 206 of the file", 206, "bytes 100-149/1000", content.substr(100, 50), SUCCESS,
       content.substr(100, 50)},
      {"a 206 of a file of unknown size", 206, "bytes 100-149/*", content.substr(100, 50), SUCCESS,
       content.substr(100, 50)},
      {"a 200 of the file", 200, nullptr, content, SUCCESS, content.substr(100, 50)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeedFile("a", content);
    Json::Value answer;
    // A script is an array of answers taken in order, one for each matching request; a single
    // element covers the one fetch of this row.
    answer[0]["status"] = c.status;
    // Base64 keeps the body exact inside the JSON script, whatever byte values it has.
    answer[0]["body_base64"] = brannic::testing::Base64Encode(c.body);
    if (c.content_range != nullptr) answer[0]["headers"]["Content-Range"] = c.content_range;
    cloud_->Script("/fenwel/apiv2/files/a", answer, "GET");
    // The last argument is the file size the callback knows, which the other fetches leave out.
    // The false before it declines the whole file, so even the matching 200 delivers just the 50
    // asked bytes.
    Download got = Fetch("a", "", 100, 50, SUCCESS, false, 1000);
    EXPECT_EQ(got.status, c.result);
    EXPECT_EQ(got.bytes, c.bytes);
  }
}

// A 206 names the bytes it carries: a body of another length than that range is refused, whatever
// part of it fits the asked range.
TEST_F(ContentTest, APartialAnswerMustCarryTheRangeItNames) {
  Start();
  SeedFile("a", Bytes(1000));
  // The body field is a length, compared with the 20 bytes that the fixed range 100-119 names.
  struct Case {
    const char* name;
    size_t body;
    Status status;
  };
  // Against the 20 named bytes, 50 is too long even though all 50 would fit the asked 100, and 10
  // and 0 are too short. An empty 206 counts as short and not as an empty success.
  const Case cases[] = {
      {"the named length", 20, SUCCESS},
      {"longer than named", 50, TEMPORARILY_UNAVAILABLE},
      {"shorter than named", 10, TEMPORARILY_UNAVAILABLE},
      {"empty", 0, TEMPORARILY_UNAVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body(c.body, 'x');
    Json::Value answer;
    answer[0]["status"] = 206;
    answer[0]["headers"]["Content-Range"] = "bytes 100-119/1000";
    answer[0]["body"] = body;
    cloud_->Script("/fenwel/apiv2/files/a", answer);
    ScopedLogCapture capture;
    // The fetch asks for bytes 100 to 199 while the answer names 100 to 119. A named range that
    // starts at the asked offset and ends early is accepted, so the first row succeeds with 20
    // bytes.
    Download got = Fetch("a", "", 100, 100);
    EXPECT_EQ(got.status, c.status);
    // The delivered bytes are compared on success alone: a short body may have been streamed
    // before its end shows it to be short.
    if (c.status == SUCCESS) {
      EXPECT_EQ(got.bytes, body);
      continue;
    }
    EXPECT_EQ(CountLines(capture, c.body > 20 ? "A body longer than its Content-Range"
                                              : "A body shorter than its Content-Range"),
              1);
  }
}

// Follows one store through three downloads to check the request, the escaping of a revision id
// and the chunk reports. The metrics count runs on across all three.
TEST_F(ContentTest, DownloadSendsItsRangeAndStreamsTheBytes) {
  Start();
  const std::string content = Bytes(1000);
  SeedFile("a", content);
  Download got = Fetch("a", "", 100, 50);
  EXPECT_EQ(got.status, SUCCESS);
  EXPECT_EQ(got.bytes, content.substr(100, 50));
  EXPECT_EQ(metrics_.first_chunks(), 1);
  // ApiLog hands over the requests made since it was last read and starts afresh, which is why the
  // next read finds one entry again and not two.
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["path"].asString(), "/fenwel/apiv2/files/a");
  EXPECT_EQ(Query(log[0], "alt"), "media");
  EXPECT_EQ(Query(log[0], "revisionId"), "<absent>");
  std::string range;
  for (const Json::Value& header : log[0]["headers"]) {
    if (header[0].asString() == "Range") range = header[1].asString();
  }
  // The end of an HTTP range is inclusive: offset 100 and length 50 end at 100 + 50 - 1 = 149.
  EXPECT_EQ(range, "bytes=100-149");

  // A revision id (and an item id) that would rewrite the URL arrive as they are.
  Fetch("a", "r1&alt=json/x?", 0, 10);
  log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  // Sent unescaped, the & would cut the revision id to r1 and add an alt parameter of its own.
  // Reading the full id here and media below shows that neither happened.
  EXPECT_EQ(Query(log[0], "revisionId"), "r1&alt=json/x?");
  EXPECT_EQ(Query(log[0], "alt"), "media");

  // Many chunks, one latency report per download.
  const std::string big = Bytes(300000);
  SeedFile("big", big);
  Download whole = Fetch("big", "", 0, static_cast<int64_t>(big.size()));
  EXPECT_EQ(whole.status, SUCCESS);
  EXPECT_EQ(whole.bytes, big);
  EXPECT_GT(whole.chunks, 1);
  // The three downloads that delivered bytes are the first one, the one with the revision id and
  // this one, so the count is 3 however many chunks the last one came in.
  EXPECT_EQ(metrics_.first_chunks(), 3);
}

// A missing file is answered with a JSON error body. It has to be read to classify the failure,
// yet handed to the callback it would be written as file content.
TEST_F(ContentTest, AnErrorBodyNeverReachesTheChunkCallback) {
  Start();
  ScopedLogCapture capture;
  Download missing = Fetch("missing", "", 0, 10);
  EXPECT_EQ(missing.status, UNAVAILABLE_RESOURCE);
  EXPECT_EQ(missing.chunks, 0);
  EXPECT_EQ(CountLines(capture, "Failed to download content (UNAVAILABLE_RESOURCE)"), 1);
  EXPECT_EQ(CountLines(capture, "File not found: missing"), 1);  // the classified error body
  EXPECT_EQ(CountLines(capture, "does not match"), 0);
  // The latency report belongs to the first content chunk, so a download that delivers none makes
  // no report.
  EXPECT_EQ(metrics_.first_chunks(), 0);
}

// The status returned by the chunk callback both stops the transfer and becomes the status of the
// download. Fetch takes that status as its fifth argument.
TEST_F(ContentTest, ACancellingChunkCallbackEndsTheDownloadCancelled) {
  Start();
  const std::string big = Bytes(300000);
  SeedFile("big", big);
  Download cancelled = Fetch("big", "", 0, static_cast<int64_t>(big.size()), CANCELLED);
  EXPECT_EQ(cancelled.status, CANCELLED);
  // The same size arrives in more than one chunk when the callback accepts them, so a count of 1
  // shows that no chunk is delivered after the refusal.
  EXPECT_EQ(cancelled.chunks, 1);
  // A second refusal with another status shows that the callback's own status is passed on, not a
  // fixed CANCELLED.
  Download failed = Fetch("big", "", 0, static_cast<int64_t>(big.size()), GENERIC_ERROR);
  EXPECT_EQ(failed.status, GENERIC_ERROR);
  EXPECT_EQ(failed.chunks, 1);
}

TEST_F(ContentTest, ThumbnailsStreamFromTheContentHost) {
  Start();
  const std::string thumbnail = Bytes(3000);
  Json::Value seed;
  seed["files"][0]["id"] = "a b";
  seed["files"][0]["thumbnail_base64"] = brannic::testing::Base64Encode(thumbnail);
  seed["files"][1]["id"] = "plain";
  cloud_->Seed(seed);
  // Drops what was logged so far, so that the size check after the first thumbnail counts that
  // request alone.
  ApiLog();
  auto thumb = [&](const std::string& id) {
    // Shared, because the chunk callback keeps its own reference: the result stays alive for as
    // long as the store holds the callback.
    auto got = std::make_shared<Download>();
    got->status = Await<Status>([&](auto done) {
      store_->DownloadThumbnail(
          id,
          [got](DataBuffer chunk) {
            got->bytes.append(reinterpret_cast<const char*>(chunk.data()),
                              static_cast<size_t>(chunk.size()));
            ++got->chunks;
            return SUCCESS;
          },
          [done](Status status) { done(status); });
    });
    return *got;
  };

  Download got = thumb("a b");
  EXPECT_EQ(got.status, SUCCESS);
  EXPECT_EQ(got.bytes, thumbnail);
  // How the 3000 bytes are split is left to the transport, so any number of chunks from one up
  // will do.
  EXPECT_GE(got.chunks, 1);
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"].asString(), "GET");
  EXPECT_EQ(log[0]["path"].asString(), "/a%20b=s128-thumb");  // the id escaped
  EXPECT_TRUE(log[0]["query"].isMember("nocache"));
  EXPECT_TRUE(HasHeader(log[0], "Authorization"));

  // No thumbnail: the error body is classified and never reaches the chunk callback.
  got = thumb("plain");
  EXPECT_EQ(got.status, UNAVAILABLE_RESOURCE);
  EXPECT_EQ(got.chunks, 0);

  // A local id has no thumbnail URL: one failed answer, nothing reaches the server.
  ApiLog();
  got = thumb("local-7");
  // Which failure it is stays open here. What counts is that the callback is still answered
  // although no request is made, or the caller would wait for nothing.
  EXPECT_NE(got.status, SUCCESS);
  EXPECT_EQ(got.chunks, 0);
  EXPECT_EQ(ApiLog().size(), 0u);
}

// A resumable upload's URL comes from the server's Location and is kept between runs: the token
// goes with it only when it points at the API's own scheme and host.
TEST_F(ContentTest, UploadUrlsGetTheTokenOnlyOnTheApiHost) {
  // The transport is built from the config's options, so the config is made first and kept in the
  // fixture.
  config_ = std::make_unique<sparrin::client::TransportConfig>();
  auto scripted = std::make_unique<ScriptedHttpTransport>(config_->default_transport_options());
  // The plain pointer is taken before ownership moves into Start. Answers are queued and requests
  // read through it afterwards, so it may be used only while the started store keeps the
  // transport.
  ScriptedHttpTransport* transport = scripted.get();
  Start(std::move(scripted));
  std::string path = WriteSource("12345");
  auto input = std::make_shared<brannic::testing::FileInputStream>(path);
  fenwel::ds::Item item;
  item.set_id("a");
  item.set_mime_type("application/x-test");
  const std::string api = cloud_->Url("/upload/fenwel/apiv2/files/a?upload_id=1");
  const std::string api_host = sparrin::client::ParsedUrl(api).netloc();
  // The second URL has another host. The third has the API's host, path and query but plain http,
  // so a comparison of hosts alone would let the token go out on it.
  const std::string urls[] = {api, "https://uploads.elsewhere.example/u?upload_id=1",
                              "http://" + api_host + "/upload/fenwel/apiv2/files/a?upload_id=1"};
  for (const std::string& url : urls) {
    // Each URL takes two requests, a status query and an upload, and each answer is queued just
    // before the request that takes it.
    transport->Answer(308, "");
    using Offset = std::pair<Status, int64_t>;
    Await<Offset>([&](auto done) {
      store_->FetchResumableUploadStatus(url, [done](Status status, int64_t offset) {
        done({status, offset});
      });
    });
    transport->Answer(200, "{\"id\":\"a\"}");
    Upload(url, item, 0, 5, input);
  }
  std::vector<brannic::testing::CapturedRequest> sent = transport->requests();
  ASSERT_EQ(sent.size(), 6u);
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(sent[i].method + " " + sent[i].url);
    bool authorized = false;
    for (const auto& [name, value] : sent[i].headers) authorized |= name == "Authorization";
    // Three URLs with two requests each give six, in the order of the list: indexes 0 and 1 went
    // to the API's own URL, 2 to 5 to the other two.
    EXPECT_EQ(authorized, i < 2);
  }
}

// Opens a session and sends the whole file, then resumes a second session that the server is
// seeded with. Both uploads read the same input stream, and the stored content must come out the
// same.
TEST_F(ContentTest, ResumableUploadFromTheStartAndFromAnOffset) {
  Start();
  const std::string content = Bytes(1024);
  SeedFile("a", "old");
  std::string path = WriteSource(content);
  auto input = std::make_shared<brannic::testing::FileInputStream>(path);
  fenwel::ds::Item item;
  item.set_id("a");
  item.set_mime_type("application/x-test");

  using Url = std::pair<Status, std::string>;
  Url url = Await<Url>([&](auto done) {
    // For a file the server already has, the session opens with a PUT on that file. A create,
    // tested further down, opens with a POST on the collection instead.
    store_->GetResumableUploadUrl(item, MutateItemRequest(),
                                  [done](Status status, const std::string& url) {
                                    done({status, url});
                                  });
  });
  // The upload below goes to the URL received here, so there is no point in going on without one.
  ASSERT_EQ(url.first, SUCCESS);
  fenwel::ds::MutateItemResponse uploaded = Upload(url.second, item, 0, 1024, input);
  EXPECT_EQ(uploaded.status(), fenwel::ds::SUCCESS) << uploaded.error_message();
  EXPECT_EQ(uploaded.item_id(), "a");
  EXPECT_EQ(StoredContent("a"), content);

  Json::Value log = ApiLog();
  // One request opens the session and one carries the content.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["method"].asString(), "PUT");
  EXPECT_EQ(log[0]["path"].asString(), "/upload/fenwel/apiv2/files/a");
  EXPECT_EQ(Query(log[0], "uploadType"), "resumable");
  EXPECT_EQ(Query(log[0], "supportsTeamFenwels"), "true");
  EXPECT_EQ(Query(log[0], "fields"), "kind");
  auto header = [](const Json::Value& entry, const std::string& name) {
    for (const Json::Value& pair : entry["headers"]) {
      if (pair[0].asString() == name) return pair[1].asString();
    }
    return std::string("<absent>");
  };
  EXPECT_EQ(header(log[0], "X-Upload-Content-Type"), "application/x-test");
  EXPECT_EQ(header(log[1], "Content-Length"), "1024");
  // A whole file sent from offset 0 goes without a Content-Range; the resumed upload below has
  // one.
  EXPECT_EQ(header(log[1], "Content-Range"), "<absent>");
  EXPECT_EQ(header(log[1], "Content-Type"), "application/x-test");

  // The server already holds 1000 bytes: the rest goes with its range.
  Json::Value seed;
  // Seeds an unfinished session with the first 1000 of the 1024 bytes, as an interrupted upload
  // would leave it.
  seed["uploads"]["u9"]["file_id"] = "a";
  seed["uploads"]["u9"]["received_base64"] =
      brannic::testing::Base64Encode(content.substr(0, 1000));
  cloud_->Seed(seed);
  std::string resume =
      cloud_->Url("/upload/fenwel/apiv2/files/a?uploadType=resumable&upload_id=u9");
  fenwel::ds::MutateItemResponse rest = Upload(resume, item, 1000, 24, input);
  EXPECT_EQ(rest.status(), fenwel::ds::SUCCESS) << rest.error_message();
  log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  // Offset 1000 and length 24 end at byte 1023, the last of the 1024. The total is the size of the
  // whole file, not of the part sent.
  EXPECT_EQ(header(log[0], "Content-Range"), "bytes 1000-1023/1024");
  EXPECT_EQ(header(log[0], "Content-Length"), "24");
  EXPECT_EQ(log[0]["body_size"].asInt(), 24);
  // The content is whole only if the stream was read from byte 1000: its first 24 bytes sent in
  // their place would give the right length and the wrong file.
  EXPECT_EQ(StoredContent("a"), content);
}

// Sessions outlive a push (an interrupted one is resumed later): one still open while another
// opens and ends keeps its own file, as every session has an id of its own.
TEST_F(ContentTest, AnOpenUploadSessionKeepsItsFileWhileOthersComeAndGo) {
  Start();
  SeedFile("a", "old a");
  SeedFile("b", "old b");
  auto item = [](const std::string& id) {
    fenwel::ds::Item file;
    file.set_id(id);
    file.set_mime_type("application/x-test");
    return file;
  };
  using Url = std::pair<Status, std::string>;
  auto open = [&](const std::string& id) {
    Url url = Await<Url>([&](auto done) {
      store_->GetResumableUploadUrl(item(id), MutateItemRequest(),
                                    [done](Status status, const std::string& location) {
                                      done({status, location});
                                    });
    });
    // An EXPECT, because ASSERT returns without a value and does not compile in a lambda that
    // returns one.
    EXPECT_EQ(url.first, SUCCESS);
    return url.second;
  };
  auto upload = [&](const std::string& url, const std::string& id, const std::string& bytes) {
    auto input = std::make_shared<brannic::testing::FileInputStream>(WriteSource(bytes));
    fenwel::ds::MutateItemResponse answer =
        Upload(url, item(id), 0, static_cast<int64_t>(bytes.size()), input);
    EXPECT_EQ(answer.status(), fenwel::ds::SUCCESS) << answer.error_message();
  };
  // The order matters. Session a ends while b is still open, then a opens again. An id made from
  // the number of open sessions would be given out twice here, and the second a would take over
  // b's session.
  const std::string first_a = open("a");
  const std::string held_b = open("b");
  upload(first_a, "a", "new a");
  const std::string second_a = open("a");
  EXPECT_NE(second_a, held_b);
  upload(held_b, "b", "new b");
  upload(second_a, "a", "newer a");
  EXPECT_EQ(StoredContent("a"), "newer a");
  EXPECT_EQ(StoredContent("b"), "new b");
}

TEST_F(ContentTest, UploadStatusGivesTheResumeOffset) {
  Start();
  struct Case {
    int status;
    const char* range;
    Status expected;
    // The next byte to send. It is -1 when the server already has the whole file and 0 along with
    // an error.
    int64_t offset;
  };
  // The Range names the last byte held, so the resume offset is one more: 0-524287 gives 524288. A
  // 308 without a Range means nothing is held yet. A 200 or 201 means done, even with a Range. The
  // rest are refused: no unit, no end, trailing text, an end of 2^63 - 1 whose successor would
  // overflow, an end beyond 64 bits, and a code that is none of these.
  const std::vector<Case> cases = {
      {308, "bytes=0-524287", SUCCESS, 524288},
      {308, nullptr, SUCCESS, 0},
      {200, nullptr, SUCCESS, -1},
      {201, "bytes=0-9", SUCCESS, -1},
      {308, "524287", kHttpError, 0},
      {308, "bytes=0-", kHttpError, 0},
      {308, "bytes=0-12x", kHttpError, 0},
      {308, "bytes=0-9223372036854775807", kHttpError, 0},
      {308, "bytes=0-99999999999999999999", kHttpError, 0},
      {204, nullptr, kHttpError, 0},
  };
  const std::string path = "/upload/fenwel/apiv2/files/a";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + (c.range ? c.range : "(none)"));
    Json::Value answer;
    answer[0]["status"] = c.status;
    if (c.range != nullptr) answer[0]["headers"]["Range"] = c.range;
    cloud_->Script(path, answer);
    using Offset = std::pair<Status, int64_t>;
    Offset got = Await<Offset>([&](auto done) {
      store_->FetchResumableUploadStatus(cloud_->Url(path + "?uploadType=resumable&upload_id=1"),
                                         [done](Status status, int64_t offset) {
                                           done({status, offset});
                                         });
    });
    EXPECT_EQ(got.first, c.expected);
    EXPECT_EQ(got.second, c.offset);
  }
  Json::Value log = ApiLog();
  // One request for each row, so a malformed answer is not asked for again. The requests are
  // alike, and the first stands for them.
  ASSERT_EQ(log.size(), cases.size());
  EXPECT_EQ(log[0]["method"].asString(), "POST");
  bool range_sent = false;
  for (const Json::Value& pair : log[0]["headers"]) {
    // The status query sends no content: an empty body with a range of unknown bytes and unknown
    // total asks what the server holds.
    if (pair[0].asString() == "Content-Range") range_sent = pair[1].asString() == "bytes */*";
  }
  EXPECT_TRUE(range_sent);
  EXPECT_EQ(log[0]["body_size"].asInt(), 0);
}

// The server answers 200 with an item although the local read failed. Taken at its word, that
// would report a file as uploaded whose content could not be read.
TEST_F(ContentTest, AFailedCacheReadWinsOverTheServersAnswer) {
  config_ = std::make_unique<sparrin::client::TransportConfig>();
  auto scripted = std::make_unique<ScriptedHttpTransport>(config_->default_transport_options());
  ScriptedHttpTransport* transport = scripted.get();
  transport->Answer(200, "{\"id\": \"a\"}");
  Start(std::move(scripted));
  std::string path = WriteSource(Bytes(1024));
  auto input = std::make_shared<brannic::testing::FileInputStream>(path);
  cache_.FailReadsFrom(0, UNAVAILABLE_WHILE_OFFLINE);
  fenwel::ds::Item item;
  item.set_id("a");
  item.set_mime_type("text/plain");
  ScopedLogCapture capture;
  fenwel::ds::MutateItemResponse answer =
      Upload(cloud_->Url("/upload/fenwel/apiv2/files/a?upload_id=1"), item, 0, 1024, input);
  EXPECT_EQ(static_cast<Status>(answer.status()), UNAVAILABLE_WHILE_OFFLINE);
  // The answer's body names item a, but with the read failed nothing of it may reach the caller.
  EXPECT_FALSE(answer.has_item());
  EXPECT_EQ(CountLines(capture, "Read to buffer failed with status UNAVAILABLE_WHILE_OFFLINE"), 1);
  // The request did go out, and a failed read does not make the store send it again.
  EXPECT_EQ(transport->requests().size(), 1u);
}

TEST_F(ContentTest, ANewItemOpensItsUploadWithTheCreateBody) {
  Start();
  fenwel::ds::Item item;
  // The item still has its local id, while the body sent to the server must carry the reserved id
  // g42 from the request.
  item.set_id("local-7");
  item.set_mime_type("image/png");
  MutateItemRequest create;
  create.set_type(MutateItemRequest::CREATE);
  create.set_title("Picture");
  create.set_existing_item_id("g42");
  create.add_parent("root");
  using Url = std::pair<Status, std::string>;
  auto open = [&](const MutateItemRequest& request) {
    return Await<Url>([&](auto done) {
      store_->GetResumableUploadUrl(item, request, [done](Status status, const std::string& url) {
        done({status, url});
      });
    });
  };
  Url url = open(create);
  ASSERT_EQ(url.first, SUCCESS);
  Json::Value log = ApiLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"].asString(), "POST");
  EXPECT_EQ(log[0]["path"].asString(), "/upload/fenwel/apiv2/files");
  EXPECT_EQ(Query(log[0], "uploadType"), "resumable");
  Json::Value body;
  ASSERT_TRUE(Json::Reader().parse(log[0]["body"].asString(), body));
  EXPECT_EQ(body["id"].asString(), "g42");
  EXPECT_EQ(body["title"].asString(), "Picture");
  // The request never sets this field; the create body carries it on its own.
  EXPECT_TRUE(body["editable"].asBool());
  EXPECT_EQ(body["parents"][0]["id"].asString(), "root");

  // Without a reserved id the check is reported and the create still goes.
  metrics_.ExpectAssertions(2);
  // Stays in place through the next open as well, so one capture serves the checks on both.
  ScopedLogCapture capture;
  create.clear_existing_item_id();
  EXPECT_EQ(open(create).first, SUCCESS);
  EXPECT_EQ(CountLines(capture, "Assertion failed: (!mutate_request.existing_item_id().empty())"),
            1);
  EXPECT_EQ(CountLines(capture, "Missing existing item id on create request."), 1);
  EXPECT_EQ(ApiLog().size(), 1u);

  // No Location header: 57.
  Json::Value bare;
  bare[0]["status"] = 200;
  cloud_->Script("/upload/fenwel/apiv2/files", bare);
  create.set_existing_item_id("g43");
  Url none = open(create);
  EXPECT_EQ(none.first, kHttpError);
  // With the failure comes an empty URL, so nothing from the answer can be mistaken for a session.
  EXPECT_EQ(none.second, "");
  EXPECT_EQ(CountLines(capture, "Missing Location header field when fetching resumable upload url"),
            1);
}

// Every body and header of a transfer comes from the server.
TEST_F(ContentTest, HostileTransferAnswersEndOnceWithAClassifiedStatus) {
  Start();
  SeedFile("a", Bytes(100));
  struct Case {
    int status;
    std::string body;
    int cut;  // -1: whole
    const char* content_range;
    bool success;
  };
  // Each row must end in a failure. The 404 has valid JSON with wrong types inside (a number for
  // an error entry, an array for a reason), the 500 has 100000 levels of nesting, and the 403 is
  // cut after 30 bytes, in the middle of its JSON.
  const std::vector<Case> downloads = {
      // More than the range asked, and than the range named.
      {206, std::string(500, 'x'), -1, "bytes 0-9/100", false},
      {206, std::string(50, 'x'), 5, "bytes 0-49/100", false},  // cut short
      {206, "", -1, "bytes 99999999999999999999-1/x", false},   // not the asked range
      {416, "", -1, "bytes */100", false},
      {404, "{\"error\": {\"errors\": [5, {\"reason\": [1]}], \"code\": \"x\"}}", -1, nullptr,
       false},
      {500, std::string(100000, '{'), -1, nullptr, false},
      {403, "{\"error\": {\"errors\": [{\"reason\": \"rateLimitExceeded\"}]}}", 30, nullptr, false},
  };
  for (const Case& c : downloads) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 40));
    Json::Value answer;
    answer[0]["status"] = c.status;
    answer[0]["body"] = c.body;
    if (c.cut >= 0) answer[0]["cut"] = c.cut;
    if (c.content_range != nullptr) answer[0]["headers"]["Content-Range"] = c.content_range;
    cloud_->Script("/fenwel/apiv2/files/a", answer);
    Download got = Fetch("a", "", 0, 10);
    EXPECT_EQ(got.status == SUCCESS, c.success) << got.status;
    if (!c.success) {
      EXPECT_NE(got.status, SUCCESS);
    }
    // An error code rules out any chunk. A 206 may have delivered some bytes before its body shows
    // itself to be wrong, so chunks are not checked for it.
    if (c.status >= 400) {
      EXPECT_EQ(got.chunks, 0);
    } else if (c.cut < 0 && c.success) {
      EXPECT_EQ(got.bytes, c.body.substr(0, 10));  // never past the range asked for
    }
  }

  // Upload answers: mistyped or broken metadata, odd Location and Range headers.
  std::string path = WriteSource(Bytes(64));
  auto input = std::make_shared<brannic::testing::FileInputStream>(path);
  fenwel::ds::Item item;
  item.set_id("a");
  item.set_mime_type("text/plain");
  const std::string upload_path = "/upload/fenwel/apiv2/files/a";
  // A number for an id, unfinished JSON, a null document and nesting 70000 deep. The upload must
  // come back with an answer for each one.
  for (const std::string& body : {std::string("{\"id\": 5, \"title\": [1]}"), std::string("{"),
                                  std::string("null"), std::string(70000, '[')}) {
    SCOPED_TRACE(body.substr(0, 40));
    Json::Value answer;
    answer[0]["body"] = body;
    cloud_->Script(upload_path, answer);
    fenwel::ds::MutateItemResponse uploaded =
        Upload(cloud_->Url(upload_path + "?upload_id=1"), item, 0, 64, input);
    // Either outcome is accepted, but a success may not carry an id made up from bad metadata: the
    // number 5 is not turned into the id 5.
    if (uploaded.status() == fenwel::ds::SUCCESS) {
      EXPECT_EQ(uploaded.item_id(), "");
    }
  }
  Json::Value odd;
  odd[0]["headers"]["Location"] = "";
  cloud_->Script(upload_path, odd);
  using Url = std::pair<Status, std::string>;
  Url url = Await<Url>([&](auto done) {
    store_->GetResumableUploadUrl(item, MutateItemRequest(),
                                  [done](Status status, const std::string& url) {
                                    done({status, url});
                                  });
  });
  // A Location that is present but empty is handed on as it is, with SUCCESS, unlike a missing
  // one, which is an error.
  EXPECT_EQ(url, Url(SUCCESS, ""));
}

// A transport may give the answer's code only with its end, after the body (the platform's does):
// the download still tells content from an error body and checks the range it names.
TEST_F(ContentTest, ADownloadWaitsForACodeThatComesAfterTheBody) {
  config_ = std::make_unique<sparrin::client::TransportConfig>();
  auto scripted = std::make_unique<ScriptedHttpTransport>(config_->default_transport_options());
  ScriptedHttpTransport* transport = scripted.get();
  Start(std::move(scripted));
  const std::string file = Bytes(1000);
  struct Case {
    const char* name;
    int32_t code;
    // An empty range means that no Content-Range header is sent, and an empty logged that no log
    // line is checked.
    const char* range;
    std::string body;
    Status status;
    std::string bytes;
    const char* logged;
  };
  // The fetch asks for bytes 100 to 199. The whole file comes as 1000 bytes of which 100 are
  // delivered, the range 0-99 has the right length at the wrong place, and the 503's body is JSON
  // that must not be taken for content.
  const Case cases[] = {
      {"the asked range", 206, "bytes 100-199/1000", file.substr(100, 100), SUCCESS,
       file.substr(100, 100), ""},
      {"the whole file", 200, "", file, SUCCESS, file.substr(100, 100), ""},
      {"another range", 206, "bytes 0-99/1000", file.substr(0, 100), TEMPORARILY_UNAVAILABLE, "",
       "Content-Range \"bytes 0-99/1000\" is not bytes 100-199"},
      // Streamed before the end shows it short: the status says the bytes are not whole.
      {"shorter than named", 206, "bytes 100-199/1000", file.substr(100, 50),
       TEMPORARILY_UNAVAILABLE, file.substr(100, 50), "A body shorter than its Content-Range"},
      {"an error", 503, "", "{\"error\":{\"code\":503}}", TEMPORARILY_UNAVAILABLE, "", ""},
  };
  // Every row must give the same result in both orders. While the code is unknown the bytes may
  // still turn out to be an error body, so they cannot be delivered yet.
  for (bool late : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (late ? " late" : ""));
      brannic::testing::ScriptedAnswer answer;
      answer.http_code = c.code;
      if (c.range[0] != '\0') answer.headers = {{"Content-Range", c.range}};
      answer.body = c.body;
      answer.code_after_body = late;
      transport->Answer(answer);
      ScopedLogCapture capture;
      Download got = Fetch("a", "", 100, 100);
      EXPECT_EQ(got.status, c.status);
      EXPECT_EQ(got.bytes, c.bytes);
      if (c.logged[0] != '\0') {
        EXPECT_EQ(CountLines(capture, c.logged), 1);
      }
    }
  }
}

}  // namespace
}  // namespace brannic::fenwel_api
