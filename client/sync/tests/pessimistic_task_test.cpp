// The pessimistic task against the fake cloud through the real cloud store and data source: the
// one call each request type makes, and what goes back to the engine.
#include "client/sync/pessimistic_task.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include "client/sync/operation_util.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/cloud_store_harness.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using testing::CloudStoreHarness;

class PessimisticTaskTest : public testing::FakeCloudSuite {
 protected:
  void SetUp() override {
    FakeCloudSuite::SetUp();
    harness_ = std::make_unique<CloudStoreHarness>(cloud_);
    harness_->Start();
    Json::Value seed;
    Json::Value file;
    file["id"] = "a";
    file["title"] = "Ta";
    file["parents"][0]["id"] = "p";
    seed["files"].append(file);
    cloud_->Seed(seed);
    cloud_->Log(true);
  }
  void TearDown() override { harness_.reset(); }

  // Runs the task; the result, and how often `done` was called.
  SyncTaskResult Run(const MutateItemRequest& request, int* calls) {
    PessimisticTaskImpl task(SyncTaskName("PessimisticTask"), request, harness_->cloud_store());
    SyncTaskResult result;
    *calls = 0;
    task.Run([&](SyncTaskResult answer) {
      result = std::move(answer);
      ++*calls;
    });
    harness_->RunUntil([&] { return *calls > 0; });
    harness_->Drain();
    return result;
  }

  std::unique_ptr<CloudStoreHarness> harness_;
};

TEST_F(PessimisticTaskTest, EachTypeMakesItsOneCall) {
  const struct {
    MutateItemRequest::Type type;
    const char* method;
    const char* path;
  } cases[] = {
      {MutateItemRequest::REMOVE, "POST", "/fenwel/apiv2/files/a/remove"},
      {MutateItemRequest::DELETE, "DELETE", "/fenwel/apiv2/files/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    cloud_->Reset();
    SetUp();
    MutateItemRequest request;
    request.set_type(c.type);
    request.set_id("a");
    request.add_remove_parent("p");
    request.add_parent("p");
    int calls = 0;
    Run(request, &calls);
    EXPECT_EQ(calls, 1);
    const Json::Value log = cloud_->Log();
    ASSERT_EQ(log.size(), 1u) << log.toStyledString();
    EXPECT_EQ(log[0]["method"].asString(), c.method);
    EXPECT_EQ(log[0]["path"].asString(), c.path);
  }
}

TEST_F(PessimisticTaskTest, AnUnknownTypeIsAnsweredAtOnceWithoutACall) {
  for (int type : {0, 6}) {
    MutateItemRequest request;
    request.set_type(static_cast<MutateItemRequest::Type>(type));
    request.set_id("a");
    PessimisticTaskImpl task(SyncTaskName("PessimisticTask"), request, harness_->cloud_store());
    int calls = 0;
    SyncTaskResult result;
    task.Run([&](SyncTaskResult answer) {
      result = std::move(answer);
      ++calls;
    });
    // Inside Run: nothing was posted to wait for.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.status, kUnknownRequestType);
    EXPECT_TRUE(result.changes.empty());
    harness_->Drain();
    EXPECT_EQ(cloud_->Log().size(), 0u);
  }
}

TEST_F(PessimisticTaskTest, ARefusalComesBackWithTheResponseAndNoChange) {
  Json::Value refusal(Json::arrayValue);
  refusal[0]["status"] = 403;
  refusal[0]["reason"] = "forbidden";
  refusal[0]["message"] = "not yours";
  cloud_->Script("/fenwel/apiv2/files/a", refusal, "PUT");
  MutateItemRequest request;
  request.set_type(MutateItemRequest::UPDATE);
  request.set_id("a");
  request.set_title("mine now");
  testing::ScopedLogCapture log;
  int calls = 0;
  SyncTaskResult result = Run(request, &calls);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result.status, PERMISSION_DENIED);
  EXPECT_TRUE(result.changes.empty());
  ASSERT_NE(result.response, nullptr);
  const auto* response = static_cast<const fenwel::ds::MutateItemResponse*>(result.response.get());
  EXPECT_EQ(response->status(), fenwel::ds::PERMISSION_DENIED);
  EXPECT_TRUE(log.sink().Contains("Failed to generate item change from mutation response"));
  EXPECT_EQ(cloud_->State()["files"]["a"]["title"].asString(), "Ta");
}

