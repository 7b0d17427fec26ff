// The whole client against a cloud that fails: unreachable, refusing the start-up listing, or
// answering with errors. Each case runs the real client core, engine, SQLite store and cloud data
// source; the fake cloud answers on loopback.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "client/common/tests/end_to_end_store.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {
namespace {

using fenwel::ds::MutateItemResponse;

// The root folder's cloud id; "root" is only its alias.
constexpr char kRootId[] = "0ARootFolder";

MutateItemResponse CreateFolder(EndToEndClient& client, const std::string& title,
                                const std::string& parent) {
  return client.Create(kFolderMimeType, title, parent);
}

Json::Value File(const std::string& id, const std::string& title, const std::string& mime,
                 const std::string& parent = "root") {
  return SeedFileJson(id, title, mime, parent);
}

// A change-page entry with the given text members; with `file`, a file that has no id.
Json::Value Entry(const std::vector<std::pair<std::string, std::string>>& members,
                  bool file = false) {
  Json::Value entry(Json::objectValue);
  for (const auto& [name, value] : members) entry[name] = value;
  if (file) {
    entry["file"]["title"] = "nameless";
    entry["file"]["mimeType"] = "text/plain";
  }
  return entry;
}

class StartUpFaultsTest : public FakeCloudSuite {
 protected:
  EndToEndPaths Paths() const {
    return {dir_.File("client.db"), cloud_->Url(""), cloud_->ca_path()};
  }

  void SeedCorpus() {
    Json::Value seed;
    Json::Value root = File(kRootId, "My Fenwel", kFolderMimeType);
    root["parents"] = Json::Value(Json::arrayValue);
    seed["files"].append(root);
    seed["about"]["rootFolderId"] = kRootId;
    seed["files"].append(File("folder1", "Projects", kFolderMimeType));
    seed["files"].append(File("file1", "notes.txt", "text/plain", "folder1"));
    seed["files"].append(File("file2", "plan.pdf", "application/pdf"));
    cloud_->Seed(seed);
  }

  // Ids of the stored items.
  std::set<std::string> StoredIds() {
    std::set<std::string> ids;
    for (const auto& entry : ReadStoredState(Paths().database).items) ids.insert(entry.second.id());
    return ids;
  }

  // The team spaces the client's store lists.
  static std::set<std::string> StoredTeamIds(EndToEndClient& client) {
    std::unique_ptr<fenwel::ds::ItemQueryResponse> teams;
    client.client()->ListTeamFenwels(
        fenwel::ds::TeamFenwelQueryRequest(),
        [&](std::unique_ptr<fenwel::ds::ItemQueryResponse> answer) { teams = std::move(answer); });
    std::set<std::string> ids;
    if (!client.RunUntil([&] { return teams != nullptr; })) return ids;
    for (const fenwel::ds::Item& item : teams->item()) ids.insert(item.id());
    return ids;
  }

  // Starts a client that retries quickly and runs it until its store holds the seeded corpus and
  // the team spaces `teams` names (or the wait ends); whether it got there.
  bool StartAndWaitForCorpus(const std::set<std::string>& teams = {}) {
    EndToEndClient client(Paths(), [](options::InitializeOptions* options) {
      options->mutable_fetch_backoff_options()->set_initial_delay_ms(1);
      options->mutable_fetch_backoff_options()->set_max_delay_ms(5);
      options->mutable_backoff_options()->set_initial_delay_ms(1);
      options->mutable_backoff_options()->set_max_delay_ms(5);
    });
    EXPECT_EQ(client.Start(), SUCCESS);
    const bool stored = client.RunUntil(
        [&] {
          std::set<std::string> ids = StoredIds();
          return ids.count("folder1") && ids.count("file1") && ids.count("file2");
        },
        20000);
    if (!stored || teams.empty()) return stored;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const std::set<std::string> listed = StoredTeamIds(client);
      if (std::includes(listed.begin(), listed.end(), teams.begin(), teams.end())) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      client.RunUntil([] { return false; }, 100);
    }
  }

  TempDir dir_;
};

Json::Value Failures(int status, int count) {
  Json::Value answers(Json::arrayValue);
  for (int i = 0; i < count; ++i) {
    answers[i]["status"] = status;
    answers[i]["reason"] = status == 401 ? "authError" : "backendError";
    answers[i]["message"] = "injected";
  }
  return answers;
}

