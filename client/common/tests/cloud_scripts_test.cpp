// Short scripts of user actions run by the whole client against the fake cloud, each on a fresh
// store: what the cloud holds at the end must be exactly what the user did, and the requests
// that reached the fake must carry only what changed.
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "client/common/disk_content_cache.h"
#include "client/common/item_util.h"
#include "client/common/tests/end_to_end_store.h"
#include "client/sync/operation_retry.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/chunk_feed_store.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/fake_cloud/cloud_faults.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/store_write_faults.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {
namespace {

using fenwel::ds::MutateItemResponse;

constexpr char kUploadPath[] = "/upload/fenwel/apiv2/files";
// The root folder's cloud id; "root" is only its alias.
constexpr char kRootId[] = "0ARootFolder";
const std::string kFilesPath = "/fenwel/apiv2/files/";
constexpr int64_t kResumableMinimum = 64 * 1024;

bool Answered(const MutateItemResponse& response) {
  return response.status() == fenwel::ds::SUCCESS ||
         response.status() == fenwel::ds::OPTIMISTIC_SUCCESS;
}

std::string Header(const Json::Value& entry, const std::string& name) {
  for (const Json::Value& pair : entry["headers"]) {
    std::string key = pair[0].asString();
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == name) return pair[1].asString();
  }
  return std::string();
}

// A request as the fake logged it: the method and path, and the If-Match header when sent.
std::string Line(const Json::Value& entry) {
  std::string line = entry["method"].asString() + " " + entry["path"].asString();
  const std::string match = Header(entry, "if-match");
  if (!match.empty()) line += " If-Match " + match;
  return line;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += "\n  " + line;
  return joined;
}

class CloudScriptsTest : public FakeCloudSuite {
 protected:
  EndToEndPaths Paths() const {
    return {dir_.File("client.db"), cloud_->Url(""), cloud_->ca_path()};
  }

  // A client on a fresh store over a cloud that holds only the root folder; it pushes at once,
  // and uploads from 64 KiB on go resumably. `clock`, when given, is the engine's.
  void StartClient(const std::function<void(options::InitializeOptions*)>& tune = nullptr,
                   Clock* clock = nullptr) {
    SeedRootFolder(cloud_, kRootId, "My Fenwel");
    client_ = std::make_unique<EndToEndClient>(Paths(), [&](options::InitializeOptions* options) {
      options->set_push_task_delay_ms(1);
      options->set_resumable_upload_minimum_size_bytes(kResumableMinimum);
      if (tune) tune(options);
    });
    if (clock != nullptr) client_->set_engine_clock(clock);
    ASSERT_EQ(client_->Start(), SUCCESS);
    // Creates are made locally once the start-up fetch has stored the root folder.
    const std::string database = Paths().database;
    ASSERT_TRUE(client_->RunUntil([&] { return StoresItemTitled(database, "My Fenwel"); }))
        << "the start-up fetch never stored the root folder";
  }

  // Runs the client until nothing is queued: every local change reached the cloud or failed.
  void WaitUntilPushed() {
    const std::string database = Paths().database;
    ASSERT_TRUE(client_->RunUntil([&] { return ReadStoredState(database).operations.empty(); }))
        << "the operation queue never emptied";
  }

  fenwel::ds::Item Stored(int64_t stable_id) {
    return ReadStoredState(Paths().database).items[stable_id];
  }

  // Creates a file at the root and lets its create reach the cloud; its stable id.
  int64_t CreatePushedFile(const std::string& title) {
    MutateItemResponse created = client_->Create("application/octet-stream", title, "root");
    EXPECT_TRUE(Answered(created)) << "status " << created.status();
    EXPECT_EQ(created.item().id().rfind("local-", 0), 0u) << "not created locally";
    WaitUntilPushed();
    return created.item().stable_id();
  }

  // Scripts the cloud to refuse every copy of `source_id` for good and copies it as "copy.bin" on
  // the device; the copy's stable id, 0 when the copy was not answered.
  int64_t CopyRefusedForGood(const std::string& source_id, int refusals = 8,
                             bool may_fail = false) {
    Json::Value refused(Json::arrayValue);
    for (int i = 0; i < refusals; ++i) {
      Json::Value& answer = refused.append(Json::Value(Json::objectValue));
      answer["status"] = 403;
      answer["reason"] = "forbidden";
      answer["message"] = "The copy is not allowed.";
    }
    cloud_->Script(kFilesPath + source_id + "/copy", refused, "POST");
    MutateItemResponse copied = client_->Mutate([&](Brannic* core, Brannic::MutateCallback done) {
      fenwel::ds::CopyItemRequest request;
      request.set_source_id(source_id);
      request.set_title("copy.bin");
      core->Copy(request, std::move(done));
    });
    EXPECT_TRUE(may_fail || Answered(copied)) << "status " << copied.status();
    return Answered(copied) ? copied.item().stable_id() : 0;
  }

  MutateItemResponse Update(int64_t stable_id,
                            const std::function<void(fenwel::ds::UpdateItemRequest*)>& fill) {
    const std::string id = Stored(stable_id).id();
    return client_->Mutate([&](Brannic* core, Brannic::MutateCallback done) {
      fenwel::ds::UpdateItemRequest request;
      request.set_id(id);
      fill(&request);
      core->Update(request, std::move(done));
    });
  }

  // Opens the item, replaces its whole content with `bytes` and closes it.
  void WriteContent(int64_t stable_id, const std::string& bytes) {
    ASSERT_EQ(client_->WriteWhole(stable_id, bytes), SUCCESS);
  }

  // The fake's files (trashed ones too) by id.
  Json::Value CloudFiles() { return cloud_->State()["files"]; }

  // Ids of the fake's files titled `title`.
  std::vector<std::string> CloudIdsTitled(const std::string& title) {
    std::vector<std::string> ids;
    Json::Value files = CloudFiles();
    for (const std::string& id : files.getMemberNames()) {
      if (files[id]["title"].asString() == title) ids.push_back(id);
    }
    return ids;
  }

  // The logged requests whose path starts with `prefix`, batch parts included.
  std::vector<Json::Value> Requests(const std::string& prefix) {
    std::vector<Json::Value> found;
    for (const Json::Value& entry : cloud_->Log()) {
      if (entry["path"].asString().rfind(prefix, 0) == 0) found.push_back(entry);
    }
    return found;
  }

  std::vector<std::string> Lines(const std::vector<Json::Value>& entries) {
    std::vector<std::string> lines;
    for (const Json::Value& entry : entries) lines.push_back(Line(entry));
    return lines;
  }

  void WriteTwiceAfterTheCreate(int64_t first, int64_t second);

  TempDir dir_;
  std::unique_ptr<EndToEndClient> client_;
};