TEST_F(PessimisticTaskTest, ACreateYieldsOneChangeWithTheNewItem) {
  MutateItemRequest request;
  request.set_type(MutateItemRequest::CREATE);
  request.set_title("fresh.txt");
  request.set_mime_type("text/plain");
  request.add_parent("p");
  int calls = 0;
  SyncTaskResult result = Run(request, &calls);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(result.status, SUCCESS);
  ASSERT_EQ(result.changes.size(), 1u);
  const fenwel::ds::ItemChange& change = *result.changes.front();
  EXPECT_EQ(change.item().title(), "fresh.txt");
  EXPECT_FALSE(change.item_id().empty());
  EXPECT_EQ(cloud_->State()["files"][change.item_id()]["title"].asString(), "fresh.txt");
  ASSERT_NE(result.response, nullptr);
}

// An answer that says success but carries no file is no created item: it must not come back as a
// success the engine would hand to the caller with no item and no id.
TEST_F(PessimisticTaskTest, ACreateAnsweredWithoutItsItemIsNoSuccess) {
  for (const char* body : {"{}", "", "{\"kind\": \"fenwel#file\"}"}) {
    SCOPED_TRACE(std::string("body '") + body + "'");
    Json::Value empty(Json::arrayValue);
    empty[0]["status"] = 200;
    empty[0]["body"] = body;
    cloud_->Script("/fenwel/apiv2/files", empty, "POST");
    MutateItemRequest request;
    request.set_type(MutateItemRequest::CREATE);
    request.set_title("fresh.txt");
    request.set_mime_type("text/plain");
    request.add_parent("p");
    testing::ScopedLogCapture log;
    int calls = 0;
    SyncTaskResult result = Run(request, &calls);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(result.status, SUCCESS);
    EXPECT_TRUE(result.changes.empty());
  }
}

// An update or a removal from a folder answered 2xx with a file without an id, or with a body
// that does not parse: the merge could store it under no id, and whether the cloud made the change
// is unknown. Sent again it is the same change, so the answer makes no change and the engine tries
// again.
TEST_F(PessimisticTaskTest, AChangeAnsweredWithAFileWithoutAnIdGoesAgain) {
  const struct {
    MutateItemRequest::Type type;
    const char* method;
    const char* path;
  } kinds[] = {
      {MutateItemRequest::UPDATE, "PUT", "/fenwel/apiv2/files/a"},
      {MutateItemRequest::REMOVE, "POST", "/fenwel/apiv2/files/a/remove"},
  };
  for (const auto& kind : kinds) {
    for (const char* body :
         {"{\"kind\": \"fenwel#file\", \"title\": \"renamed.txt\"}", "{\"kind\": \"fenwel#fi"}) {
      SCOPED_TRACE(std::string(kind.method) + " answered " + body);
      cloud_->Reset();
      SetUp();
      Json::Value answers(Json::arrayValue);
      answers[0]["status"] = 200;
      answers[0]["headers"]["Content-Type"] = "application/json";
      answers[0]["body"] = body;
      cloud_->Script(kind.path, answers, kind.method);
      MutateItemRequest request;
      request.set_type(kind.type);
      request.set_id("a");
      if (kind.type == MutateItemRequest::UPDATE) request.set_title("renamed.txt");
      if (kind.type == MutateItemRequest::REMOVE) request.add_remove_parent("p");
      testing::ScopedLogCapture log;
      int calls = 0;
      SyncTaskResult result = Run(request, &calls);
      EXPECT_EQ(calls, 1);
      EXPECT_EQ(result.status, TEMPORARILY_UNAVAILABLE);
      EXPECT_FALSE(result.no_retry);
      EXPECT_TRUE(result.changes.empty());
      ASSERT_NE(result.response, nullptr);
    }
  }
}

