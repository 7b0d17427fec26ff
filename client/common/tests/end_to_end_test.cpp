// The client core, the sync engine, the stores and the real cloud data source working together
// against the loopback fake cloud: start-up back-fill, changes made in the cloud, local changes
// pushed, a client killed at points it reports (inside a commit, after a push's answer, in the
// middle of a download) and started again, and file content both ways; each run with the client
// core driven directly and behind the background-thread facade.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/disk_content_cache.h"
#include "client/common/item_util.h"
#include "client/common/tests/end_to_end_store.h"
#include "client/sync/write_content_flow.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/chunk_feed_store.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/temp_dir.h"
#include "testing/filesync/throttled_link.h"

namespace brannic::testing {
namespace {

using fenwel::ds::Item;
using fenwel::ds::ItemQueryRequest;
using fenwel::ds::ItemQueryResponse;
using fenwel::ds::MutateItemResponse;

bool Answered(const MutateItemResponse& response) {
  return response.status() == fenwel::ds::SUCCESS ||
         response.status() == fenwel::ds::OPTIMISTIC_SUCCESS;
}

std::string Describe(const MutateItemResponse& response) {
  return "status " + std::to_string(response.status()) + " " + response.error_message();
}

ItemQueryRequest Everything() {
  ItemQueryRequest request;
  request.set_trashed(false);
  return request;
}

std::map<std::string, Item> ByTitle(const ItemQueryResponse& response) {
  std::map<std::string, Item> items;
  for (const Item& item : response.item()) items[item.title()] = item;
  return items;
}

// The cloud id of the user's root folder. Like the real service's, it is not the alias "root",
// which the client replaces by this id wherever ids arrive.
constexpr char kRootId[] = "0ARootFolder";

Json::Value File(const std::string& id, const std::string& title, const std::string& mime,
                 const std::string& parent = kRootId) {
  return SeedFileJson(id, title, mime, parent);
}

// An item as a store or the cloud holds it: title, parents by stable id, trashed.
struct Observed {
  std::string title;
  std::set<int64_t> parents;
  bool trashed = false;
};

// Every suite runs with the client core driven directly and behind the background-thread facade.
class EndToEndTest : public FakeCloudSuite, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    const std::vector<std::string> failed = SoftAssertions(log_.sink().lines());
    EXPECT_TRUE(failed.empty()) << failed.size()
                                << " soft assertions failed, the first: " << failed.front();
    const std::vector<std::string> breaches = ThreadCheckBreaches(log_.sink().lines());
    EXPECT_TRUE(breaches.empty()) << breaches.size()
                                  << " thread checks failed, the first: " << breaches.front();
  }

  bool background() const { return GetParam(); }

  EndToEndPaths Paths() const {
    return {dir_.File("client.db"), cloud_->Url(""), cloud_->ca_path()};
  }

  // The root and one editable file, "file1" titled notes.bin, that holds "old".
  void SeedOneEditableFile() {
    Json::Value seed;
    SeedRoot(&seed);
    Json::Value notes = File("file1", "notes.bin", "application/octet-stream");
    notes["content_base64"] = Base64Encode("old");
    notes["editable"] = true;
    seed["files"].append(notes);
    cloud_->Seed(seed);
  }

  // Titles of the fake's files, by id.
  std::map<std::string, std::string> CloudTitles() {
    std::map<std::string, std::string> titles;
    Json::Value files = cloud_->State()["files"];
    for (const std::string& id : files.getMemberNames()) titles[id] = files[id]["title"].asString();
    return titles;
  }

  // The fake's files as observed, under the stable ids of the items of `state` that carry their
  // ids, parents included; files the store does not know are left out.
  std::map<int64_t, Observed> CloudItems(const StoredState& state) {
    std::map<std::string, int64_t> stable_ids;
    for (const auto& [stable_id, item] : state.items) stable_ids[item.id()] = stable_id;
    std::map<int64_t, Observed> items;
    Json::Value files = cloud_->State()["files"];
    for (const std::string& id : files.getMemberNames()) {
      auto known = stable_ids.find(id);
      if (known == stable_ids.end()) continue;
      Observed& observed = items[known->second];
      observed.title = files[id]["title"].asString();
      observed.trashed = files[id]["labels"]["trashed"].asBool();
      for (const Json::Value& parent : files[id]["parents"]) {
        auto found = stable_ids.find(parent["id"].asString());
        observed.parents.insert(found == stable_ids.end() ? -1 : found->second);
      }
    }
    return items;
  }

  bool CloudHasTitle(const std::string& title) {
    for (const auto& [id, named] : CloudTitles()) {
      if (named == title) return true;
    }
    return false;
  }

  // Seeds a folder with a file, a file at the root and a team space with a file of its own.
  // The fake's about answer names the root folder by its id.
  static Json::Value RootFolder() {
    Json::Value root = File(kRootId, "My Fenwel", kFolderMimeType);
    root["parents"] = Json::Value(Json::arrayValue);
    return root;
  }
  static void SeedRoot(Json::Value* seed) {
    (*seed)["about"]["rootFolderId"] = kRootId;
    (*seed)["files"].append(RootFolder());
  }

  void SeedCorpus() {
    Json::Value seed;
    SeedRoot(&seed);
    seed["files"].append(File("folder1", "Projects", kFolderMimeType));
    Json::Value notes = File("file1", "notes.txt", "text/plain", "folder1");
    notes["content_base64"] = Base64Encode("first notes");
    seed["files"].append(notes);
    seed["files"].append(File("file2", "plan.pdf", "application/pdf"));
    Json::Value team;
    team["id"] = "team1";
    team["name"] = "Team A";
    seed["teamfenwels"].append(team);
    Json::Value team_file = File("file3", "team doc", "text/plain", "team1");
    team_file["teamFenwelId"] = "team1";
    seed["files"].append(team_file);
    cloud_->Seed(seed);
  }

  // Runs the client until the start-up fetch has stored every one of `ids`.
  bool WaitForBackfill(EndToEndClient& client, const std::vector<std::string>& ids = {
                                                   "folder1", "file1", "file2", "file3"}) {
    const std::string database = Paths().database;
    return client.RunUntil([&] {
      std::set<std::string> stored;
      for (const auto& entry : ReadStoredState(database).items) stored.insert(entry.second.id());
      for (const std::string& id : ids) {
        if (stored.count(id) == 0) return false;
      }
      return true;
    });
  }

  // Children running `cycle` are killed at each point in turn over `rounds` rounds, each followed
  // by a client started again on the same files: nothing acknowledged is lost, everything the
  // kill caught goes out again, and the cloud makes each item once.
  void KillRounds(const char* cycle, int rounds);

  TempDir dir_;
  ScopedLogCapture log_{INFO};
};

INSTANTIATE_TEST_SUITE_P(CoreAndFacade, EndToEndTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "BackgroundThread" : "Direct";
                         });