// Creates a file, lets its create reach the cloud, then writes `first` bytes and `second` bytes,
// each pushed before the next. Every write goes to the server id once: one request below the
// resumable threshold, a session opened and its bytes sent above it; no upload makes a file.
void CloudScriptsTest::WriteTwiceAfterTheCreate(int64_t first, int64_t second) {
  StartClient();
  const int64_t stable_id = CreatePushedFile("written.bin");
  const std::string server_id = Stored(stable_id).id();
  ASSERT_EQ(server_id.rfind("local-", 0), std::string::npos) << "the create got no server id";
  cloud_->Log(true);

  WriteContent(stable_id, Pattern(first, 3));
  WaitUntilPushed();
  const std::string last = Pattern(second, 5);
  WriteContent(stable_id, last);
  WaitUntilPushed();

  std::vector<std::string> all = Lines(Requests("/"));
  std::vector<Json::Value> uploads = Requests(kUploadPath);
  const size_t per_write = first >= kResumableMinimum ? 2 : 1;
  EXPECT_EQ(uploads.size(), 2 * per_write) << Join(all);
  for (const Json::Value& upload : uploads) {
    EXPECT_EQ(upload["path"].asString(), std::string(kUploadPath) + "/" + server_id) << Join(all);
  }

  // The cloud holds the file once, under its server id, with the last bytes written.
  Json::Value files = CloudFiles();
  files.removeMember(kRootId);
  EXPECT_EQ(files.size(), 1u) << files.toStyledString();
  ASSERT_TRUE(files.isMember(server_id)) << files.toStyledString();
  EXPECT_EQ(files[server_id]["title"].asString(), "written.bin");
  EXPECT_TRUE(cloud_->State()["content"][server_id].asString() == Base64Encode(last))
      << "the cloud's bytes are not the last written";
  EXPECT_EQ(Stored(stable_id).id(), server_id);
  EXPECT_EQ(Stored(stable_id).title(), "written.bin");
}

TEST_F(CloudScriptsTest, SmallWritesAfterThePushedCreateUploadToTheServerIdOnce) {
  WriteTwiceAfterTheCreate(10000, 20000);
}

TEST_F(CloudScriptsTest, ResumableWritesAfterThePushedCreateUploadToTheServerIdOnce) {
  WriteTwiceAfterTheCreate(90000, 100000);
}

// The bodies of the PUT requests among `requests`, parsed, in order.
std::vector<Json::Value> UpdateBodies(const std::vector<Json::Value>& requests) {
  std::vector<Json::Value> bodies;
  for (const Json::Value& request : requests) {
    if (request["method"].asString() != "PUT") continue;
    Json::Value body;
    std::istringstream text(request["body"].asString());
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &body, &errors)) << errors;
    bodies.push_back(body);
  }
  return bodies;
}