// The cloud made the file, but its answer names a parent without an id: the store could file it
// under no folder, so the answer makes no change to merge (and fails no merge).
TEST_F(PessimisticTaskTest, AnAnswerWithAParentWithoutAnIdMakesNoChange) {
  for (const char* parent : {"{}", "{\"id\": null}"}) {
    SCOPED_TRACE(parent);
    Json::Value answers(Json::arrayValue);
    answers[0]["status"] = 200;
    answers[0]["headers"]["Content-Type"] = "application/json";
    answers[0]["body"] = std::string(
                             "{\"kind\": \"fenwel#file\", \"id\": \"made\", \"title\": "
                             "\"fresh.txt\", \"mimeType\": \"text/plain\", \"parents\": [") +
                         parent + "]}";
    cloud_->Script("/fenwel/apiv2/files", answers, "POST");
    MutateItemRequest request;
    request.set_type(MutateItemRequest::CREATE);
    request.set_title("fresh.txt");
    request.set_mime_type("text/plain");
    request.add_parent("p");
    testing::ScopedLogCapture log;
    int calls = 0;
    SyncTaskResult result = Run(request, &calls);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.status, kNoChangeFromResponse);
    EXPECT_TRUE(result.changes.empty());
    ASSERT_NE(result.response, nullptr);
    EXPECT_TRUE(log.sink().Contains("Dropping an answered item with a parent without an id: made"));
    EXPECT_TRUE(log.sink().Contains("Failed to generate item change from mutation response"));
  }
}

// A delete answered 2xx with a body that does not parse cannot be trusted to say the file is
// gone: it is no success but a try the engine makes again, whether or not the cloud had carried
// it out. The next try is done, with the file gone: deleted then, or answered not found, which is
// all a delete asks. An answer that parses, or a 204, is done at once.
TEST_F(PessimisticTaskTest, ADeleteAnsweredWithABodyThatDoesNotParseGoesAgain) {
  const struct {
    const char* name;
    int status;
    const char* body;
    bool carried_out;
    bool again;
  } cases[] = {
      {"cut, not carried out", 200, "{\"kind\": \"fenwel#fi", false, true},
      {"cut, carried out", 200, "{\"kind\": \"fenwel#fi", true, true},
      {"not json, carried out", 200, "<html>", true, true},
      {"a file, carried out", 200, "{\"kind\": \"fenwel#file\", \"id\": \"a\"}", true, false},
      {"no content, carried out", 204, "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_->Reset();
    SetUp();
    const std::string path = "/fenwel/apiv2/files/a";
    Json::Value answers(Json::arrayValue);
    answers[0]["status"] = c.status;
    answers[0]["headers"]["Content-Type"] = "application/json";
    answers[0]["body"] = c.body;
    answers[0]["carried_out"] = c.carried_out;
    cloud_->Script(path, answers, "DELETE");
    MutateItemRequest request;
    request.set_type(MutateItemRequest::DELETE);
    request.set_id("a");
    testing::ScopedLogCapture log;
    int calls = 0;
    SyncTaskResult result = Run(request, &calls);
    EXPECT_EQ(calls, 1);
    if (c.again) {
      EXPECT_EQ(result.status, TEMPORARILY_UNAVAILABLE);
      EXPECT_TRUE(result.changes.empty());
      result = Run(request, &calls);
    }
    ASSERT_EQ(result.status, SUCCESS);
    ASSERT_EQ(result.changes.size(), 1u);
    EXPECT_TRUE(result.changes.front()->deleted());
    EXPECT_EQ(result.changes.front()->item_id(), "a");
    EXPECT_FALSE(cloud_->State()["files"].isMember("a"));
    int sends = 0;
    for (const Json::Value& entry : cloud_->Log()) {
      sends += entry["method"].asString() == "DELETE" && entry["path"].asString() == path;
    }
    EXPECT_EQ(sends, c.again ? 2 : 1);
  }
}

}  // namespace
}  // namespace brannic