TEST_P(EndToEndTest, StartUpBackfillsTheCloudAndQueriesAnswerFromTheStore) {
  SeedCorpus();
  EndToEndClient client(Paths(), nullptr, background());
  ASSERT_EQ(client.Start(), SUCCESS);
  ASSERT_TRUE(WaitForBackfill(client)) << "the start-up fetch stored not every seeded item";

  cloud_->Log(true);
  ItemQueryResponse all = client.QueryAll(Everything());
  ASSERT_EQ(all.status(), fenwel::ds::SUCCESS);
  std::map<std::string, Item> items = ByTitle(all);
  for (const char* title : {"Projects", "notes.txt", "plan.pdf"}) {
    EXPECT_EQ(items.count(title), 1u) << title;
  }
  EXPECT_EQ(items["notes.txt"].id(), "file1");
  EXPECT_EQ(cloud_->Log().size(), 0u) << "the store answered, not the cloud";

  // The team space came with the back-fill.
  std::unique_ptr<ItemQueryResponse> teams;
  client.client()->ListTeamFenwels(
      fenwel::ds::TeamFenwelQueryRequest(),
      [&](std::unique_ptr<ItemQueryResponse> answer) { teams = std::move(answer); });
  ASSERT_TRUE(client.RunUntil([&] { return teams != nullptr; }));
  std::set<std::string> team_ids;
  for (const Item& item : teams->item()) team_ids.insert(item.id());
  EXPECT_EQ(team_ids.count("team1"), 1u);
}

TEST_P(EndToEndTest, ChangesMadeInTheCloudReachTheStoreAndObserversAfterAPoll) {
  SeedCorpus();
  EndToEndClient client(Paths(), nullptr, background());
  ASSERT_EQ(client.Start(), SUCCESS);
  ASSERT_TRUE(WaitForBackfill(client));
  std::vector<std::string> observed_titles;
  client.client()->RegisterChangeNotifyObserver(
      [&](const fenwel::ds::ListChangesResponse& changes) {
        for (const auto& change : changes.item_change()) {
          observed_titles.push_back(change.item().title());
        }
      });

  Json::Value seed;
  seed["files"].append(File("file2", "plan v2.pdf", "application/pdf"));  // a rename
  seed["files"].append(File("file9", "fresh.txt", "text/plain", "folder1"));
  cloud_->Seed(seed);
  ASSERT_EQ(client.Poll(), SUCCESS);

  std::map<int64_t, Item> stored = ReadStoredState(Paths().database).items;
  std::map<std::string, std::string> stored_titles;
  for (const auto& [stable_id, item] : stored) stored_titles[item.id()] = item.title();
  EXPECT_EQ(stored_titles["file2"], "plan v2.pdf");
  EXPECT_EQ(stored_titles["file9"], "fresh.txt");
  std::map<std::string, Item> items = ByTitle(client.QueryAll(Everything()));
  EXPECT_EQ(items.count("plan.pdf"), 0u);
  ASSERT_EQ(items.count("plan v2.pdf"), 1u);
  EXPECT_EQ(items["plan v2.pdf"].id(), "file2");
  ASSERT_EQ(items.count("fresh.txt"), 1u);
  EXPECT_EQ(items["fresh.txt"].id(), "file9");
  std::set<std::string> observed(observed_titles.begin(), observed_titles.end());
  EXPECT_EQ(observed.count("plan v2.pdf"), 1u);
  EXPECT_EQ(observed.count("fresh.txt"), 1u);
}

TEST_P(EndToEndTest, LocalChangesAnswerAtOnceAndArePushedWithServerIds) {
  SeedCorpus();
  EndToEndClient client(
      Paths(), [](options::InitializeOptions* options) { options->set_push_task_delay_ms(1); },
      background());
  ASSERT_EQ(client.Start(), SUCCESS);
  ASSERT_TRUE(WaitForBackfill(client));

  MutateItemResponse renamed = client.Mutate([](Brannic* core, Brannic::MutateCallback done) {
    fenwel::ds::UpdateItemRequest request;
    request.set_id("file2");
    request.set_title("plan renamed.pdf");
    core->Update(request, std::move(done));
  });
  ASSERT_TRUE(Answered(renamed)) << Describe(renamed);
  MutateItemResponse folder = client.Create(kFolderMimeType, "Local folder", "root");
  ASSERT_TRUE(Answered(folder)) << Describe(folder);
  MutateItemResponse file = client.Create("text/plain", "inside.txt", folder.item().id());
  ASSERT_TRUE(Answered(file)) << Describe(file);

  const std::string database = Paths().database;
  ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(database).operations.empty(); }))
      << "the queue never emptied";
  std::map<std::string, std::string> cloud = CloudTitles();
  EXPECT_EQ(cloud["file2"], "plan renamed.pdf");
  EXPECT_TRUE(CloudHasTitle("Local folder"));
  EXPECT_TRUE(CloudHasTitle("inside.txt"));
  std::map<std::string, Item> items = ByTitle(client.QueryAll(Everything()));
  for (const char* title : {"Local folder", "inside.txt"}) {
    ASSERT_EQ(items.count(title), 1u) << title;
    EXPECT_EQ(cloud[items[title].id()], title) << "the store holds the server id";
  }
  ASSERT_EQ(items["inside.txt"].parent_size(), 1);
  EXPECT_EQ(items["inside.txt"].parent(0), items["Local folder"].id());
}

// The number of a child's title "child-<number>", or -1.
int64_t TitleNumber(const std::string& title) {
  if (title.rfind("child-", 0) != 0) return -1;
  return std::stoll(title.substr(6));
}

// What the child acknowledged: each item's title number, parent and trashed state from then on.
// A later mutation that committed but was not acknowledged before the kill may have changed it
// further; it then shows a higher number.
class AcknowledgedModel {
 public:
  // "<stable id> <title>", or with " <parent stable id> <trashed 0|1>" (parent 0: the root).
  void Apply(const std::string& line) {
    std::istringstream words(line);
    int64_t stable_id = 0;
    std::string title;
    if (!(words >> stable_id >> title)) return;
    Acked acked;
    acked.number = TitleNumber(title);
    int trashed = 0;
    acked.full = static_cast<bool>(words >> acked.parent >> trashed);
    acked.trashed = trashed != 0;
    items_[stable_id] = acked;
  }
  // Each acknowledged item must be in `observed` (by stable id) with at least its number, and
  // with its number, as acknowledged.
  std::vector<std::string> Missing(const std::map<int64_t, Observed>& observed) const {
    std::vector<std::string> missing;
    for (const auto& [stable_id, acked] : items_) {
      const std::string expected = std::to_string(stable_id) + " child-" +
                                   std::to_string(acked.number) + " parent " +
                                   std::to_string(acked.parent) + (acked.trashed ? " trashed" : "");
      auto found = observed.find(stable_id);
      if (found == observed.end()) {
        missing.push_back(expected + " (no item)");
        continue;
      }
      const Observed& item = found->second;
      const int64_t number = TitleNumber(item.title);
      bool wrong = number < acked.number;
      if (number == acked.number && acked.full) {
        wrong |= item.trashed != acked.trashed;
        wrong |= item.parents.size() != 1;
        if (acked.parent != 0) wrong |= item.parents.count(acked.parent) == 0;
      }
      if (wrong) {
        std::string parents;
        for (int64_t parent : item.parents) parents += " " + std::to_string(parent);
        missing.push_back(expected + " (is " + item.title + ", parents" + parents +
                          (item.trashed ? ", trashed)" : ")"));
      }
    }
    return missing;
  }
  size_t size() const { return items_.size(); }