// Create, push, poll, trash, push, poll, then a rename and a star: each sends what it changes
// and nothing else, so the file stays in the trash.
TEST_F(CloudScriptsTest, ChangesToATrashedFileSendOnlyWhatChanged) {
  StartClient();
  const int64_t stable_id = CreatePushedFile("old name");
  const std::string id = Stored(stable_id).id();
  ASSERT_EQ(client_->Poll(), SUCCESS);
  ASSERT_TRUE(Answered(Update(
      stable_id, [](fenwel::ds::UpdateItemRequest* request) { request->set_trashed(true); })));
  WaitUntilPushed();
  ASSERT_EQ(client_->Poll(), SUCCESS);
  ASSERT_TRUE(CloudFiles()[id]["labels"]["trashed"].asBool()) << "the trash never landed";

  struct Change {
    const char* name;
    std::function<void(fenwel::ds::UpdateItemRequest*)> fill;
    std::function<bool(const Json::Value&)> landed;
  };
  const Change changes[] = {
      {"rename", [](fenwel::ds::UpdateItemRequest* request) { request->set_title("new name"); },
       [](const Json::Value& file) { return file["title"].asString() == "new name"; }},
      {"star", [](fenwel::ds::UpdateItemRequest* request) { request->set_starred(true); },
       [](const Json::Value& file) { return file["labels"]["starred"].asBool(); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    cloud_->Log(true);
    ASSERT_TRUE(Answered(Update(stable_id, change.fill)));
    WaitUntilPushed();
    std::vector<Json::Value> updates = UpdateBodies(Requests(kFilesPath + id));
    ASSERT_EQ(updates.size(), 1u);
    const Json::Value& body = updates[0];
    for (const std::string& member : body.getMemberNames()) {
      EXPECT_FALSE(body[member].isNull()) << member << " sent as null";
    }
    EXPECT_FALSE(body["labels"].isMember("trashed")) << body.toStyledString();
    const Json::Value file = CloudFiles()[id];
    EXPECT_TRUE(change.landed(file)) << file.toStyledString();
    EXPECT_TRUE(file["labels"]["trashed"].asBool()) << "the file left the trash";
    ASSERT_EQ(client_->Poll(), SUCCESS);
  }
}

// Create, push, poll, trash: the fake applies the trash and closes the connection before its
// answer. The retry meets a precondition failure (the file moved on to a new etag); the client
// reads the file, finds the trash already there, and is done: nothing undoes it.
TEST_F(CloudScriptsTest, ATrashWhoseAnswerIsLostIsDoneNotUndone) {
  // No timer pushes: only the push's own follow-ups move the item on.
  StartClient(
      [](options::InitializeOptions* options) { options->set_disable_repeating_push(true); });
  const int64_t stable_id = CreatePushedFile("to trash");
  const std::string id = Stored(stable_id).id();
  ASSERT_EQ(client_->Poll(), SUCCESS);
  Json::Value lost;
  lost[0]["apply"] = true;
  lost[0]["cut"] = 0;
  // The push's batch: the only request until the trash is answered.
  cloud_->Script("/batch", lost, "POST");
  cloud_->Log(true);

  ASSERT_TRUE(Answered(Update(
      stable_id, [](fenwel::ds::UpdateItemRequest* request) { request->set_trashed(true); })));
  WaitUntilPushed();

  // The lost trash, its retry under the old etag, then a read of the file; nothing more.
  const std::vector<Json::Value> requests = Requests(kFilesPath + id);
  std::vector<std::string> lines = Lines(requests);
  const std::vector<std::string> expected = {"PUT " + kFilesPath + id + " If-Match \"e1\"",
                                             "PUT " + kFilesPath + id + " If-Match \"e1\"",
                                             "GET " + kFilesPath + id};
  EXPECT_EQ(lines, expected) << Join(lines);
  for (const Json::Value& body : UpdateBodies(requests)) {
    EXPECT_TRUE(body["labels"]["trashed"].asBool()) << "a request undid the trash:" << Join(lines);
  }
  const Json::Value file = CloudFiles()[id];
  EXPECT_TRUE(file["labels"]["trashed"].asBool()) << Join(lines);
  EXPECT_TRUE(Stored(stable_id).trashed());
}

// Each kind of change answered once with a 200 whose body is garbage, the cloud having done
// nothing: none is taken as done, each goes again, and the cloud ends as the user left it.
TEST_F(CloudScriptsTest, EachChangeAnsweredOnceWithAGarbled200EndsAsTheUserMadeIt) {
  StartClient();
  for (const char* kind : {"create", "rename", "trash", "delete"}) {
    SCOPED_TRACE(kind);
    const std::string name = kind;
    int64_t stable_id = 0;
    std::string id;
    if (name != "create") {
      stable_id = CreatePushedFile("before " + name);
      id = Stored(stable_id).id();
      ASSERT_EQ(client_->Poll(), SUCCESS);
    }
    Json::Value garbled;
    garbled[0]["status"] = 200;
    garbled[0]["headers"]["Content-Type"] = "application/json";
    garbled[0]["body"] = "{\"kind\": \"fenwel#fi";
    const std::string path = name == "create" ? "/fenwel/apiv2/files" : kFilesPath + id;
    const char* method = name == "create" ? "POST" : name == "delete" ? "DELETE" : "PUT";
    cloud_->Script(path, garbled, method);
    cloud_->Log(true);
    MutateItemResponse answered;
    if (name == "create") {
      answered = client_->Create("application/octet-stream", "made " + name, "root");
      stable_id = answered.item().stable_id();
    } else if (name == "rename") {
      answered = Update(stable_id, [](fenwel::ds::UpdateItemRequest* request) {
        request->set_title("after rename");
      });
    } else if (name == "trash") {
      answered = Update(stable_id,
                        [](fenwel::ds::UpdateItemRequest* request) { request->set_trashed(true); });
    } else {
      answered = client_->Mutate([&](Brannic* core, Brannic::MutateCallback done) {
        fenwel::ds::DeleteItemRequest request;
        request.set_id(id);
        core->Delete(request, std::move(done));
      });
    }
    ASSERT_TRUE(Answered(answered)) << "status " << answered.status();
    WaitUntilPushed();
    ASSERT_EQ(client_->Poll(), SUCCESS);
    const std::vector<std::string> lines = Lines(Requests("/"));
    const Json::Value files = CloudFiles();
    if (name == "create") {
      ASSERT_EQ(CloudIdsTitled("made create").size(), 1u) << Join(lines);
      EXPECT_EQ(Stored(stable_id).id(), CloudIdsTitled("made create")[0]);
    } else if (name == "rename") {
      EXPECT_EQ(files[id]["title"].asString(), "after rename") << Join(lines);
      EXPECT_EQ(Stored(stable_id).title(), "after rename");
    } else if (name == "trash") {
      EXPECT_TRUE(files[id]["labels"]["trashed"].asBool()) << Join(lines);
      EXPECT_TRUE(Stored(stable_id).trashed());
    } else {
      EXPECT_FALSE(files.isMember(id)) << "the cloud kept the file the user deleted" << Join(lines);
    }
  }
}

// A create whose answer is lost: the cloud made the file under the reserved id, so the resend is
// refused with 409. The client reads the file it made and is done: one file, nothing queued.
TEST_F(CloudScriptsTest, ACreateWhoseAnswerIsLostIsFoundByItsIdNotMadeAgain) {
  StartClient(
      [](options::InitializeOptions* options) { options->set_disable_repeating_push(true); });
  Json::Value lost;
  lost[0]["apply"] = true;
  lost[0]["cut"] = 0;
  cloud_->Script("/batch", lost, "POST");
  cloud_->Log(true);

  MutateItemResponse created = client_->Create("application/octet-stream", "made once", "root");
  ASSERT_TRUE(Answered(created)) << "status " << created.status();
  WaitUntilPushed();

  const std::vector<std::string> ids = CloudIdsTitled("made once");
  ASSERT_EQ(ids.size(), 1u);
  // The lost create and one resend, answered 409; then the read of the file by its id.
  std::vector<std::string> creates;
  for (const Json::Value& entry : Requests("/fenwel/apiv2/files")) {
    if (entry["method"].asString() == "POST")
      creates.push_back(std::to_string(entry["status"].asInt()));
  }
  EXPECT_EQ(creates, (std::vector<std::string>{"200", "409"})) << Join(Lines(Requests("/")));
  EXPECT_EQ(Requests(kFilesPath + ids[0]).size(), 1u) << Join(Lines(Requests("/")));
  EXPECT_EQ(Stored(created.item().stable_id()).id(), ids[0]);
}

// With the file dance on, an upload reports its progress as the bytes are read for the cloud:
// upload events of the item, rising to the whole size, each against the whole size.
TEST_F(CloudScriptsTest, AnUploadReportsItsProgressUpToTheWholeSize) {
  for (const int64_t size : {int64_t{20000}, int64_t{300000}}) {
    SCOPED_TRACE(size);
    client_.reset();
    cloud_->Reset();
    StartClient([](options::InitializeOptions* options) { options->set_enable_file_dance(true); });
    const int64_t stable_id = CreatePushedFile("progress.bin");
    std::vector<std::pair<int64_t, int64_t>> progress;  // bytes done, whole size
    client_->client()->RegisterActivityObserver(
        [&](const SyncEngineActivityNotification& notification) {
          const ItemEvent& event = notification.item_event();
          if (notification.has_item_event() && event.type() == ItemEvent::ITEM_EVENT_3 &&
              event.primary_id() == stable_id) {
            progress.emplace_back(event.opaque_value_5(), event.opaque_value_6());
          }
        });
    const std::string bytes = Pattern(size, 9);
    WriteContent(stable_id, bytes);
    WaitUntilPushed();
    ASSERT_TRUE(cloud_->State()["content"][Stored(stable_id).id()].asString() ==
                Base64Encode(bytes))
        << "the upload did not land";
    ASSERT_FALSE(progress.empty()) << "no upload progress was reported";
    int64_t done = 0;
    for (const auto& [sent, total] : progress) {
      EXPECT_EQ(total, size);
      EXPECT_GE(sent, done) << "progress went back";
      EXPECT_LE(sent, size);
      done = sent;
    }
    EXPECT_EQ(done, size);
  }
}

// Renames of three files made while one push may carry a single operation, with no timer
// pushing: each push that sent something runs the next at once, until every rename is out.
TEST_F(CloudScriptsTest, APushThatSentSomethingRunsTheNextAtOnce) {
  StartClient([](options::InitializeOptions* options) {
    options->set_disable_repeating_push(true);
    options->set_max_batch_size(1);
  });
  std::vector<int64_t> files;
  for (const char* title : {"one", "two", "three"}) files.push_back(CreatePushedFile(title));
  ASSERT_EQ(client_->Poll(), SUCCESS);
  cloud_->Log(true);
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(Answered(Update(files[i], [&](fenwel::ds::UpdateItemRequest* request) {
      request->set_title("renamed " + std::to_string(i));
    })));
  }
  WaitUntilPushed();
  const Json::Value cloud = CloudFiles();
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(cloud[Stored(files[i]).id()]["title"].asString(), "renamed " + std::to_string(i));
  }
  std::vector<std::string> puts;
  for (const std::string& line : Lines(Requests(kFilesPath))) {
    if (line.rfind("PUT", 0) == 0) puts.push_back(line);
  }
  EXPECT_EQ(puts.size(), files.size()) << "one push per rename:" << Join(puts);
}