// One failed answer at start-up is retried; the corpus, a team space's root among it, is stored
// without the application having to poll. A 401 (the token expired) strikes each start-up request
// in turn: the root folder's id, the change-id query, the listing and the team-space list.
TEST_F(StartUpFaultsTest, AFailedFirstRequestIsRetriedAndTheCorpusStored) {
  struct Case {
    const char* path;
    int status;
  };
  for (const Case& c : {Case{"/fenwel/apiv2/about", 500}, Case{"/fenwel/apiv2/about", 503},
                        Case{"/fenwel/apiv2/files", 500}, Case{"/fenwel/apiv2/files", 401},
                        Case{"/fenwel/apiv2/about", 401}, Case{"/fenwel/apiv2/changes", 401},
                        Case{"/fenwel/apiv2/teamfenwels", 401}}) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.status));
    cloud_->Reset();
    std::remove(Paths().database.c_str());
    SeedCorpus();
    Json::Value team;
    team["teamfenwels"][0]["id"] = "team1";
    team["teamfenwels"][0]["name"] = "Team";
    cloud_->Seed(team);
    cloud_->Script(c.path, Failures(c.status, 1), "GET");
    EXPECT_TRUE(StartAndWaitForCorpus({"team1"}))
        << "stored only " << StoredIds().size() << " items, or not the team space";
  }
}

// A file the server lists under an id of the client's own local shape is refused, the others
// are stored.
TEST_F(StartUpFaultsTest, AListedFileWithALocalShapedIdIsRefused) {
  SeedCorpus();
  Json::Value seed;
  seed["files"].append(File("local-1", "impostor", "text/plain"));
  cloud_->Seed(seed);
  EXPECT_TRUE(StartAndWaitForCorpus());
  EXPECT_EQ(StoredIds().count("local-1"), 0u);
  for (const auto& entry : ReadStoredState(Paths().database).items) {
    EXPECT_NE(entry.second.title(), "impostor");
  }
}

// A move whose answer was lost after the cloud made it: the cloud's state already shows the
// move when the client merges it with its queued one, and the file ends in the new folder only.
TEST_F(StartUpFaultsTest, AMoveWhoseAnswerWasLostEndsInTheNewFolderOnly) {
  SeedCorpus();
  Json::Value seed;
  seed["files"].append(File("folder2", "Archive", kFolderMimeType));
  cloud_->Seed(seed);
  EndToEndClient client(Paths(), [](options::InitializeOptions* options) {
    options->set_push_task_delay_ms(1);
    // The push after the precondition failure comes with the timer.
    options->set_push_interval_ms(50);
    options->mutable_backoff_options()->set_initial_delay_ms(1);
    options->mutable_backoff_options()->set_max_delay_ms(5);
  });
  ASSERT_EQ(client.Start(), SUCCESS);
  ASSERT_TRUE(client.RunUntil([&] { return StoredIds().count("folder2") == 1; }));

  // The cloud makes the move, but its answer never reaches the client.
  Json::Value lost(Json::arrayValue);
  lost[0]["status"] = 500;
  lost[0]["reason"] = "backendError";
  lost[0]["message"] = "lost";
  cloud_->Script("/fenwel/apiv2/files/file1", lost, "PUT");
  Json::Value moved;
  moved["files"].append(File("file1", "notes.txt", "text/plain", "folder2"));
  MutateItemResponse answer = client.Mutate([](Brannic* core, Brannic::MutateCallback done) {
    fenwel::ds::UpdateItemRequest request;
    request.set_id("file1");
    request.add_add_parent("folder2");
    request.add_remove_parent("folder1");
    core->Update(request, std::move(done));
  });
  ASSERT_EQ(answer.status(), fenwel::ds::SUCCESS) << answer.error_message();
  cloud_->Seed(moved);
  ASSERT_EQ(client.Poll(), SUCCESS);
  const std::string database = Paths().database;
  ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(database).operations.empty(); }));
  ASSERT_EQ(client.Poll(), SUCCESS);

  Json::Value cloud_parents = cloud_->State()["files"]["file1"]["parents"];
  std::set<std::string> in_cloud;
  for (const Json::Value& parent : cloud_parents) in_cloud.insert(parent["id"].asString());
  EXPECT_EQ(in_cloud, std::set<std::string>{"folder2"});
  for (const auto& entry : ReadStoredState(database).items) {
    if (entry.second.id() != "file1") continue;
    std::set<std::string> stored(entry.second.parent().begin(), entry.second.parent().end());
    EXPECT_EQ(stored, std::set<std::string>{"folder2"});
  }
}