 private:
  struct Acked {
    int64_t number = -1;
    int64_t parent = 0;
    bool trashed = false;
    bool full = false;
  };
  std::map<int64_t, Acked> items_;
};

// The stored items as observed.
std::map<int64_t, Observed> StoredItems(const StoredState& state) {
  std::map<int64_t, Observed> items;
  for (const auto& [stable_id, item] : state.items) {
    Observed& observed = items[stable_id];
    observed.title = item.title();
    observed.parents.insert(item.parent_stable_id().begin(), item.parent_stable_id().end());
    observed.trashed = item.trashed();
  }
  return items;
}

// Every item that exists only locally has its queued operation, every pushed item holds what
// the cloud holds unless an operation of its is queued, and every queued operation has its item:
// a killed commit or push left both or neither.
void ExpectNothingHalfApplied(const StoredState& state,
                              const std::map<std::string, std::string>& cloud_titles) {
  EXPECT_TRUE(state.errors.empty()) << state.errors.size() << " rows unreadable";
  std::set<int64_t> queued;
  for (const Operation& operation : state.operations) {
    queued.insert(operation.stable_id());
    EXPECT_EQ(state.items.count(operation.stable_id()), 1u)
        << "operation without its item: " << operation.id();
  }
  for (const auto& [stable_id, item] : state.items) {
    if (queued.count(stable_id) != 0) continue;
    if (item.id().rfind("local-", 0) == 0) {
      ADD_FAILURE() << "local item without its operation: " << item.id();
      continue;
    }
    auto cloud = cloud_titles.find(item.id());
    if (cloud != cloud_titles.end() && TitleNumber(item.title()) >= 0) {
      EXPECT_EQ(item.title(), cloud->second)
          << "pushed item " << item.id() << " changed without its operation";
    }
  }
}

// A running child; one left behind by a failed assertion is killed and reaped with this.
struct Child {
  Child() = default;
  Child(pid_t pid, int reports, int control) : pid(pid), reports(reports), control(control) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    Close();
  }
  // Kills the child and returns how it ended, as waitpid tells it.
  int KillAndWait() {
    kill(pid, SIGKILL);
    int wait_status = 0;
    const pid_t ended = waitpid(pid, &wait_status, 0);
    pid = -1;
    Close();
    return ended > 0 ? wait_status : -1;
  }
  void Close() {
    if (reports >= 0) close(reports);
    if (control >= 0) close(control);
    reports = control = -1;
  }

  pid_t pid = -1;
  int reports = -1;  // read end of the child's lines
  int control = -1;  // write end of the parent's answers
};

// The children's cycles of mutations (see end_to_end_child.cpp): folders, files, moves from the
// root and between folders, trashes; and files copied again and again, moved and trashed.
constexpr char kChildMutations[] = "fcmfmti";
constexpr char kChildCopies[] = "fcpppmpt";