// A file created and opened at once: the push holds its create back while the open file is
// empty and young, with no timer pushing. The push that deferred it runs another soon, until
// the create goes.
TEST_F(CloudScriptsTest, APushThatDeferredWorkRunsAgainSoon) {
  constexpr int64_t kDelayMs = 300;
  StartClient([](options::InitializeOptions* options) {
    options->set_disable_repeating_push(true);
    options->set_push_task_delay_ms(kDelayMs);
  });
  ScopedLogCapture log;
  MutateItemResponse created = client_->Create("application/octet-stream", "opened.bin", "root");
  ASSERT_TRUE(Answered(created));
  std::shared_ptr<ContentContext> context;
  bool opened = false;
  client_->client()->Open(created.item().stable_id(),
                          [&](Status, std::shared_ptr<ContentContext> made) {
                            context = std::move(made);
                            opened = true;
                          });
  ASSERT_TRUE(client_->RunUntil([&] { return opened; }));
  ASSERT_NE(context, nullptr);

  EXPECT_TRUE(client_->RunUntil([&] { return !CloudIdsTitled("opened.bin").empty(); }))
      << "the deferred create never went";
  EXPECT_TRUE(log.sink().Contains("SelectOperationsToProcess returned zero operations"))
      << "no push deferred the create";
  bool closed = false;
  client_->client()->Close(context, [&](Status) { closed = true; });
  ASSERT_TRUE(client_->RunUntil([&] { return closed; }));
}

// A copy the cloud refuses for good, written and renamed by the user before its push: the user's
// item reaches the cloud as a file of its own with the written bytes and the new name; the source
// keeps its own, and the next poll brings neither back onto the user's item.
TEST_F(CloudScriptsTest, ARefusedCopyKeepsTheUsersWriteAndRename) {
  // The write is queued before the copy's push; the saved file goes with the next timed push.
  StartClient([](options::InitializeOptions* options) {
    options->set_push_task_delay_ms(500);
    options->set_push_interval_ms(200);
  });
  ScopedLogCapture log;
  const int64_t source = CreatePushedFile("source.bin");
  WriteContent(source, "source bytes");
  WaitUntilPushed();
  const std::string source_id = Stored(source).id();
  const int64_t copy = CopyRefusedForGood(source_id);
  ASSERT_NE(copy, 0);
  const std::string written(5000, 'u');
  WriteContent(copy, written);
  // The copy goes with its write queued behind it; the rename follows its first refusal.
  ASSERT_TRUE(
      client_->RunUntil([&] { return !Requests(kFilesPath + source_id + "/copy").empty(); }));
  ASSERT_TRUE(Answered(Update(
      copy, [](fenwel::ds::UpdateItemRequest* request) { request->set_title("mine.bin"); })));
  WaitUntilPushed();
  ASSERT_EQ(client_->Poll(), SUCCESS);

  const std::vector<std::string> mine = CloudIdsTitled("mine.bin");
  ASSERT_EQ(mine.size(), 1u) << Join(Lines(Requests("/")));
  EXPECT_TRUE(cloud_->State()["content"][mine[0]].asString() == Base64Encode(written))
      << "the cloud's file lacks the user's bytes";
  EXPECT_EQ(CloudIdsTitled("source.bin"), std::vector<std::string>{source_id});
  EXPECT_TRUE(cloud_->State()["content"][source_id].asString() == Base64Encode("source bytes"));
  EXPECT_TRUE(CloudIdsTitled("copy.bin").empty());
  const fenwel::ds::Item item = Stored(copy);
  EXPECT_EQ(item.title(), "mine.bin");
  EXPECT_EQ(item.id(), mine[0]);
  EXPECT_FALSE(item.is_tombstone());
  EXPECT_EQ(Stored(source).title(), "source.bin");
  const std::vector<std::string> failed = SoftAssertions(log.sink().lines());
  EXPECT_TRUE(failed.empty()) << failed.size() << " soft assertions, the first: " << failed[0];
}

// A copy the cloud refuses for good, renamed by the user before its push, with no timer pushing:
// each put-back and the saved file go without waiting for a tick, as any local change does, and
// the cloud gets the user's file with the bytes copied, or the bytes written, under the new name,
// also when the cache evicted the copy's own bytes before the refusal.
enum class CopyChange { kRenamed, kWrittenAndRenamed, kEvictedAndRenamed };

class RefusedCopyTest : public CloudScriptsTest,
                        public ::testing::WithParamInterface<CopyChange> {};

TEST_P(RefusedCopyTest, ASavedCopyGoesWithoutATimer) {
  const CopyChange change = GetParam();
  StartClient(
      [](options::InitializeOptions* options) { options->set_disable_repeating_push(true); });
  ScopedLogCapture log;
  const int64_t source = CreatePushedFile("source.bin");
  WriteContent(source, "source bytes");
  WaitUntilPushed();
  const std::string source_id = Stored(source).id();
  const int64_t copy = CopyRefusedForGood(source_id);
  ASSERT_NE(copy, 0);
  const bool written = change == CopyChange::kWrittenAndRenamed;
  const std::string bytes = written ? std::string(5000, 'u') : "source bytes";
  if (written) WriteContent(copy, bytes);
  if (change == CopyChange::kEvictedAndRenamed) {
    const int64_t own = GetContentCacheId(Stored(copy));
    ASSERT_GT(own, 0);
    ASSERT_TRUE(client_->cache().CanEvict(own));
    client_->cache().Remove({own});
  }
  ASSERT_TRUE(Answered(Update(
      copy, [](fenwel::ds::UpdateItemRequest* request) { request->set_title("mine.bin"); })));
  WaitUntilPushed();

  const std::vector<std::string> mine = CloudIdsTitled("mine.bin");
  ASSERT_EQ(mine.size(), 1u) << Join(Lines(Requests("/")));
  EXPECT_TRUE(cloud_->State()["content"][mine[0]].asString() == Base64Encode(bytes))
      << "the cloud's file lacks the user's bytes";
  EXPECT_EQ(Stored(copy).id(), mine[0]);
  EXPECT_TRUE(cloud_->State()["content"][source_id].asString() == Base64Encode("source bytes"));
  const std::vector<std::string> failed = SoftAssertions(log.sink().lines());
  EXPECT_TRUE(failed.empty()) << failed.size() << " soft assertions, the first: " << failed[0];
}

INSTANTIATE_TEST_SUITE_P(Changes, RefusedCopyTest,
                         ::testing::Values(CopyChange::kRenamed, CopyChange::kWrittenAndRenamed,
                                           CopyChange::kEvictedAndRenamed),
                         [](const auto& info) {
                           switch (info.param) {
                             case CopyChange::kRenamed:
                               return std::string("Renamed");
                             case CopyChange::kWrittenAndRenamed:
                               return std::string("WrittenAndRenamed");
                             case CopyChange::kEvictedAndRenamed:
                               return std::string("EvictedAndRenamed");
                           }
                           return std::string();
                         });