// A change page the server got wrong in one place: the good entry beside it is applied, the bad
// one is skipped on its own, and nothing older replaces what is stored.
TEST_F(StartUpFaultsTest, ABadEntryOfAChangePageCostsOnlyItself) {
  auto change = [](int64_t id, Json::Value file, int version) {
    file["version"] = std::to_string(version);
    Json::Value entry;
    entry["kind"] = "fenwel#change";
    entry["id"] = std::to_string(id);
    entry["fileId"] = file["id"];
    entry["file"] = file;
    return entry;
  };
  struct Case {
    const char* name;
    Json::Value bad;          // the entry after the good one
    std::string file1_title;  // what file1 must end as
  };
  Json::Value parentless = File("file1", "impostor", "text/plain");
  parentless["parents"][0] = Json::Value(Json::objectValue);
  Json::Value null_parent = File("file1", "impostor", "text/plain");
  null_parent["parents"][0]["id"] = Json::nullValue;
  const Case cases[] = {
      // The log going backwards: an older version of the same file after the newer one.
      {"older change", change(96, File("folder1", "Projects older", kFolderMimeType), 8), ""},
      {"not an object", Json::Value("not a change at all"), ""},
      {"neither a file nor a deletion", Entry({{"id", "96"}, {"fileId", "file9"}}), ""},
      {"a file without its id", Entry({{"id", "96"}, {"fileId", "file9"}}, true), ""},
      {"local id", change(96, File("local-1", "impostor", "text/plain"), 9), ""},
      // The store can file such an item under no folder.
      {"a parent without an id", change(96, parentless, 9), ""},
      {"a parent whose id is null", change(96, null_parent, 9), ""},
      // The title carries an escaped lone surrogate, which no JSON reader may turn into text.
      {"lone surrogate", change(96, File("file1", "PLACEHOLDER", "text/plain", "folder1"), 9),
       "bad \xef\xbf\xbd char"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_->Reset();
    std::remove(Paths().database.c_str());
    SeedCorpus();
    EndToEndClient client(Paths());
    ASSERT_EQ(client.Start(), SUCCESS);
    ASSERT_TRUE(client.RunUntil([&] { return StoredIds().count("file1") == 1; }));

    Json::Value page;
    page["kind"] = "fenwel#changeList";
    page["largestChangeId"] = "100";
    page["items"].append(change(95, File("folder1", "Projects renamed", kFolderMimeType), 9));
    page["items"].append(c.bad);
    std::string body = page.toStyledString();
    const std::string placeholder = "PLACEHOLDER";
    if (body.find(placeholder) != std::string::npos) {
      body.replace(body.find(placeholder), placeholder.size(), "bad \\ud800 char");
    }
    Json::Value answers(Json::arrayValue);
    for (int i = 0; i < 4; ++i) {
      answers[i]["status"] = 200;
      answers[i]["headers"]["Content-Type"] = "application/json";
      answers[i]["body"] = body;
    }
    cloud_->Script("/fenwel/apiv2/changes", answers, "GET");
    EXPECT_EQ(client.Poll(), SUCCESS);

    std::map<std::string, std::string> titles;
    for (const auto& entry : ReadStoredState(Paths().database).items) {
      titles[entry.second.id()] = entry.second.title();
    }
    EXPECT_EQ(titles["folder1"], "Projects renamed");
    EXPECT_EQ(titles["file1"], c.file1_title.empty() ? "notes.txt" : c.file1_title);
    EXPECT_EQ(titles.count("local-1"), 0u);
    for (const auto& [id, title] : titles) {
      EXPECT_NE(title, "impostor") << id;
      EXPECT_NE(title, "nameless") << id;
    }
  }
}

// A change log that goes backwards: pages whose entries carry change ids at or below the one the
// store holds (ten, then twenty below it) bring older states of a file already stored; they are
// not applied again.
TEST_F(StartUpFaultsTest, ChangesAtOrBelowTheStoredChangeIdAreNotAppliedAgain) {
  SeedCorpus();
  EndToEndClient client(Paths());
  ASSERT_EQ(client.Start(), SUCCESS);
  ASSERT_TRUE(client.RunUntil([&] { return StoredIds().count("file1") == 1; }));
  // Enough history that twenty changes back is still a change of the log.
  Json::Value renamed;
  for (int i = 0; i < 25; ++i)
    renamed["files"].append(File("file2", "plan.pdf", "application/pdf"));
  renamed["files"].append(File("file1", "NEWER TITLE", "text/plain", "folder1"));
  cloud_->Seed(renamed);
  const int64_t base = static_cast<int64_t>(cloud_->State()["changes"].size());
  ASSERT_EQ(client.Poll(), SUCCESS);
  auto title_of_file1 = [&] {
    for (const auto& entry : ReadStoredState(Paths().database).items) {
      if (entry.second.id() == "file1") return entry.second.title();
    }
    return std::string("(not stored)");
  };
  ASSERT_EQ(title_of_file1(), "NEWER TITLE");

  int64_t largest = base;
  for (const auto& [behind, title] :
       std::vector<std::pair<int64_t, std::string>>{{10, "OLDER TITLE"}, {20, "OLDEST TITLE"}}) {
    SCOPED_TRACE(title);
    Json::Value entry;
    entry["kind"] = "fenwel#change";
    entry["id"] = std::to_string(base - behind);
    entry["fileId"] = "file1";
    entry["file"] = File("file1", title, "text/plain", "folder1");
    Json::Value page;
    page["kind"] = "fenwel#changeList";
    // Ahead of the store, so that the poll reads the log.
    page["largestChangeId"] = std::to_string(++largest);
    page["items"].append(entry);
    Json::Value answers(Json::arrayValue);
    for (int i = 0; i < 2; ++i) {
      answers[i]["status"] = 200;
      answers[i]["headers"]["Content-Type"] = "application/json";
      answers[i]["body"] = page.toStyledString();
    }
    cloud_->Script("/fenwel/apiv2/changes", answers, "GET");
    EXPECT_EQ(client.Poll(), SUCCESS);
    EXPECT_EQ(title_of_file1(), "NEWER TITLE");
  }
}

// With nothing listening the client starts from an empty store: a create either makes its item
// locally, under a local id, or fails; it never answers success without the item.
TEST(OfflineClientTest, ACreateAnswersItsItemOrAFailureNeverABareSuccess) {
  TempDir dir;
  ScopedLogCapture logs;
  EndToEndClient client(
      {dir.File("client.db"), "https://127.0.0.1:1", ""},
      [](options::InitializeOptions* options) { options->set_push_task_delay_ms(1); });
  ASSERT_EQ(client.Start(), SUCCESS);
  for (const std::string parent : {"root", ""}) {
    SCOPED_TRACE("parent '" + parent + "'");
    MutateItemResponse folder = CreateFolder(client, "Offline folder", parent);
    if (folder.status() == fenwel::ds::SUCCESS ||
        folder.status() == fenwel::ds::OPTIMISTIC_SUCCESS) {
      ASSERT_TRUE(folder.has_item()) << "success without the item";
      EXPECT_EQ(folder.item().id().rfind("local-", 0), 0u) << folder.item().id();
      EXPECT_EQ(folder.item().title(), "Offline folder");
      MutateItemResponse file = client.Create("text/plain", "inside.txt", folder.item().id());
      EXPECT_EQ(file.status(), fenwel::ds::SUCCESS) << file.error_message();
      ASSERT_TRUE(file.has_item());
      ASSERT_EQ(file.item().parent_size(), 1);
      EXPECT_EQ(file.item().parent(0), folder.item().id());
    } else {
      // Not the test's own placeholder: an answer came, and it says why nothing was made.
      EXPECT_NE(folder.status(), fenwel::ds::ResultStatus(30)) << "no answer";
      EXPECT_FALSE(folder.has_item());
    }
  }
}

}  // namespace
}  // namespace brannic::testing