std::unique_ptr<Child> SpawnChild(const EndToEndPaths& paths, const char* cycle, int first_number,
                                  const std::string& read_id, bool background,
                                  const std::string& temp_dir, const std::string& log_path) {
  int up[2];
  int down[2];
  if (pipe(up) != 0) return std::make_unique<Child>();
  if (pipe(down) != 0) {
    close(up[0]);
    close(up[1]);
    return std::make_unique<Child>();
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(up[0]);
    close(down[1]);
    // A killed child cannot remove its cache folder; the parent's folder takes it.
    setenv("TMPDIR", temp_dir.c_str(), 1);
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) dup2(log, STDERR_FILENO);
    std::string report_fd = std::to_string(up[1]);
    std::string control_fd = std::to_string(down[0]);
    std::string first = std::to_string(first_number);
    execl(END_TO_END_CHILD, END_TO_END_CHILD, paths.database.c_str(), paths.cloud_url.c_str(),
          paths.ca_path.c_str(), report_fd.c_str(), control_fd.c_str(), first.c_str(),
          read_id.c_str(), background ? "1" : "0", cycle, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(up[1]);
  close(down[0]);
  return std::make_unique<Child>(pid, up[0], down[1]);
}

// One line from the pipe; false at its end.
bool ReadLine(int fd, std::string* line) {
  line->clear();
  char c;
  for (;;) {
    ssize_t got = read(fd, &c, 1);
    if (got <= 0) return false;
    if (c == '\n') return true;
    *line += c;
  }
}

// The points the child reports and the parent kills it at (see end_to_end_child.cpp).
const char* const kKillPoints[] = {"commit", "push", "read"};

TEST_P(EndToEndTest, AKilledClientKeepsEveryAcknowledgedMutationAndPushesItAfterRestart) {
  SeedCorpus();
  KillRounds(kChildMutations, 12);
}

// A copy reserves no id: killed after its copy reached the cloud and before the answer was
// stored, a client started again finds the copy in the cloud rather than make it twice.
TEST_P(EndToEndTest, AClientKilledAfterACopyWentMakesEachCopyOnce) {
  SeedCorpus();
  KillRounds(kChildCopies, 12);
}

void EndToEndTest::KillRounds(const char* cycle, int rounds) {
  constexpr int64_t kReadSize = 5 << 20;
  // One file the children read in most rounds, cached once it is whole, and a fresh one for each
  // round that kills mid-download: the cache outlives the children, as a host's does.
  const int kRounds = rounds;
  const std::string pattern_base64 = Base64Encode(Pattern(kReadSize));
  auto read_id = [](int round) {
    const bool killed_reading = std::string(kKillPoints[round % 3]) == "read";
    return "read" + std::to_string(killed_reading ? round + 2 : 1);
  };
  Json::Value seed;
  std::vector<std::string> backfilled = {"folder1", "file1"};
  for (int round = -1; round < kRounds; ++round) {
    const std::string id = round < 0 ? "read1" : read_id(round);
    if (round >= 0 && id == "read1") continue;
    Json::Value big = File(id, id + ".bin", "application/octet-stream");
    big["content_base64"] = pattern_base64;
    seed["files"].append(big);
    backfilled.push_back(id);
  }
  cloud_->Seed(seed);
  // END_TO_END_SEED repeats a run.
  const char* given = std::getenv("END_TO_END_SEED");
  const uint32_t seed_value =
      given != nullptr ? static_cast<uint32_t>(std::stoul(given)) : std::random_device()();
  std::printf("end-to-end kill rounds: seed %u\n", seed_value);
  RecordProperty("seed", std::to_string(seed_value));
  std::mt19937 random(seed_value);
  const EndToEndPaths paths = Paths();
  {
    // The children start on a store that holds the corpus and the root id.
    EndToEndClient first(paths, nullptr, background());
    ASSERT_EQ(first.Start(), SUCCESS);
    ASSERT_TRUE(WaitForBackfill(first, backfilled));
    std::map<std::string, Item> items = ByTitle(first.QueryAll(Everything()));
    std::string bytes;
    EXPECT_EQ(first.ReadWhole(items["read1.bin"].stable_id(), kReadSize, &bytes), SUCCESS);
    EXPECT_TRUE(bytes == Pattern(kReadSize));
  }
  const std::string child_log = dir_.File("child.log");
  AcknowledgedModel model;
  int next_number = 0;
  int caught_while_pushing = 0;
  std::map<std::string, int> kills;
  constexpr int kMostRefusals = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed_value));
    // Each point in turn, at one of its first few occurrences.
    const std::string target = kKillPoints[round % 3];
    const int occurrence = target == "read" ? 0 : static_cast<int>(random() % 4);
    cloud_->Log(true);
    std::unique_ptr<Child> child =
        SpawnChild(paths, cycle, next_number, read_id(round), background(), dir_.path(), child_log);
    ASSERT_GT(child->pid, 0);
    std::string line;
    ASSERT_TRUE(ReadLine(child->reports, &line));
    ASSERT_EQ(line, "started");
    std::map<std::string, int> seen;
    std::string killed_at;
    int refused = 0;
    int answered = 0;  // each answered mutation took one number
    while (killed_at.empty() && refused < kMostRefusals && ReadLine(child->reports, &line)) {
      if (line.rfind("at ", 0) == 0) {
        const std::string point = line.substr(3);
        if (point == target && seen[point]++ == occurrence) {
          killed_at = point;  // the child waits there for our answer
          break;
        }
        ASSERT_EQ(write(child->control, "g", 1), 1);
      } else if (line.rfind("failed", 0) == 0) {
        ++refused;
        ++answered;
      } else if (line.rfind("read", 0) == 0) {
        EXPECT_EQ(line, "read " + std::to_string(SUCCESS) + " same") << "the child's read";
      } else {
        model.Apply(line);
        ++answered;
      }
    }
    EXPECT_LT(refused, kMostRefusals) << "the child's mutations are refused: " << line;
    EXPECT_EQ(killed_at, target) << "the child never reached the point; last line: " << line;
    const int wait_status = child->KillAndWait();
    EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGKILL)
        << "the child ended by itself: status " << wait_status;
    ++kills[killed_at];
    // The next child's titles start past every number this one took, the one the kill caught
    // included, so that no title is made in two rounds.
    next_number += std::max(100, (answered / 100 + 1) * 100);

    StoredState left = ReadStoredState(paths.database);
    ExpectNothingHalfApplied(left, CloudTitles());
    for (const std::string& lost : model.Missing(StoredItems(left))) {
      ADD_FAILURE() << "acknowledged but not stored: " << lost;
    }
    if (HasFailure()) {
      for (const Operation& operation : left.operations) {
        std::printf("queued operation %lld: state %d, item %lld, final title %s\n",
                    static_cast<long long>(operation.id()), static_cast<int>(operation.state()),
                    static_cast<long long>(operation.stable_id()),
                    operation.final_item().title().c_str());
      }
    }

    // Operations the kill caught in the middle of a push must go out again.
    AcknowledgedModel processing;
    int processing_now = 0;
    for (const Operation& operation : left.operations) {
      if (operation.state() == Operation::PROCESSING) {
        processing.Apply(std::to_string(operation.stable_id()) + " " +
                         operation.final_item().title());
        ++processing_now;
      }
    }
    caught_while_pushing += processing_now;
    if (killed_at == "push") {
      EXPECT_GT(processing_now, 0) << "killed after a push's answer, yet nothing was being pushed";
    }

    // Every other round after a push's kill, the client started again fetches before it pushes:
    // what the dead process made then reaches the store before the push looks for it.
    if (killed_at == "push" && (round / 3) % 2 == 1) {
      EndToEndClient fetching(
          paths,
          [](options::InitializeOptions* options) { options->set_push_task_delay_ms(3600 * 1000); },
          background());
      ASSERT_EQ(fetching.Start(), SUCCESS);
      ASSERT_EQ(fetching.Poll(), SUCCESS);
      fetching.Stop();
    }
    // Started again on the same files: every queued operation reaches the fake.
    EndToEndClient restarted(
        paths, [](options::InitializeOptions* options) { options->set_push_task_delay_ms(1); },
        background());
    ASSERT_EQ(restarted.Start(), SUCCESS);
    ASSERT_TRUE(restarted.RunUntil([&] {
      for (const Operation& operation : ReadStoredState(paths.database).operations) {
        if (operation.state() != Operation::FAILED) return false;
      }
      return true;
    })) << "queued operations never went out";
    // What the restarted client holds now, as the cloud must hold it under the server ids.
    std::map<int64_t, Observed> pushed_titles = CloudItems(ReadStoredState(paths.database));
    for (const std::string& missing : model.Missing(pushed_titles)) {
      ADD_FAILURE() << "acknowledged but not in the cloud: " << missing;
    }
    std::map<std::string, int> made;
    for (const auto& [id, title] : CloudTitles()) {
      if (TitleNumber(title) < 0) continue;
      EXPECT_EQ(++made[title], 1) << "made twice: " << title;
    }
    for (const std::string& missing : processing.Missing(pushed_titles)) {
      ADD_FAILURE() << "caught while pushing, never pushed again: " << missing;
    }
    if (killed_at == "read") {
      std::map<std::string, Item> items = ByTitle(restarted.QueryAll(Everything()));
      std::string bytes;
      EXPECT_EQ(restarted.ReadWhole(items[read_id(round) + ".bin"].stable_id(), kReadSize, &bytes),
                SUCCESS);
      EXPECT_TRUE(bytes == Pattern(kReadSize)) << "after a kill mid-download the bytes differ";
    }
    restarted.Stop();
    if (HasFailure()) break;
  }
  EXPECT_GT(model.size(), 0u);
  for (const char* point : kKillPoints) EXPECT_GT(kills[point], 0) << "never killed at " << point;
  EXPECT_GT(caught_while_pushing, 0);
  std::printf("end-to-end kill rounds: %d operations were caught while pushing\n",
              caught_while_pushing);
  // A soft assertion of a child is as much a failure as one of ours.
  const std::vector<std::string> failed = SoftAssertionsInFile(child_log);
  EXPECT_TRUE(failed.empty()) << "the children logged " << failed.size()
                              << " soft assertions, the first: " << failed.front();
}

// A client started again on the same store, as after a kill, must find the content entries the
// one before it wrote: its rows name them, and a create's upload reads them.
TEST_P(EndToEndTest, AClientStartedAgainOnTheSameStoreFindsTheContentEntriesWritten) {
  const EndToEndPaths paths = Paths();
  {
    EndToEndClient first(paths, nullptr, background());
    first.cache().PutEntry(41, "acknowledged bytes");
  }
  EndToEndClient again(paths, nullptr, background());
  EXPECT_TRUE(again.cache().IsCached(41));
  EXPECT_EQ(again.cache().EntryBytes(41), "acknowledged bytes");
  EndToEndClient other({dir_.File("other.db"), paths.cloud_url, paths.ca_path}, nullptr,
                       background());
  EXPECT_FALSE(other.cache().IsCached(41));
}