// The device's clock, running as the system's but read `offset_ms` off by the engine; time to
// wait goes by the system's own steady clock.
class SetClock : public Clock {
 public:
  int64_t MonotonicNanos() override { return Clock::System()->MonotonicNanos(); }
  int64_t WallMicros() override { return Clock::System()->WallMicros() + offset_ms.load() * 1000; }
  std::atomic<int64_t> offset_ms{0};
};

// Changes made and failed once by the cloud while the device's clock runs a day ahead, the clock
// then set right (as a device corrects a wrong clock from the network): each goes within the
// longest wait the back-off allows, not a day later.
TEST_F(CloudScriptsTest, ARetryWaitsNoLongerThanItsBackOffWhenTheClockIsSetBack) {
  SetClock clock;
  constexpr int64_t kDayMs = 24 * 3600 * 1000;
  constexpr int64_t kMaxDelayMs = 400;
  StartClient(
      [&](options::InitializeOptions* options) {
        options->set_push_interval_ms(100);
        options->mutable_backoff_options()->set_initial_delay_ms(100);
        options->mutable_backoff_options()->set_max_delay_ms(kMaxDelayMs);
      },
      &clock);
  const std::string database = Paths().database;
  for (const std::string kind : {"create", "rename"}) {
    SCOPED_TRACE(kind);
    int64_t stable_id = 0;
    std::string id;
    if (kind != "create") {
      stable_id = CreatePushedFile("dated " + kind);
      id = Stored(stable_id).id();
      ASSERT_EQ(client_->Poll(), SUCCESS);
    }
    clock.offset_ms = kDayMs;
    Json::Value failed;
    failed[0]["status"] = 500;
    failed[0]["reason"] = "backendError";
    failed[0]["message"] = "Try again.";
    cloud_->Script(kind == "create" ? "/fenwel/apiv2/files" : kFilesPath + id, failed,
                   kind == "create" ? "POST" : "PUT");
    cloud_->Log(true);
    if (kind == "create") {
      MutateItemResponse created = client_->Create("application/octet-stream", "made", "root");
      ASSERT_TRUE(Answered(created));
      stable_id = created.item().stable_id();
    } else {
      ASSERT_TRUE(Answered(Update(stable_id, [](fenwel::ds::UpdateItemRequest* request) {
        request->set_title("renamed");
      })));
    }
    ASSERT_TRUE(client_->RunUntil([&] {
      for (const Operation& operation : ReadStoredState(database).operations) {
        if (operation.retry_count() > 0) return true;
      }
      return false;
    })) << "the failed change never waited for a retry:"
        << Join(Lines(Requests("/")));

    clock.offset_ms = 0;
    EXPECT_TRUE(client_->RunUntil([&] { return ReadStoredState(database).operations.empty(); },
                                  20 * kMaxDelayMs))
        << "the change waits for the time the wrong clock gave it:" << Join(Lines(Requests("/")));
    if (kind == "create") {
      ASSERT_EQ(CloudIdsTitled("made").size(), 1u) << Join(Lines(Requests("/")));
      EXPECT_EQ(Stored(stable_id).id(), CloudIdsTitled("made")[0]);
    } else {
      EXPECT_EQ(CloudFiles()[id]["title"].asString(), "renamed");
    }
  }
}

// A rename in a batch the cloud refuses with 429 and a Retry-After: the rename goes again no
// sooner than the wait asked, also from a client started again meanwhile, whose requests no
// longer wait for it; then it goes, once.
TEST_F(CloudScriptsTest, AChangeRefusedWithARetryAfterWaitsThatLongPastARestart) {
  constexpr int64_t kRetryAfterS = 30;
  SteppedWallClock clock;
  // The wall clock stands still: no operation may wait for an age.
  auto tune = [](options::InitializeOptions* options) {
    options->set_push_task_delay_ms(0);
    options->set_push_interval_ms(50);
  };
  StartClient(tune, &clock);
  const int64_t stable_id = CreatePushedFile("waits");
  const std::string id = Stored(stable_id).id();
  ASSERT_EQ(client_->Poll(), SUCCESS);

  FaultSchedule refuse;
  refuse.share = 1;
  refuse.kinds = {"429"};
  refuse.retry_after_s = kRetryAfterS;
  refuse.match = "^POST /batch$";
  refuse.limit = 1;
  StartFaults(*cloud_, refuse);
  ASSERT_TRUE(Answered(Update(
      stable_id, [](fenwel::ds::UpdateItemRequest* request) { request->set_title("renamed"); })));
  const std::string database = Paths().database;
  ASSERT_TRUE(client_->RunUntil([&] {
    for (const Operation& operation : ReadStoredState(database).operations) {
      if (operation.retry_count() > 0) return true;
    }
    return false;
  })) << "the refused rename never waited for a retry";
  EXPECT_EQ(StopFaults(*cloud_).Total(), 1);

  client_.reset();
  ScopedLogCapture log;
  StartClient(tune, &clock);
  cloud_->Log(true);
  auto idle_pushes = [&] {
    size_t count = 0;
    for (const CapturedLine& line : log.sink().lines()) {
      count +=
          line.text.find("SelectOperationsToProcess returned zero operations") != std::string::npos;
    }
    return count;
  };
  clock.AdvanceMillis(kRetryAfterS * 1000 - 1000);
  // Two pushes after the clock moved find nothing to send, or one sends the rename.
  const size_t before = idle_pushes();
  ASSERT_TRUE(client_->RunUntil(
      [&] { return idle_pushes() >= before + 2 || ReadStoredState(database).operations.empty(); }));
  EXPECT_TRUE(UpdateBodies(Requests(kFilesPath + id)).empty())
      << "the rename went before the wait asked:" << Join(Lines(Requests("/")));

  clock.AdvanceMillis(2000);
  WaitUntilPushed();
  EXPECT_EQ(UpdateBodies(Requests(kFilesPath + id)).size(), 1u) << Join(Lines(Requests("/")));
  EXPECT_EQ(CloudFiles()[id]["title"].asString(), "renamed");
  EXPECT_EQ(Stored(stable_id).title(), "renamed");
}

// A rename the cloud answers 500 for good, the client shut down and started again on its store
// halfway through its tries, between two of them or while one is in flight: the tries go on from
// where they were, the cut one counted, end at the bound, and the user is told once that it failed.
class RetryBoundAcrossARestartTest : public CloudScriptsTest,
                                     public ::testing::WithParamInterface<bool> {};

TEST_P(RetryBoundAcrossARestartTest, TheBoundHoldsAndTheUserIsToldOnce) {
  const bool in_flight = GetParam();
  auto tune = [](options::InitializeOptions* options) {
    options->set_push_task_delay_ms(1);
    options->set_push_interval_ms(20);
    options->mutable_backoff_options()->set_initial_delay_ms(1);
    options->mutable_backoff_options()->set_max_delay_ms(4);
  };
  StartClient(tune);
  const int64_t stable_id = CreatePushedFile("kept name");
  const std::string id = Stored(stable_id).id();
  ASSERT_EQ(client_->Poll(), SUCCESS);
  // The stop comes after this many tries answered.
  const int answered = kMaxOperationRetries / 2;
  Json::Value failed(Json::arrayValue);
  for (int i = 0; i < 3 * kMaxOperationRetries; ++i) {
    Json::Value& answer = failed.append(Json::Value(Json::objectValue));
    answer["status"] = 500;
    answer["reason"] = "backendError";
    answer["message"] = "Try again.";
    if (in_flight && i == answered) answer["hold"] = true;
  }
  cloud_->Script(kFilesPath + id, failed, "PUT");
  cloud_->Log(true);
  int told = 0;
  auto observe = [&] {
    client_->client()->RegisterActivityObserver(
        [&](const SyncEngineActivityNotification& notification) {
          const ItemEvent& event = notification.item_event();
          told += notification.has_item_event() && event.type() == ItemEvent::ITEM_EVENT_4 &&
                  event.status() != fenwel::ds::SUCCESS && event.primary_id() == stable_id;
        });
  };
  observe();
  auto puts = [&] {
    int sent = 0;
    for (const Json::Value& entry : Requests(kFilesPath + id)) {
      sent += entry["method"].asString() == "PUT";
    }
    return sent;
  };
  ASSERT_TRUE(Answered(Update(
      stable_id, [](fenwel::ds::UpdateItemRequest* request) { request->set_title("refused"); })));
  // Between two tries every try sent has its answer counted in the store; in flight, the held
  // one has no answer yet. The gap between two tries is a few milliseconds, less than a look at
  // the store and the cloud's log takes under load: any gap from halfway on will do.
  const int last_stop = in_flight ? answered : kMaxOperationRetries - 2;
  const std::string database = Paths().database;
  ASSERT_TRUE(client_->RunUntil([&] {
    for (const Operation& operation : ReadStoredState(database).operations) {
      const int tries = operation.retry_count();
      if (tries >= answered && tries <= last_stop && puts() == (in_flight ? tries + 1 : tries) &&
          (operation.state() == Operation::PROCESSING) == in_flight) {
        return true;
      }
    }
    return false;
  }));
  client_.reset();
  if (in_flight) cloud_->Release();
  const int before = puts();
  // A stop between tries may land after a push took the rename and before its request left: the
  // start-up cannot tell that from a request cut off, and counts it as a try all the same.
  bool cut_before_sent = false;
  for (const Operation& operation : ReadStoredState(database).operations) {
    cut_before_sent |=
        operation.state() == Operation::PROCESSING && operation.retry_count() == before;
  }
  EXPECT_FALSE(in_flight && cut_before_sent);
  client_ = std::make_unique<EndToEndClient>(Paths(), tune);
  ASSERT_EQ(client_->Start(), SUCCESS);
  observe();
  WaitUntilPushed();
  // Settled: a few more ticks send nothing.
  const int settled = puts();
  client_->RunUntil([] { return false; }, 300);
  EXPECT_EQ(puts(), settled);
  EXPECT_GT(settled, before) << "the restarted client never tried again";
  EXPECT_EQ(settled, kMaxOperationRetries + 1 - (cut_before_sent ? 1 : 0))
      << Join(Lines(Requests("/")));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(CloudFiles()[id]["title"].asString(), "kept name");
  EXPECT_EQ(Stored(stable_id).title(), "kept name");
}

INSTANTIATE_TEST_SUITE_P(BetweenTriesOrInFlight, RetryBoundAcrossARestartTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "StoppedWhileATryIsInFlight"
                                             : "StoppedBetweenTwoTries";
                         });

// The whole client on the package's own disk cache: a file written, copied, the copy written, all
// pushed; a client started again on the same store and cache folder reads both back as written,
// and the cloud holds the same bytes.
TEST_F(CloudScriptsTest, WritesAndACopyOnTheDiskCacheOutliveARestart) {
  const std::string folder = dir_.File("disk-cache");
  // A client on the same store and the disk cache; the first one seeds the cloud and the store.
  auto start = [&] {
    client_.reset();
    client_ = std::make_unique<EndToEndClient>(
        Paths(), [](options::InitializeOptions* options) { options->set_push_task_delay_ms(1); });
    client_->set_content_cache(DiskContentCache::Create(folder));
    ASSERT_EQ(client_->Start(), SUCCESS);
  };
  StartClient(nullptr);
  start();
  const int64_t source = CreatePushedFile("source.bin");
  const std::string first = Pattern(70000, 3);
  WriteContent(source, first);
  WaitUntilPushed();
  const std::string source_id = Stored(source).id();
  MutateItemResponse copied = client_->Mutate([&](Brannic* core, Brannic::MutateCallback done) {
    fenwel::ds::CopyItemRequest request;
    request.set_source_id(source_id);
    request.set_title("copy.bin");
    core->Copy(request, std::move(done));
  });
  ASSERT_TRUE(Answered(copied)) << "status " << copied.status();
  const int64_t copy = copied.item().stable_id();
  const std::string second = Pattern(20000, 7);
  WriteContent(copy, second);
  WaitUntilPushed();
  ASSERT_EQ(client_->Poll(), SUCCESS);
  start();
  for (const auto& [stable_id, bytes] :
       std::vector<std::pair<int64_t, std::string>>{{source, first}, {copy, second}}) {
    std::string read;
    EXPECT_EQ(client_->ReadWhole(stable_id, static_cast<int64_t>(bytes.size()), &read), SUCCESS);
    EXPECT_TRUE(read == bytes) << "item " << stable_id << " reads " << read.size() << " bytes";
    EXPECT_TRUE(cloud_->State()["content"][Stored(stable_id).id()].asString() ==
                Base64Encode(bytes))
        << "the cloud's bytes of item " << stable_id << " are not the last written";
  }
  EXPECT_EQ(CloudIdsTitled("copy.bin").size(), 1u);
}

// A copy refused for good whose own bytes the cache no longer holds, renamed by the user, with
// what the user did to the source meanwhile: the saved file gets the source's bytes, whole, while
// the source still holds what was copied (whatever its size, empty too; a delete of the source
// queued behind the copy leaves them), else the copy is undone (a trash of the source drops its
// cached bytes); the source keeps its own bytes and name in both.
struct EvictedCopyCase {
  const char* name;
  std::string source_bytes;
  enum { kNothing, kRenamed, kTrashed, kWritten, kDeleted, kEvicted } to_source;
  bool saved;
};

class EvictedCopyTest : public CloudScriptsTest,
                        public ::testing::WithParamInterface<EvictedCopyCase> {};