// The cloud makes a copy from its source's cloud bytes, which may not yet be the bytes the user
// copied: the source's upload waiting in the queue sends the source as it is when it goes, with
// writes made after the copy. Each copy must end in the cloud with the bytes it was made with; a
// copy of a file the cloud already holds sends no bytes of its own.
TEST_P(EndToEndTest, ACopyEndsInTheCloudWithTheBytesItWasMadeWith) {
  Json::Value seed;
  SeedRoot(&seed);
  Json::Value source = File("src1", "source.txt", "text/plain");
  source["content_base64"] = Base64Encode("the cloud's bytes");
  seed["files"].append(source);
  Json::Value clean = File("clean1", "clean.txt", "text/plain");
  clean["content_base64"] = Base64Encode("bytes the cloud holds");
  seed["files"].append(clean);
  cloud_->Seed(seed);
  const std::string database = Paths().database;
  {
    // Nothing is pushed before every write and copy is made.
    EndToEndClient client(
        Paths(),
        [](options::InitializeOptions* options) { options->set_push_task_delay_ms(3600000); },
        background());
    ASSERT_EQ(client.Start(), SUCCESS);
    ASSERT_TRUE(WaitForBackfill(client, {"src1", "clean1"}));
    std::map<std::string, Item> items = ByTitle(client.QueryAll(Everything()));
    const int64_t source_id = items["source.txt"].stable_id();
    const auto copy = [&](const std::string& from, const std::string& title) {
      MutateItemResponse made = client.Mutate([&](Brannic* core, Brannic::MutateCallback done) {
        fenwel::ds::CopyItemRequest request;
        request.set_source_id(from);
        request.set_title(title);
        request.add_parent(kRootId);
        core->Copy(request, std::move(done));
      });
      EXPECT_TRUE(Answered(made)) << Describe(made);
    };
    std::string read;
    ASSERT_EQ(client.ReadWhole(items["clean.txt"].stable_id(), 21, &read), SUCCESS);
    copy("clean1", "copy of clean");
    ASSERT_EQ(client.WriteWhole(source_id, "first"), SUCCESS);
    copy("src1", "copy one");
    ASSERT_EQ(client.WriteWhole(source_id, "second, longer"), SUCCESS);
    copy("src1", "copy two");
    ASSERT_EQ(client.WriteWhole(source_id, "third"), SUCCESS);
    ASSERT_FALSE(ReadStoredState(database).operations.empty());
    ASSERT_FALSE(CloudHasTitle("copy one")) << "pushed before every write was made";
  }
  EndToEndClient client(
      Paths(), [](options::InitializeOptions* options) { options->set_push_task_delay_ms(1); },
      background());
  ASSERT_EQ(client.Start(), SUCCESS);
  ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(database).operations.empty(); }))
      << "the queue never emptied";
  std::map<std::string, Item> items = ByTitle(client.QueryAll(Everything()));
  Json::Value state = cloud_->State();
  const std::map<std::string, std::string> expected = {{"source.txt", "third"},
                                                       {"copy one", "first"},
                                                       {"copy two", "second, longer"},
                                                       {"copy of clean", "bytes the cloud holds"}};
  for (const auto& [title, bytes] : expected) {
    ASSERT_EQ(items.count(title), 1u) << title;
    const std::string id = items[title].id();
    EXPECT_EQ(state["content"][id].asString(), Base64Encode(bytes)) << title;
    std::string local;
    EXPECT_EQ(client.ReadWhole(items[title].stable_id(), bytes.size(), &local), SUCCESS);
    EXPECT_EQ(local, bytes) << title;
  }
  const std::string clean_copy = items["copy of clean"].id();
  for (const Json::Value& entry : cloud_->Log()) {
    const std::string path = entry["path"].asString();
    EXPECT_FALSE(path.find("upload") != std::string::npos &&
                 path.find(clean_copy) != std::string::npos)
        << "a copy of bytes the cloud holds sent them again: " << path;
  }
}

// A change of a copy's source made after the copy goes after it, also when it waits for the copy
// only through a write of the source queued between them and the source has a change queued from
// before the copy: each kind of change reaches the source, none the copy.
TEST_P(EndToEndTest, ASourceChangedAfterItsCopyAndAWriteChangesNothingOfTheCopy) {
  enum Change { kRename, kMove, kTrash };
  const char* names[] = {"rename", "move", "trash"};
  Json::Value seed;
  SeedRoot(&seed);
  seed["files"].append(File("f1", "folder", kFolderMimeType));
  for (const char* name : names) {
    Json::Value source = File(std::string("src-") + name, name, "text/plain");
    source["content_base64"] = Base64Encode("the cloud's bytes");
    seed["files"].append(source);
  }
  cloud_->Seed(seed);
  const std::string database = Paths().database;
  {
    // Nothing is pushed before every change is queued.
    EndToEndClient client(
        Paths(),
        [](options::InitializeOptions* options) { options->set_push_task_delay_ms(3600000); },
        background());
    ASSERT_EQ(client.Start(), SUCCESS);
    ASSERT_TRUE(WaitForBackfill(client, {"f1", "src-rename", "src-move", "src-trash"}));
    std::map<std::string, Item> items = ByTitle(client.QueryAll(Everything()));
    for (Change change : {kRename, kMove, kTrash}) {
      SCOPED_TRACE(names[change]);
      const std::string id = std::string("src-") + names[change];
      const auto update = [&](const std::function<void(fenwel::ds::UpdateItemRequest*)>& fill) {
        MutateItemResponse updated =
            client.Mutate([&](Brannic* core, Brannic::MutateCallback done) {
              fenwel::ds::UpdateItemRequest request;
              request.set_id(id);
              fill(&request);
              core->Update(request, std::move(done));
            });
        EXPECT_TRUE(Answered(updated)) << Describe(updated);
      };
      update([&](fenwel::ds::UpdateItemRequest* request) {
        request->set_title(std::string(names[change]) + " first");
      });
      MutateItemResponse made = client.Mutate([&](Brannic* core, Brannic::MutateCallback done) {
        fenwel::ds::CopyItemRequest request;
        request.set_source_id(id);
        request.set_title(std::string("copy of ") + names[change]);
        request.add_parent(kRootId);
        core->Copy(request, std::move(done));
      });
      ASSERT_TRUE(Answered(made)) << Describe(made);
      ASSERT_EQ(client.WriteWhole(items[names[change]].stable_id(), "written after the copy"),
                SUCCESS);
      update([&](fenwel::ds::UpdateItemRequest* request) {
        switch (change) {
          case kRename:
            request->set_title(std::string(names[change]) + " second");
            break;
          case kMove:
            request->add_remove_parent(kRootId);
            request->add_add_parent("f1");
            break;
          case kTrash:
            request->set_trashed(true);
            break;
        }
      });
    }
    ASSERT_FALSE(CloudHasTitle("copy of trash")) << "pushed before every change was made";
  }
  EndToEndClient client(
      Paths(), [](options::InitializeOptions* options) { options->set_push_task_delay_ms(1); },
      background());
  ASSERT_EQ(client.Start(), SUCCESS);
  ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(database).operations.empty(); }))
      << "the queue never emptied";
  Json::Value files = cloud_->State()["files"];
  std::map<std::string, Json::Value> by_title;
  for (const std::string& id : files.getMemberNames())
    by_title[files[id]["title"].asString()] = files[id];
  for (Change change : {kRename, kMove, kTrash}) {
    SCOPED_TRACE(names[change]);
    const std::string title = std::string("copy of ") + names[change];
    ASSERT_EQ(by_title.count(title), 1u);
    const Json::Value& copy = by_title[title];
    EXPECT_FALSE(copy["labels"]["trashed"].asBool());
    ASSERT_EQ(copy["parents"].size(), 1u);
    EXPECT_EQ(copy["parents"][0]["id"].asString(), kRootId);
    const Json::Value& source = files[std::string("src-") + names[change]];
    EXPECT_EQ(source["title"].asString(),
              std::string(names[change]) + (change == kRename ? " second" : " first"));
    EXPECT_EQ(source["labels"]["trashed"].asBool(), change == kTrash);
    ASSERT_EQ(source["parents"].size(), 1u);
    EXPECT_EQ(source["parents"][0]["id"].asString(), change == kMove ? "f1" : kRootId);
  }
}