TEST_P(EvictedCopyTest, TheSavedCopyHasTheCopiedBytesOrIsUndone) {
  const EvictedCopyCase& c = GetParam();
  StartClient(
      [](options::InitializeOptions* options) { options->set_disable_repeating_push(true); });
  ScopedLogCapture log;
  const int64_t source = CreatePushedFile("source.bin");
  WriteContent(source, c.source_bytes);
  WaitUntilPushed();
  const std::string source_id = Stored(source).id();
  const int64_t copy = CopyRefusedForGood(source_id);
  ASSERT_NE(copy, 0);
  const int64_t own = GetContentCacheId(Stored(copy));
  if (own > 0 && client_->cache().IsCached(own)) {
    ASSERT_TRUE(client_->cache().CanEvict(own));
    client_->cache().Remove({own});
  }
  std::string source_title = "source.bin";
  std::string source_now = c.source_bytes;
  switch (c.to_source) {
    case EvictedCopyCase::kNothing:
      break;
    case EvictedCopyCase::kRenamed:
      source_title = "source renamed.bin";
      ASSERT_TRUE(Answered(Update(source, [](fenwel::ds::UpdateItemRequest* request) {
        request->set_title("source renamed.bin");
      })));
      break;
    case EvictedCopyCase::kTrashed:
      ASSERT_TRUE(Answered(Update(
          source, [](fenwel::ds::UpdateItemRequest* request) { request->set_trashed(true); })));
      break;
    case EvictedCopyCase::kWritten:
      source_now = "the source's later bytes";
      WriteContent(source, source_now);
      break;
    case EvictedCopyCase::kDeleted:
      ASSERT_TRUE(Answered(client_->Mutate([&](Brannic* core, Brannic::MutateCallback done) {
        fenwel::ds::DeleteItemRequest request;
        request.set_id(source_id);
        core->Delete(request, std::move(done));
      })));
      break;
    case EvictedCopyCase::kEvicted: {
      const int64_t held = GetContentCacheId(Stored(source));
      ASSERT_GT(held, 0);
      ASSERT_TRUE(client_->cache().CanEvict(held));
      client_->cache().Remove({held});
      break;
    }
  }
  ASSERT_TRUE(Answered(Update(
      copy, [](fenwel::ds::UpdateItemRequest* request) { request->set_title("mine.bin"); })));
  WaitUntilPushed();
  ASSERT_EQ(client_->Poll(), SUCCESS);
  WaitUntilPushed();

  const std::vector<std::string> mine = CloudIdsTitled("mine.bin");
  const fenwel::ds::Item item = Stored(copy);
  if (c.saved) {
    ASSERT_EQ(mine.size(), 1u) << Join(Lines(Requests("/")));
    const std::string held = cloud_->State()["content"][mine[0]].asString();
    EXPECT_TRUE(held == Base64Encode(c.source_bytes))
        << "the cloud's file holds " << held.size() << " base64 bytes, not the copied "
        << c.source_bytes.size() << " bytes";
    EXPECT_EQ(item.id(), mine[0]);
    EXPECT_FALSE(item.is_tombstone());
  } else {
    EXPECT_TRUE(mine.empty()) << Join(Lines(Requests("/")));
    EXPECT_TRUE(item.id().empty() || item.is_tombstone()) << item.id();
  }
  if (c.to_source != EvictedCopyCase::kDeleted) {
    EXPECT_EQ(CloudIdsTitled(source_title), std::vector<std::string>{source_id});
    EXPECT_TRUE(cloud_->State()["content"][source_id].asString() == Base64Encode(source_now))
        << "the source lost its bytes";
  }
  const std::vector<std::string> failed = SoftAssertions(log.sink().lines());
  EXPECT_TRUE(failed.empty()) << failed.size() << " soft assertions, the first: " << failed[0];
}

INSTANTIATE_TEST_SUITE_P(
    Sources, EvictedCopyTest,
    ::testing::Values(
        EvictedCopyCase{"Empty", "", EvictedCopyCase::kNothing, true},
        EvictedCopyCase{"ChunksAndATail", Pattern(3 * 0x20000 + 4321, 7), EvictedCopyCase::kNothing,
                        true},
        EvictedCopyCase{"SourceRenamed", "source bytes", EvictedCopyCase::kRenamed, true},
        EvictedCopyCase{"SourceTrashed", "source bytes", EvictedCopyCase::kTrashed, false},
        EvictedCopyCase{"SourceWritten", "source bytes", EvictedCopyCase::kWritten, false},
        EvictedCopyCase{"SourceDeleted", "source bytes", EvictedCopyCase::kDeleted, true},
        EvictedCopyCase{"SourceEvicted", "source bytes", EvictedCopyCase::kEvicted, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An I/O error at each write transaction of the store in turn, from a refused copy's push through
// its merge, the revert that saves it and the push of the saved file: the copy was renamed and
// its own bytes evicted before, so the save takes the source's. Each round ends with the user's
// file in the cloud once with the copied bytes, or (a fault that undid the copy) not at all,
// never empty, and nothing left queued.
TEST_F(CloudScriptsTest, AnIoErrorAtEachStoreWriteAfterARefusedCopyKeepsTheUsersFileWhole) {
  const std::shared_ptr<StoreWriteFaults> faults = InstallStoreWriteFaults();
  StartClient();
  const std::string database = Paths().database;
  int struck = 0;
  int64_t nth = 1;
  for (; nth <= 200; ++nth) {
    SCOPED_TRACE("write transaction " + std::to_string(nth) + " failed");
    const std::string round = std::to_string(nth);
    const std::string bytes = "source bytes of round " + round;
    const int64_t source = CreatePushedFile("source-" + round + ".bin");
    WriteContent(source, bytes);
    WaitUntilPushed();
    const std::string source_id = Stored(source).id();
    // A fault at the copy's or the rename's own commit fails that call: the user is told.
    faults->FailTransaction(database, nth);
    const int64_t copy = CopyRefusedForGood(source_id, 64, /*may_fail=*/true);
    const std::string mine = "mine-" + round + ".bin";
    if (copy != 0) {
      const int64_t own = GetContentCacheId(Stored(copy));
      if (own > 0 && client_->cache().IsCached(own)) client_->cache().Remove({own});
      Update(copy, [&](fenwel::ds::UpdateItemRequest* request) { request->set_title(mine); });
    }
    WaitUntilPushed();
    // A poll the fault struck fails; the next one passes.
    if (client_->Poll() != SUCCESS) {
      ASSERT_EQ(client_->Poll(), SUCCESS);
    }
    WaitUntilPushed();
    const bool hit = faults->struck();
    const int64_t counted = faults->transactions();
    faults->FailTransaction(database, 0);
    struck += hit ? 1 : 0;

    const std::vector<std::string> saved = CloudIdsTitled(mine);
    ASSERT_LE(saved.size(), 1u) << "the user's file made twice" << Join(Lines(Requests("/")));
    for (const std::string& id : saved) {
      EXPECT_TRUE(cloud_->State()["content"][id].asString() == Base64Encode(bytes))
          << "the user's file lacks the copied bytes";
    }
    const fenwel::ds::Item item = Stored(copy);
    if (copy == 0) {
      EXPECT_TRUE(saved.empty());
    } else if (saved.empty()) {
      EXPECT_TRUE(item.id().empty() || item.is_tombstone()) << "kept on the device only";
    } else {
      EXPECT_EQ(item.id(), saved[0]);
    }
    EXPECT_TRUE(cloud_->State()["content"][source_id].asString() == Base64Encode(bytes));
    // A round with fewer transactions than the one chosen had none left to fail.
    if (counted < nth) break;
  }
  EXPECT_LE(nth, 200) << "the count never passed the last transaction";
  EXPECT_GT(struck, 0);
}

// Each change of a file the device does not hold goes straight to the cloud, and is tried again
// through the engine's back-off: answered 503 once, or 2xx with a body that does not parse (the
// cloud having done it or not), it ends as the user made it, a copy excepted, which is never sent
// twice; answered 500 for good it ends at its bound, the user told once.
TEST_F(CloudScriptsTest, EachChangeSentStraightToTheCloudEndsAsTheUserMadeItOrAtItsBound) {
  StartClient([](options::InitializeOptions* options) {
    options->mutable_backoff_options()->set_initial_delay_ms(1);
    options->mutable_backoff_options()->set_max_delay_ms(4);
    // Failures slow the cloud writes' rate limit down to a request every 10 s; that has tests of
    // its own, and here would pace the later cases' tries instead of the back-off.
    options->mutable_write_token_bucket_options()->set_decrease_interval_ms(
        std::numeric_limits<int32_t>::max());
  });
  enum Answer { kUnavailableOnce, kGarbledDone, kGarbledNotDone, kFailingForGood };
  const struct {
    const char* name;
    Answer answer;
  } answers[] = {
      {"503 once", kUnavailableOnce},
      {"garbled 200, carried out", kGarbledDone},
      {"garbled 200, not carried out", kGarbledNotDone},
      {"500 for good", kFailingForGood},
  };
  std::map<std::string, int> told;
  int file = 0;
  for (const std::string kind : {"delete", "rename", "trash", "copy"}) {
    for (const auto& given : answers) {
      SCOPED_TRACE(kind + ", " + given.name);
      const std::string id = "elsewhere" + std::to_string(++file);
      const std::string copy_title = "copy of " + id;
      Json::Value seed;
      Json::Value& seeded = seed["files"].append(Json::Value(Json::objectValue));
      seeded["id"] = id;
      seeded["title"] = "kept name";
      seeded["mimeType"] = "text/plain";
      seeded["parents"][0]["id"] = kRootId;
      cloud_->Seed(seed);
      Json::Value script(Json::arrayValue);
      const int scripted = given.answer == kFailingForGood ? kMaxOperationRetries + 5 : 1;
      for (int i = 0; i < scripted; ++i) {
        Json::Value& answer = script.append(Json::Value(Json::objectValue));
        if (given.answer == kUnavailableOnce || given.answer == kFailingForGood) {
          answer["status"] = given.answer == kUnavailableOnce ? 503 : 500;
          answer["reason"] = "backendError";
          answer["message"] = "Try again.";
        } else {
          answer["status"] = 200;
          answer["headers"]["Content-Type"] = "application/json";
          answer["body"] = "{\"kind\": \"fenwel#fi";
          answer["carried_out"] = given.answer == kGarbledDone;
        }
      }
      const std::string path = kind == "copy" ? kFilesPath + id + "/copy" : kFilesPath + id;
      const char* method = kind == "delete" ? "DELETE" : kind == "copy" ? "POST" : "PUT";
      cloud_->Script(path, script, method);
      cloud_->Log(true);

      MutateItemResponse answered;
      int answers_now = 0;
      Brannic::MutateCallback done = [&, key = kind + given.name](const MutateItemResponse& got) {
        answered = got;
        ++answers_now;
        ++told[key];
      };
      if (kind == "delete") {
        fenwel::ds::DeleteItemRequest request;
        request.set_id(id);
        client_->client()->Delete(request, done);
      } else if (kind == "copy") {
        fenwel::ds::CopyItemRequest request;
        request.set_source_id(id);
        request.set_title(copy_title);
        client_->client()->Copy(request, done);
      } else {
        fenwel::ds::UpdateItemRequest request;
        request.set_id(id);
        if (kind == "rename") request.set_title("new name");
        if (kind == "trash") request.set_trashed(true);
        client_->client()->Update(request, done);
      }
      ASSERT_TRUE(client_->RunUntil([&] { return answers_now > 0; }))
          << "never answered:" << Join(Lines(Requests("/")));

      int sent = 0;
      for (const Json::Value& entry : Requests(path)) sent += entry["method"].asString() == method;
      const Json::Value cloud = CloudFiles()[id];
      const size_t copies = CloudIdsTitled(copy_title).size();
      const std::string log = Join(Lines(Requests("/")));
      if (given.answer == kFailingForGood) {
        EXPECT_EQ(answered.status(), fenwel::ds::TEMPORARILY_UNAVAILABLE) << log;
        EXPECT_EQ(sent, kMaxOperationRetries + 1) << log;
        EXPECT_FALSE(cloud.isNull()) << log;
        EXPECT_EQ(cloud["title"].asString(), "kept name");
        EXPECT_FALSE(cloud["labels"]["trashed"].asBool());
        EXPECT_EQ(copies, 0u);
        continue;
      }
      if (kind == "copy") {
        // A copy is no file the client can find again by an id of its own: a success it cannot
        // read is a failure, never a second copy.
        if (given.answer == kUnavailableOnce) {
          EXPECT_EQ(answered.status(), fenwel::ds::SUCCESS) << log;
          EXPECT_EQ(sent, 2) << log;
          ASSERT_EQ(copies, 1u) << log;
          EXPECT_EQ(answered.item().id(), CloudIdsTitled(copy_title)[0]);
        } else {
          EXPECT_NE(answered.status(), fenwel::ds::SUCCESS) << log;
          EXPECT_EQ(sent, 1) << log;
          EXPECT_EQ(copies, given.answer == kGarbledDone ? 1u : 0u) << log;
        }
        continue;
      }
      EXPECT_EQ(answered.status(), fenwel::ds::SUCCESS) << log;
      EXPECT_EQ(sent, 2) << log;
      if (kind == "delete") {
        EXPECT_TRUE(cloud.isNull()) << "the cloud kept the file the user deleted" << log;
      } else if (kind == "rename") {
        EXPECT_EQ(cloud["title"].asString(), "new name") << log;
        EXPECT_EQ(answered.item().title(), "new name");
      } else {
        EXPECT_TRUE(cloud["labels"]["trashed"].asBool()) << log;
        EXPECT_TRUE(answered.item().trashed());
      }
    }
  }
  // Every change was answered once, the later ones' tries giving the earlier time to answer again.
  for (const auto& [change, count] : told) EXPECT_EQ(count, 1) << change;
}

}  // namespace
}  // namespace brannic::testing