// Without a cloud thread the client hands its requests to the transport on its own thread, and
// this transport answers on a worker of its own: a listing, a download and an upload of 300 KB
// each bring every answer to the client's thread (the fixture fails on any thread-check line).
TEST_P(EndToEndTest, WithoutACloudThreadATransportAnsweringOnItsOwnThreadRunsNoClientCodeThere) {
  constexpr int64_t kSize = 300 * 1000;
  const std::string original = Pattern(kSize);
  Json::Value seed;
  SeedRoot(&seed);
  seed["files"].append(File("folder1", "Projects", kFolderMimeType));
  Json::Value notes = File("file1", "notes.bin", "application/octet-stream", "folder1");
  notes["content_base64"] = Base64Encode(original);
  notes["editable"] = true;
  seed["files"].append(notes);
  cloud_->Seed(seed);
  EndToEndClient client(
      Paths(), [](options::InitializeOptions* options) { options->set_push_task_delay_ms(1); },
      background());
  client.set_cloud_thread(false);
  ASSERT_EQ(client.Start(), SUCCESS);
  ASSERT_TRUE(WaitForBackfill(client, {"folder1", "file1"}));
  std::map<std::string, Item> items = ByTitle(client.QueryAll(Everything()));
  ASSERT_EQ(items.count("notes.bin"), 1u);

  std::string read;
  ASSERT_EQ(client.ReadWhole(items["notes.bin"].stable_id(), kSize, &read), SUCCESS);
  EXPECT_TRUE(read == original) << "the bytes read differ from the cloud's";
  const std::string written = Pattern(kSize, 7);
  ASSERT_EQ(client.WriteWhole(items["notes.bin"].stable_id(), written), SUCCESS);
  const std::string database = Paths().database;
  ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(database).operations.empty(); }))
      << "the upload never finished";
  EXPECT_TRUE(cloud_->State()["content"]["file1"].asString() == Base64Encode(written))
      << "the fake's bytes differ from those written";
  client.Stop();
}

// A host's request observer: how many attempts it heard of, and whether each was of a request of
// the host's own transport.
class CountingRequestObserver : public sparrin::client::RequestObserver {
 public:
  void AboutToSend(sparrin::client::HttpRequest* request) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++sent;
    Check(request);
  }
  void ResponseReceived(sparrin::client::HttpRequest* request, int32_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++ended;
    Check(request);
  }
  void TransportFailed(sparrin::client::HttpRequest* request,
                       const sparrin::client::Status&) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++ended;
    Check(request);
  }

  std::mutex mutex;
  int sent = 0;
  int ended = 0;
  int foreign = 0;  // told about a request of another transport

 private:
  void Check(sparrin::client::HttpRequest* request) {
    if (dynamic_cast<CurlHttpTransport*>(request->transport()) == nullptr) ++foreign;
  }
};

// A host's transport that prepares its requests (a header of its own, say, or one that signs
// the body) has each request it is asked to prepare handed to it as one of its own, with its URL
// and body, in every set-up a host may choose; what it adds reaches the cloud with the request.
// The observer its transport was lent hears of every attempt.
TEST_P(EndToEndTest, AHostTransportPreparesItsOwnRequestsAndWhatItAddsIsSent) {
  enum class SetUp { kCloudThread, kNoCloudThread, kBlockingTheLoop };
  for (SetUp set_up : {SetUp::kCloudThread, SetUp::kNoCloudThread, SetUp::kBlockingTheLoop}) {
    SCOPED_TRACE(set_up == SetUp::kCloudThread     ? "a cloud thread"
                 : set_up == SetUp::kNoCloudThread ? "no cloud thread"
                                                   : "a transport blocking the loop");
    SeedOneEditableFile();
    TempDir dir;
    EndToEndPaths paths = Paths();
    paths.database = dir.File("client.db");
    EndToEndClient client(
        paths, [](options::InitializeOptions* options) { options->set_push_task_delay_ms(1); },
        background());
    if (set_up == SetUp::kNoCloudThread) client.set_cloud_thread(false);
    if (set_up == SetUp::kBlockingTheLoop) client.set_transport_blocking_the_loop();
    struct Prepared {
      bool own;
      std::string url;
    };
    std::mutex mutex;
    std::vector<Prepared> prepared;
    client.set_preparer([&](sparrin::client::HttpRequest* request) {
      std::lock_guard<std::mutex> lock(mutex);
      prepared.push_back(
          {dynamic_cast<CurlHttpTransport*>(request->transport()) != nullptr, request->url()});
      request->AddHeader("X-Prepared", "by the host");
      std::string body;
      if (sparrin::client::DataReader* content = request->content_reader()) {
        content->ReadToString(INT64_MAX, &body);
        content->SetOffset(0);
      }
      request->AddHeader("X-Signed-Size", std::to_string(body.size()));
    });
    CountingRequestObserver observer;
    client.set_request_observer(&observer);
    cloud_->Log(true);
    ASSERT_EQ(client.Start(), SUCCESS);
    ASSERT_TRUE(client.RunUntil([&] {
      for (const auto& entry : ReadStoredState(paths.database).items) {
        if (entry.second.id() == "file1") return true;
      }
      return false;
    })) << "the back-fill never came";
    const int64_t stable_id = ByTitle(client.QueryAll(Everything()))["notes.bin"].stable_id();
    ASSERT_EQ(client.WriteWhole(stable_id, "new"), SUCCESS);
    ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(paths.database).operations.empty(); }))
        << "the upload never finished";
    MutateItemResponse renamed = client.Mutate([](Brannic* core, Brannic::MutateCallback done) {
      fenwel::ds::UpdateItemRequest request;
      request.set_id("file1");
      request.set_title("renamed.bin");
      core->Update(request, std::move(done));
    });
    ASSERT_TRUE(Answered(renamed)) << Describe(renamed);
    ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(paths.database).operations.empty(); }))
        << "the rename never went up";
    client.Stop();
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_FALSE(prepared.empty()) << "the host's transport prepared no request";
    for (const Prepared& request : prepared) {
      EXPECT_TRUE(request.own) << "handed a request of another transport: " << request.url;
      EXPECT_EQ(request.url.rfind(paths.cloud_url, 0), 0u) << request.url;
    }
    size_t marked = 0;
    size_t signed_bodies = 0;
    int requests = 0;
    for (const Json::Value& entry : cloud_->Log()) {
      if (!entry.isMember("batch_index")) ++requests;
      for (const Json::Value& header : entry["headers"]) {
        if (header[0].asString() == "X-Prepared" && header[1].asString() == "by the host") {
          ++marked;
        }
        if (header[0].asString() != "X-Signed-Size") continue;
        // What the host signed is what was sent.
        EXPECT_EQ(header[1].asString(), std::to_string(entry["body_size"].asInt64()))
            << entry["method"].asString() << " " << entry["path"].asString();
        if (entry["body_size"].asInt64() > 0) ++signed_bodies;
      }
    }
    EXPECT_GE(marked, 1u) << "nothing the host added reached the cloud";
    EXPECT_GE(signed_bodies, 1u) << "the host signed no request's body";
    std::lock_guard<std::mutex> heard(observer.mutex);
    EXPECT_GE(observer.sent, requests) << "the host's observer missed attempts";
    EXPECT_EQ(observer.ended, observer.sent);
    EXPECT_EQ(observer.foreign, 0) << "the host's observer was told of requests not its own";
  }
}

// A slow uplink: every request goes through a link of 200 KB/s, and one attempt's limit is a
// second. A file that needs three of them to go up (a batch upload, below the resumable
// threshold) still reaches the cloud, with no attempt cut and begun again from its start.
TEST_P(EndToEndTest, AnUploadLongerThanTheAttemptLimitStillGoesUpOverASlowUplink) {
  constexpr int64_t kUplinkBytesPerSecond = 200 * 1000;
  constexpr int64_t kSize = 600 * 1000;
  constexpr int64_t kWaitMs = 30000;  // ten times what the upload needs
  std::string error;
  std::unique_ptr<ThrottledLink> link =
      ThrottledLink::Start(cloud_->port(), kUplinkBytesPerSecond, &error);
  ASSERT_NE(link, nullptr) << error;
  SeedOneEditableFile();
  EndToEndPaths paths = Paths();
  paths.cloud_url = link->Url("");
  EndToEndClient client(
      paths, [](options::InitializeOptions* options) { options->set_push_task_delay_ms(1); },
      background());
  client.set_attempt_time_limit_ms(1000);
  ASSERT_EQ(client.Start(), SUCCESS);
  ASSERT_TRUE(WaitForBackfill(client, {"file1"}));
  std::map<std::string, Item> items = ByTitle(client.QueryAll(Everything()));
  ASSERT_EQ(items.count("notes.bin"), 1u);

  const std::string written = Pattern(kSize, 3);
  ASSERT_EQ(client.WriteWhole(items["notes.bin"].stable_id(), written), SUCCESS);
  const std::string database = Paths().database;
  ASSERT_TRUE(
      client.RunUntil([&] { return ReadStoredState(database).operations.empty(); }, kWaitMs))
      << "the upload never finished; " << link->uploaded() << " bytes went up the link";
  EXPECT_TRUE(cloud_->State()["content"]["file1"].asString() == Base64Encode(written))
      << "the fake's bytes differ from those written";
  EXPECT_LT(link->uploaded(), 2 * kSize) << "the upload was begun again";
  client.Stop();
}

// A host that gives the client no content cache: the client lists and opens files, but keeps
// no content. A write smaller than the client's write buffer answers SUCCESS and waits there, and
// the close that must then store it answers UNSUPPORTED; a write that fills the buffer answers
// UNSUPPORTED at once and leaves the file as it was, so its close has nothing to store. A read of
// a cloud file's bytes answers UNSUPPORTED, before a write and after one; a read of no bytes
// answers SUCCESS with nothing; a read of a file the client created itself answers
// UNAVAILABLE_RESOURCE; a read behind a waiting write, of either file, answers UNSUPPORTED, as
// the write it must store first does. Nothing reaches the cloud.
TEST_P(EndToEndTest, WithoutAContentCacheNoWriteIsKeptAndEveryReadIsRefused) {
  Json::Value seed;
  SeedRoot(&seed);
  Json::Value notes = File("file1", "notes.txt", "text/plain");
  notes["content_base64"] = Base64Encode("the notes of today");
  notes["editable"] = true;
  seed["files"].append(notes);
  cloud_->Seed(seed);
  EndToEndClient client(Paths(), nullptr, background());
  client.set_without_content_cache();
  ASSERT_EQ(client.Start(), SUCCESS);
  ASSERT_TRUE(WaitForBackfill(client, {"file1"}));
  std::map<std::string, Item> items = ByTitle(client.QueryAll(Everything()));
  ASSERT_EQ(items.count("notes.txt"), 1u);
  const int64_t cloud_file = items["notes.txt"].stable_id();
  const int64_t created_file =
      client.Create("text/plain", "made here.txt", kRootId).item().stable_id();
  ASSERT_NE(created_file, 0);
  Brannic* core = client.client();

  // One step of a session: a read of `length` bytes from `offset`, or a write of `length` bytes.
  struct Step {
    bool write;
    int64_t offset;
    int64_t length;
  };
  // What each call answered, in order: open, then each step, then close; and the bytes the
  // reads gave.
  int64_t bytes_read = 0;
  auto session = [&](int64_t stable_id, const std::vector<Step>& steps) {
    std::vector<Status> answers;
    std::shared_ptr<ContentContext> context;
    bool answered = false;
    core->Open(stable_id, [&](Status opened, std::shared_ptr<ContentContext> made) {
      answers.push_back(opened);
      context = std::move(made);
      answered = true;
    });
    if (!client.RunUntil([&] { return answered; }) || !context) return answers;
    for (const Step& step : steps) {
      answered = false;
      auto done = [&](Status status) {
        answers.push_back(status);
        answered = true;
      };
      const std::string bytes = Pattern(step.length);
      if (step.write) {
        core->Write(context, step.offset, DataBuffer(bytes.data(), bytes.size()), done);
      } else {
        core->Read(context, step.offset, step.length, [&, done](Status status, DataBuffer data) {
          bytes_read += data.size();
          done(status);
        });
      }
      if (!client.RunUntil([&] { return answered; })) return answers;
    }
    answered = false;
    core->Close(context, [&](Status closed) {
      answers.push_back(closed);
      answered = true;
    });
    client.RunUntil([&] { return answered; });
    return answers;
  };
  constexpr int64_t kBuffer = WriteContentFlowImpl::kWriteBufferBytes;
  struct Case {
    const char* what;
    bool created;  // the file the client created, else the cloud's
    std::vector<Step> steps;
    std::vector<Status> answers;
  };
  const Case cases[] = {
      {"a read", false, {{false, 0, 18}}, {SUCCESS, UNSUPPORTED, SUCCESS}},
      {"a read of no bytes", false, {{false, 0, 0}}, {SUCCESS, SUCCESS, SUCCESS}},
      {"a write of 100", false, {{true, 0, 100}}, {SUCCESS, SUCCESS, UNSUPPORTED}},
      {"a write of 70000", false, {{true, 0, 70000}}, {SUCCESS, SUCCESS, UNSUPPORTED}},
      {"a write one short of the buffer",
       false,
       {{true, 0, kBuffer - 1}},
       {SUCCESS, SUCCESS, UNSUPPORTED}},
      // Refused whole, the write leaves the file as it was: the close has nothing to store.
      {"a write of the buffer", false, {{true, 0, kBuffer}}, {SUCCESS, UNSUPPORTED, SUCCESS}},
      {"a write of 300000", false, {{true, 0, 300000}}, {SUCCESS, UNSUPPORTED, SUCCESS}},
      // The read writes out the waiting write first, which no cache takes.
      {"a write of 100, then a read",
       false,
       {{true, 0, 100}, {false, 0, 18}},
       {SUCCESS, SUCCESS, UNSUPPORTED, UNSUPPORTED}},
      {"a read after them", false, {{false, 0, 18}}, {SUCCESS, UNSUPPORTED, SUCCESS}},
      {"a read of a file made here",
       true,
       {{false, 0, 18}},
       {SUCCESS, UNAVAILABLE_RESOURCE, SUCCESS}},
      {"a read of no bytes of a file made here",
       true,
       {{false, 0, 0}},
       {SUCCESS, SUCCESS, SUCCESS}},
      {"a write of 100 to a file made here, then a read",
       true,
       {{true, 0, 100}, {false, 0, 18}},
       {SUCCESS, SUCCESS, UNSUPPORTED, UNSUPPORTED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bytes_read = 0;
    EXPECT_EQ(session(c.created ? created_file : cloud_file, c.steps), c.answers);
    EXPECT_EQ(bytes_read, 0) << "a read gave bytes no cache keeps";
  }
  EXPECT_TRUE(cloud_->State()["content"]["file1"].asString() == Base64Encode("the notes of today"))
      << "a write no cache kept reached the cloud";
}

TEST_P(EndToEndTest, FileContentReadsTheCloudsBytesAndWritesUploadResumably) {
  constexpr int64_t kSize = 5 << 20;
  const std::string original = Pattern(kSize);
  Json::Value seed;
  SeedRoot(&seed);
  Json::Value big = File("big1", "big.bin", "application/octet-stream");
  big["content_base64"] = Base64Encode(original);
  seed["files"].append(big);
  cloud_->Seed(seed);
  EndToEndClient client(
      Paths(),
      [](options::InitializeOptions* options) {
        options->set_resumable_upload_minimum_size_bytes(1 << 20);
        options->set_push_task_delay_ms(1);
      },
      background());
  ASSERT_EQ(client.Start(), SUCCESS);
  ASSERT_TRUE(WaitForBackfill(client, {"big1"}));
  std::map<std::string, Item> items = ByTitle(client.QueryAll(Everything()));
  ASSERT_EQ(items.count("big.bin"), 1u);

  Status opened = INTERRUPTED;
  std::shared_ptr<ContentContext> context;
  bool answered = false;
  client.client()->Open(items["big.bin"].stable_id(),
                        [&](Status status, std::shared_ptr<ContentContext> made) {
                          opened = status;
                          context = std::move(made);
                          answered = true;
                        });
  ASSERT_TRUE(client.RunUntil([&] { return answered; }));
  ASSERT_EQ(opened, SUCCESS);

  // Reads may come shorter than asked; the bytes that came must be the cloud's.
  std::string read;
  while (static_cast<int64_t>(read.size()) < kSize) {
    Status status = INTERRUPTED;
    DataBuffer chunk;
    answered = false;
    client.client()->Read(context, static_cast<int64_t>(read.size()),
                          kSize - static_cast<int64_t>(read.size()),
                          [&](Status answer, DataBuffer data) {
                            status = answer;
                            chunk = std::move(data);
                            answered = true;
                          });
    ASSERT_TRUE(client.RunUntil([&] { return answered; }));
    ASSERT_EQ(status, SUCCESS);
    ASSERT_GT(chunk.size(), 0);
    read.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  }
  EXPECT_TRUE(read == original) << "the bytes read differ from the cloud's";

  // Above the lowered minimum, so the upload goes resumably.
  const std::string written = Pattern(3 << 20, 7);
  Status wrote = INTERRUPTED;
  answered = false;
  client.client()->Write(context, 0, DataBuffer(written.data(), written.size()),
                         [&](Status status) {
                           wrote = status;
                           answered = true;
                         });
  ASSERT_TRUE(client.RunUntil([&] { return answered; }));
  ASSERT_EQ(wrote, SUCCESS);
  Status truncated = INTERRUPTED;
  answered = false;
  client.client()->Truncate(context, written.size(), [&](Status status) {
    truncated = status;
    answered = true;
  });
  ASSERT_TRUE(client.RunUntil([&] { return answered; }));
  ASSERT_EQ(truncated, SUCCESS);
  Status closed = INTERRUPTED;
  answered = false;
  client.client()->Close(context, [&](Status status) {
    closed = status;
    answered = true;
  });
  ASSERT_TRUE(client.RunUntil([&] { return answered; }));
  ASSERT_EQ(closed, SUCCESS);
  context.reset();

  const std::string database = Paths().database;
  ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(database).operations.empty(); }))
      << "the upload never finished";
  Json::Value state = cloud_->State();
  EXPECT_TRUE(state["content"]["big1"].asString() == Base64Encode(written))
      << "the fake's bytes differ from those written";
  bool resumable = false;
  for (const Json::Value& entry : cloud_->Log()) {
    for (const Json::Value& type : entry["query"]["uploadType"]) {
      resumable |= type.asString() == "resumable";
    }
  }
  EXPECT_TRUE(resumable) << "the upload did not go resumably";
}

// A transport that blocks the client's own thread for each request, without a cloud thread, on
// the package's disk cache: no cache write answers while the download runs, yet the download for
// a first read of a large file stops past the bytes asked and their read-ahead instead of bringing
// the whole file in before that read is answered, and the file still reads back whole and
// unchanged.
TEST_P(EndToEndTest, AReadThroughATransportBlockingTheClientsThreadDownloadsNearTheBytesAsked) {
  constexpr int64_t kSize = int64_t{64} << 20;
  constexpr int64_t kAsked = int64_t{1} << 20;
  // Room for the read-ahead, which goes as far as the link's rate over one first-chunk delay.
  constexpr int64_t kMostHeld = kSize / 2;
  Json::Value seed;
  SeedRoot(&seed);
  Json::Value big = File("big1", "big.bin", "application/octet-stream");
  big["content_size"] = Json::Int64{kSize};
  seed["files"].append(big);
  cloud_->Seed(seed);
  const std::string folder = dir_.File("disk-cache");
  EndToEndClient client(Paths(), nullptr, background());
  client.set_transport_blocking_the_loop();
  client.set_content_cache(DiskContentCache::Create(folder));
  ASSERT_EQ(client.Start(), SUCCESS);
  ASSERT_TRUE(WaitForBackfill(client, {"big1"}));
  const int64_t stable_id = ByTitle(client.QueryAll(Everything()))["big.bin"].stable_id();
  // What the cache folder holds: the bytes the download brought in.
  auto held = [&folder] {
    int64_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) bytes += static_cast<int64_t>(entry.file_size());
    }
    return bytes;
  };
  // The fake makes such a file's byte i as i % 251.
  std::string cloud_bytes(kSize, '\0');
  for (int64_t i = 0; i < kSize; ++i) cloud_bytes[i] = static_cast<char>(i % 251);
  std::string first;
  ASSERT_EQ(client.ReadWhole(stable_id, kAsked, &first), SUCCESS);
  EXPECT_TRUE(first == cloud_bytes.substr(0, kAsked));
  EXPECT_LE(held(), kMostHeld) << "the first read brought in the whole file";
  std::string whole;
  ASSERT_EQ(client.ReadWhole(stable_id, kSize, &whole), SUCCESS);
  EXPECT_TRUE(whole == cloud_bytes) << "the file reads back otherwise";
}

}  // namespace
}  // namespace brannic::testing
