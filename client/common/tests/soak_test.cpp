// The whole client under network faults: child clients make random local mutations while the
// fake cloud fails a share of the requests, and are killed at points the test picks from their
// reports; then a client in this process makes more, the faults stop, and the client must
// converge: every acknowledged mutation in the cloud exactly once, the store equal to the cloud's
// listing, the queue empty and no task running, with the threads, descriptors and memory it had
// after start-up. SOAK_SEED repeats a run; SOAK_ROUNDS, SOAK_MUTATIONS (per round), SOAK_SHARE
// (percent), SOAK_MADE (mutation kinds), SOAK_KINDS (fault kinds) and SOAK_CONVERGE_S make it
// longer and wider (scripts/soak). The bounded run of the suite keeps to the mutations and faults
// the client survives today.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <json/writer.h>

#if defined(__SANITIZE_ADDRESS__)
// The AddressSanitizer runtime's count of live heap bytes (its header is not installed here).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "client/common/disk_content_cache.h"
#include "client/common/item_util.h"
#include "client/common/tests/end_to_end_store.h"
#include "client/common/tests/soak_mutator.h"
#include "sparrin/clients/cpp/util/base64.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/fake_cloud/cloud_faults.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/small_disk.h"
#include "testing/filesync/store_write_faults.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {
namespace {

using fenwel::ds::Item;
using fenwel::ds::MutateItemResponse;

int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* given = std::getenv(name);
  return given != nullptr && *given != '\0' ? std::stoll(given) : fallback;
}

struct SoakConfig {
  uint32_t seed = 13;
  int rounds = 10;
  int mutations = 30;  // per round; the in-process phase makes as many again
  double share = 0.25;
  std::vector<std::string> kinds;  // of faults; empty is every kind
  // Comma-separated; empty is every kind.
  std::string mutations_made = "create,copy,rename,move,trash,delete,write";
  int64_t converge_ms = 60000;

  static SoakConfig FromEnvironment() {
    SoakConfig config;
    config.seed = static_cast<uint32_t>(EnvNumber("SOAK_SEED", config.seed));
    config.rounds = static_cast<int>(EnvNumber("SOAK_ROUNDS", config.rounds));
    config.mutations = static_cast<int>(EnvNumber("SOAK_MUTATIONS", config.mutations));
    config.share = EnvNumber("SOAK_SHARE", 25) / 100.0;
    config.converge_ms = EnvNumber("SOAK_CONVERGE_S", config.converge_ms / 1000) * 1000;
    if (const char* made = std::getenv("SOAK_MADE")) config.mutations_made = made;
    if (const char* kinds = std::getenv("SOAK_KINDS")) {
      config.kinds.clear();
      std::istringstream words(kinds);
      for (std::string kind; std::getline(words, kind, ',');) {
        if (!kind.empty()) config.kinds.push_back(kind);
      }
    }
    return config;
  }
};

// What the children and this process acknowledged, by stable id; a mutation asked but not
// answered when its child was killed is resolved against the store the child left.
// Part of `fresh` written from the start over `before`, the rest of `before` left: a write stopped
// after its first bytes, or before its cut to size.
bool IsTornWrite(const std::string& held, const std::string& fresh, const std::string& before) {
  size_t written = 0;
  while (written < held.size() && written < fresh.size() && held[written] == fresh[written]) {
    ++written;
  }
  const std::string rest = before.size() > written ? before.substr(written) : std::string();
  return held.size() == std::max(written, before.size()) &&
         held.compare(written, std::string::npos, rest) == 0;
}

class SoakModel {
 public:
  // Reads one report line; the acknowledged ones change the model.
  void Read(const std::string& text) {
    if (std::getenv("SOAK_TRACE") != nullptr) {
      std::printf("soak line: %.3f %s\n",
                  std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                      .count(),
                  text.c_str());
    }
    SoakLine line = ParseSoakLine(text);
    if (line.word == "intent") {
      pending_ = line;
    } else if (line.word == "ack") {
      Apply(line.item);
      ++acknowledged_;
      if (line.mutation == "copy") ++copies_;
      pending_.reset();
    } else if (line.word == "failed") {
      ++refused_;
      if (pending_ && pending_->mutation == "create") refused_creates_.insert(pending_->item.title);
      // A write whose bytes were taken before a later step failed (its close) holds them.
      if (pending_ && pending_->mutation == "write") MayHoldWrite(pending_->item);
      pending_.reset();
    }
  }

  // After a kill: every acknowledged item as the store holds it, and the mutation the kill caught
  // either whole or not at all. Adopts the caught one when the store holds it.
  std::vector<std::string> CheckKilledStore(const StoredState& stored) {
    std::vector<std::string> wrong;
    std::map<int64_t, SoakItemState> held = Held(stored);
    if (pending_) {
      SoakItemState caught = pending_->item;
      if (pending_->mutation == "create" || pending_->mutation == "copy") {
        for (const auto& [stable_id, state] : held) {
          if (state.title == caught.title) caught.stable_id = stable_id;
        }
        if (caught.stable_id != 0) {
          Apply(caught);
          ++caught_adopted_;
        }
      } else if (pending_->mutation == "write") {
        MayHoldWrite(caught);
      } else {
        auto found = held.find(caught.stable_id);
        const bool applied = caught.deleted ? found == held.end()
                                            : found != held.end() && found->second.SameAs(caught);
        if (applied) {
          Apply(caught);
          ++caught_adopted_;
        }
      }
      pending_.reset();
    }
    for (const auto& [stable_id, expected] : items_) {
      auto found = held.find(stable_id);
      if (expected.deleted) {
        if (found != held.end()) wrong.push_back("deleted but stored: " + Describe(found->second));
      } else if (found == held.end()) {
        wrong.push_back("acknowledged but not stored: " + Describe(expected));
      } else if (!found->second.SameAs(expected)) {
        wrong.push_back("acknowledged " + Describe(expected) + ", stored " +
                        Describe(found->second));
      }
    }
    return wrong;
  }

  // The converged client against the cloud: each acknowledged item exactly once under its
  // server id, as acknowledged, with content it was given; nothing the user did not make.
  std::vector<std::string> CheckCloud(const StoredState& stored,
                                      const std::map<std::string, CloudFile>& cloud,
                                      const std::set<std::string>& seeded) const {
    std::vector<std::string> wrong;
    std::map<int64_t, std::string> ids;  // stable id -> id
    for (const auto& [stable_id, item] : stored.items) ids[stable_id] = item.id();
    std::map<std::string, int> titles;
    for (const auto& [id, file] : cloud) ++titles[file.title];
    size_t live = 0;
    for (const auto& [stable_id, expected] : items_) {
      if (expected.deleted) {
        if (titles.count(expected.title) > 0) {
          wrong.push_back("deleted but in the cloud: " + Describe(expected));
        }
        continue;
      }
      ++live;
      if (titles[expected.title] != 1) {
        wrong.push_back(std::to_string(titles[expected.title]) + " cloud files for " +
                        Describe(expected));
      }
      auto id = ids.find(stable_id);
      if (id == ids.end()) {
        wrong.push_back("not stored: " + Describe(expected));
        continue;
      }
      auto file = cloud.find(id->second);
      if (file == cloud.end()) {
        wrong.push_back("stored as " + id->second + ", not in the cloud: " + Describe(expected));
        continue;
      }
      std::string parent = kSoakRootId;
      if (expected.parent != "root") {
        auto parent_id = ids.find(std::stoll(expected.parent));
        parent = parent_id == ids.end() ? "(gone)" : parent_id->second;
      }
      if (file->second.title != expected.title || file->second.trashed != expected.trashed ||
          file->second.parents != std::set<std::string>{parent}) {
        wrong.push_back("cloud " + id->second + " is " + file->second.title + " trashed " +
                        std::to_string(file->second.trashed) + " in " +
                        std::to_string(file->second.parents.size()) + " parents (first " +
                        (file->second.parents.empty() ? "-" : *file->second.parents.begin()) +
                        "), acknowledged " + Describe(expected) + " parent id " + parent);
      }
      auto contents = contents_.find(stable_id);
      if (contents != contents_.end()) {
        bool matches = false;
        for (const std::string& tag : contents->second) {
          matches |= tag.empty() ? file->second.content_base64.empty()
                                 : file->second.content_base64 == Base64Encode(SoakContent(tag));
        }
        std::string held;
        sparrin::client::Base64Decode(file->second.content_base64, &held);
        auto torn = torn_.find(stable_id);
        if (torn != torn_.end()) {
          for (const auto& [fresh, before] : torn->second) {
            matches |=
                IsTornWrite(held, SoakContent(fresh), before.empty() ? "" : SoakContent(before));
          }
        }
        if (!matches) {
          // Sizes tell the writes apart: the cloud's bytes against the writes it may hold.
          std::string allowed;
          for (const std::string& tag : contents->second)
            allowed += " " + (tag.empty() ? "(none)" : tag);
          wrong.push_back("content of " + id->second + " is none written: the cloud holds " +
                          std::to_string(held.size()) +
                          " bytes, the writes it may hold (number:size):" + allowed);
        }
      }
    }
    size_t extra = 0;
    std::string unknown;
    std::set<std::string> known;
    for (const auto& [stable_id, expected] : items_) known.insert(expected.title);
    // A create sent straight to the cloud (while the root's id was still unknown) whose answer
    // was lost made its file though the user was told it failed: such a file may exist, once.
    std::map<std::string, int> refused_made;
    for (const auto& [id, file] : cloud) {
      if (seeded.count(id) > 0) continue;
      if (known.count(file.title) == 0 && refused_creates_.count(file.title) > 0 &&
          ++refused_made[file.title] == 1) {
        continue;
      }
      ++extra;
      if (known.count(file.title) == 0) unknown += " " + id + " " + file.title;
    }
    if (extra != live) {
      wrong.push_back(std::to_string(extra) + " files in the cloud for " + std::to_string(live) +
                      " live acknowledged items; not acknowledged:" + unknown);
    }
    return wrong;
  }

  // The cache drops an entry a kill tore: a write the kill caught may also leave no content.
  void set_torn_entries_dropped(bool dropped) { torn_entries_dropped_ = dropped; }

  int acknowledged() const { return acknowledged_; }
  int refused() const { return refused_; }
  int caught_adopted() const { return caught_adopted_; }
  int copies() const { return copies_; }

 private:
  static std::string Describe(const SoakItemState& state) {
    return FormatSoakLine("item", 0, "", state).substr(8);
  }

  // A write stopped or failed on its way: the bytes may have gone out, or not. What the file
  // held before stays possible, and that is nothing when no write was acknowledged yet (""). A
  // write is bytes from the start, then a cut to their size, so part of the new bytes may also
  // lie over the old ones.
  void MayHoldWrite(const SoakItemState& write) {
    std::set<std::string>& tags =
        contents_.try_emplace(write.stable_id, std::set<std::string>{""}).first->second;
    for (const std::string& before : tags) torn_[write.stable_id].emplace(write.content, before);
    tags.insert(write.content);
    if (torn_entries_dropped_) tags.insert("");
  }

  void Apply(const SoakItemState& state) {
    items_[state.stable_id] = state;
    if (!state.content.empty()) contents_[state.stable_id] = {state.content};
    if (state.source != 0) {
      // A copy holds what its source held when it was made: nothing before a first write.
      auto held = contents_.find(state.source);
      contents_[state.stable_id] =
          held != contents_.end() ? held->second : std::set<std::string>{""};
      auto torn = torn_.find(state.source);
      if (torn != torn_.end()) torn_[state.stable_id] = torn->second;
    }
  }

  // The soak's stored items, in the model's terms.
  static std::map<int64_t, SoakItemState> Held(const StoredState& stored) {
    int64_t root = 0;
    for (const auto& [stable_id, item] : stored.items) {
      if (item.id() == kSoakRootId) root = stable_id;
      // A start-up fetch that failed leaves the root folder unstored, known only by the items
      // made in it.
      for (int i = 0; i < item.parent_size() && i < item.parent_stable_id_size(); ++i) {
        if (item.parent(i) == kSoakRootId) root = item.parent_stable_id(i);
      }
    }
    std::map<int64_t, SoakItemState> held;
    for (const auto& [stable_id, item] : stored.items) {
      // A local delete leaves a tombstone until it is pushed.
      if (item.title().rfind("s-", 0) != 0 || item.is_tombstone()) continue;
      SoakItemState& state = held[stable_id];
      state.stable_id = stable_id;
      state.kind = item.mime_type() == kFolderMimeType ? "folder" : "file";
      state.title = item.title();
      state.trashed = item.trashed();
      // The store keeps parents by stable id.
      if (item.parent_stable_id_size() != 1) {
        // Each named, to tell one folder named twice from two folders.
        state.parent = std::to_string(item.parent_stable_id_size()) + "-parents";
        for (int64_t p : item.parent_stable_id()) state.parent += ":" + std::to_string(p);
        for (const std::string& p : item.parent()) state.parent += ":" + p;
      } else if (item.parent_stable_id(0) != root) {
        state.parent = std::to_string(item.parent_stable_id(0));
      }
    }
    return held;
  }

  std::map<int64_t, SoakItemState> items_;
  std::map<int64_t, std::set<std::string>> contents_;  // content tags it may hold
  // Writes a kill caught, each with a content it may have been written over.
  std::map<int64_t, std::set<std::pair<std::string, std::string>>> torn_;
  std::optional<SoakLine> pending_;
  int acknowledged_ = 0;
  int refused_ = 0;
  std::set<std::string> refused_creates_;  // titles
  int caught_adopted_ = 0;
  int copies_ = 0;  // acknowledged
  bool torn_entries_dropped_ = false;
};

// The store against the cloud's listing: the same files under the same ids, titles, parents and
// trash; the root folder aside.
std::vector<std::string> CompareStoreWithCloud(const StoredState& stored,
                                               const std::map<std::string, CloudFile>& cloud) {
  std::vector<std::string> wrong;
  std::set<std::string> stored_ids;
  for (const auto& [stable_id, item] : stored.items) {
    if (item.id() == kSoakRootId) continue;
    if (item.is_tombstone()) {
      wrong.push_back("a delete's tombstone left: " + item.id() + " " + item.title());
      continue;
    }
    stored_ids.insert(item.id());
    auto file = cloud.find(item.id());
    if (file == cloud.end()) {
      wrong.push_back("stored, not in the cloud: " + item.id() + " " + item.title());
      continue;
    }
    const std::set<std::string> parents(item.parent().begin(), item.parent().end());
    if (file->second.title != item.title() || file->second.trashed != item.trashed() ||
        file->second.parents != parents) {
      auto describe = [](const std::string& title, bool trashed, const std::set<std::string>& in) {
        std::string text = title + (trashed ? " trashed" : "") + " in";
        for (const std::string& parent : in) text += " " + parent;
        return text;
      };
      wrong.push_back("stored " + item.id() + " " +
                      describe(item.title(), item.trashed(), parents) +
                      " differs from the cloud's " +
                      describe(file->second.title, file->second.trashed, file->second.parents));
    }
  }
  for (const auto& [id, file] : cloud) {
    if (id != kSoakRootId && stored_ids.count(id) == 0) {
      wrong.push_back("in the cloud, not stored: " + id + " " + file.title);
    }
  }
  return wrong;
}

struct Resources {
  int threads = 0;
  int descriptors = 0;
  int64_t heap_bytes = 0;
};

int CountEntries(const char* folder) {
  int count = 0;
  DIR* dir = opendir(folder);
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count;
}

// The open descriptors, each with what it names.
std::string ListDescriptors() {
  std::string list;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return list;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char target[512] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(link.c_str(), target, sizeof(target) - 1) < 0) continue;
    list += std::string(" ") + entry->d_name + "=" + target;
  }
  closedir(dir);
  return list;
}

Resources MeasureResources() {
  Resources resources;
  resources.threads = CountEntries("/proc/self/task");
  resources.descriptors = CountEntries("/proc/self/fd") - 1;  // the listing's own
#if defined(__SANITIZE_ADDRESS__)
  resources.heap_bytes = static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  resources.heap_bytes = static_cast<int64_t>(mallinfo2().uordblks);
#endif
  return resources;
}

struct Child {
  pid_t pid = -1;
  int reports = -1;  // read end
};

// The child's log goes to `log_path` (SOAK_LOG_DIR keeps them); `environment` holds
// (name, value) pairs set for it alone.
Child SpawnChild(const EndToEndPaths& paths, const std::string& log_path, int64_t first_number,
                 uint32_t seed, int count, const std::string& made,
                 const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log >= 0) dup2(log, STDERR_FILENO);
    const std::string fd = std::to_string(fds[1]);
    const std::string first = std::to_string(first_number);
    const std::string seed_text = std::to_string(seed);
    const std::string count_text = std::to_string(count);
    execl(SOAK_CHILD, SOAK_CHILD, paths.database.c_str(), paths.cloud_url.c_str(),
          paths.ca_path.c_str(), fd.c_str(), first.c_str(), seed_text.c_str(), count_text.c_str(),
          made.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

// One line from the pipe within `timeout_ms`; false at its end or when none came.
bool ReadLine(int fd, std::string* line, int timeout_ms) {
  line->clear();
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) return false;
    char c;
    if (read(fd, &c, 1) != 1) return false;
    if (c == '\n') return true;
    *line += c;
  }
}

Json::Value File(const std::string& id, const std::string& title, const std::string& mime,
                 const std::string& parent = kSoakRootId) {
  return SeedFileJson(id, title, mime, parent);
}

class SoakTest : public FakeCloudSuite {
 protected:
  // No soft assertion, in this process or a child's, but where the server's data is wrong on
  // purpose. With SOAK_LOG_DIR the client's log goes to client-<test>.log there.
  void TearDown() override {
    const std::vector<CapturedLine> lines = log_.sink().lines();
    if (const char* log_dir = std::getenv("SOAK_LOG_DIR")) {
      const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      std::ofstream out(std::string(log_dir) + "/client-" + test + ".log");
      for (const CapturedLine& line : lines) out << line.text << "\n";
    }
    if (wrong_data_on_purpose_) return;
    std::vector<std::string> failed;
    auto keep = [&](std::vector<std::string> found) {
      for (std::string& line : found) failed.push_back(std::move(line));
    };
    keep(SoftAssertions(lines));
    for (const std::string& child_log : child_logs_) keep(SoftAssertionsInFile(child_log));
    EXPECT_TRUE(failed.empty()) << failed.size()
                                << " soft assertions failed, the first: " << failed.front();
  }

  EndToEndPaths Paths() const {
    return {dir_.File("client.db"), cloud_->Url(""), cloud_->ca_path()};
  }

  // The root folder and a little corpus the soak leaves alone.
  void SeedCorpus() {
    Json::Value seed;
    seed["files"].append(File(kSoakRootId, "My Fenwel", kFolderMimeType, ""));
    seed["files"][0]["parents"] = Json::Value(Json::arrayValue);
    seed["about"]["rootFolderId"] = kSoakRootId;
    seed["files"].append(File("folder1", "Projects", kFolderMimeType));
    seed["files"].append(File("file1", "notes.txt", "text/plain", "folder1"));
    cloud_->Seed(seed);
    for (const auto& [id, file] : ReadCloudListing(*cloud_)) seeded_.insert(id);
  }

  static void Tune(options::InitializeOptions* options) { TuneSoakClient(options); }

  // Starts a client, again while the faults refuse its start-up.
  static Status StartClient(EndToEndClient& client) {
    Status started = INTERRUPTED;
    for (int attempt = 0; attempt < 10 && started != SUCCESS; ++attempt) started = client.Start();
    return started;
  }

  // Runs the client until the start-up fetch has stored the seeded corpus.
  bool WaitForBackfill(EndToEndClient& client) {
    const std::string database = Paths().database;
    return client.RunUntil([&] {
      std::set<std::string> stored;
      for (const auto& [stable_id, item] : ReadStoredState(database).items)
        stored.insert(item.id());
      for (const std::string& id : seeded_) {
        if (stored.count(id) == 0) return false;
      }
      return true;
    });
  }

  // Runs the client until the store equals the cloud's listing and holds every acknowledged
  // mutation once, or `converge_ms` passed without the client coming closer: what still differs.
  // Closer is fewer operations queued than at any pass before, or, none queued, fewer
  // differences than before; so a slow machine (an emulator, a loaded host) that keeps draining
  // the queue has the time it needs, and a client that stops moving fails one window after. The
  // application polls now and then, as a host does; each pass compares once the queue is empty
  // and no task runs.
  std::vector<std::string> Converge(EndToEndClient& client, SoakModel& model, int64_t converge_ms) {
    const std::string database = Paths().database;
    const auto window = std::chrono::milliseconds(converge_ms);
    auto deadline = std::chrono::steady_clock::now() + window;
    size_t fewest_queued = SIZE_MAX;
    size_t fewest_differences = SIZE_MAX;
    auto closer = [&](size_t queued, size_t different) {
      if (queued < fewest_queued || (queued == 0 && different < fewest_differences)) {
        fewest_queued = std::min(fewest_queued, queued);
        if (queued == 0) fewest_differences = std::min(fewest_differences, different);
        deadline = std::chrono::steady_clock::now() + window;
      }
    };
    std::vector<std::string> differences{"never compared"};
    while (!differences.empty() && std::chrono::steady_clock::now() < deadline) {
      client.RunUntil([&] { return ReadStoredState(database).operations.empty(); }, 2000);
      const Status polled = client.Poll();
      StoredState stored = ReadStoredState(database);
      if (!stored.operations.empty()) {
        closer(stored.operations.size(), SIZE_MAX);
        differences = {std::to_string(stored.operations.size()) + " operations still queued"};
        continue;
      }
      if (polled != SUCCESS) {
        differences = {"the poll failed: " + std::to_string(polled)};
        continue;
      }
      if (!Idle(client)) {
        differences = {"a task still running"};
        continue;
      }
      const std::map<std::string, CloudFile> cloud = ReadCloudListing(*cloud_);
      differences = CompareStoreWithCloud(stored, cloud);
      for (const std::string& wrong : model.CheckCloud(stored, cloud, seeded_)) {
        differences.push_back(wrong);
      }
      closer(0, differences.size());
    }
    return differences;
  }

  static bool Idle(EndToEndClient& client) {
    bool answered = false;
    bool idle = false;
    client.client()->GetState([&](Status status, const SyncEngineActivityState& state) {
      idle = status == SUCCESS && state.push_count() == 0 && state.download_count() == 0 &&
             !state.fetch_in_progress();
      answered = true;
    });
    client.RunUntil([&] { return answered; });
    return idle;
  }

  // With SOAK_LOG_DIR, every request the fake saw goes to fake.log there.
  static void DumpCloudLog() {
    const char* log_dir = std::getenv("SOAK_LOG_DIR");
    if (log_dir == nullptr) return;
    FILE* out = std::fopen((std::string(log_dir) + "/fake.log").c_str(), "w");
    if (out == nullptr) return;
    for (const Json::Value& entry : cloud_->Log()) {
      std::string query;
      for (const std::string& name : entry["query"].getMemberNames()) {
        if (name != "fields") query += " " + name + "=" + entry["query"][name][0].asString();
      }
      std::fprintf(out, "%.3f %d %s %s%s %s%s\n", entry["at"].asDouble(), entry["status"].asInt(),
                   entry["method"].asString().c_str(), entry["path"].asString().c_str(),
                   query.c_str(), entry["fault"].asString().c_str(),
                   entry["body"].asString().substr(0, 400).c_str());
    }
    std::fclose(out);
  }

  TempDir dir_;
  std::set<std::string> seeded_;
  ScopedLogCapture log_{INFO};
  std::vector<std::string> child_logs_;
  bool wrong_data_on_purpose_ = false;
};

TEST_F(SoakTest, ConvergesAfterNetworkFaultsAndKillsWithNothingLostOrDuplicated) {
  const SoakConfig config = SoakConfig::FromEnvironment();
  std::printf("soak: seed %u, %d rounds of %d mutations, %.0f%% of requests failing\n", config.seed,
              config.rounds, config.mutations, config.share * 100);
  RecordProperty("seed", std::to_string(config.seed));
  SCOPED_TRACE("SOAK_SEED=" + std::to_string(config.seed));
  std::mt19937 random(config.seed);
  SeedCorpus();
  FaultSchedule schedule;
  schedule.seed = config.seed;
  schedule.share = config.share;
  schedule.kinds = config.kinds;
  StartFaults(*cloud_, schedule);

  const EndToEndPaths paths = Paths();
  SoakModel model;
  int64_t number = 0;
  int kills = 0;
  std::map<std::string, int> kill_points;
  for (int round = 0; round < config.rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const char* log_dir = std::getenv("SOAK_LOG_DIR");
    const std::string log_path = (log_dir != nullptr ? std::string(log_dir) : dir_.path()) +
                                 "/child-" + std::to_string(round) + ".log";
    child_logs_.push_back(log_path);
    Child child =
        SpawnChild(paths, log_path, number, random(), config.mutations, config.mutations_made);
    ASSERT_GT(child.pid, 0);
    // Killed after a line the child reports: an intent (the mutation's commit under way), an
    // acknowledgement, or a while after its last mutation (pushes under way).
    const int lines_before_kill = 1 + static_cast<int>(random() % (2 * config.mutations + 4));
    const bool after_intent = random() % 2 == 0;
    std::string line;
    std::string point = "start-up";
    bool started = false;
    for (int read = 0; ReadLine(child.reports, &line, static_cast<int>(kEndToEndWaitMs));) {
      model.Read(line);
      const std::string word = line.substr(0, line.find(' '));
      if (word == "started") started = true;
      if (word == "start-failed") break;
      if (word == "done") {
        // The queue drains meanwhile; the kill lands among its requests.
        point = "pushing";
        usleep(static_cast<useconds_t>(random() % 400000));
        break;
      }
      if (word != "intent" && word != "ack") continue;
      if (++read >= lines_before_kill && (!after_intent || word == "intent")) {
        point = word;
        break;
      }
    }
    usleep(static_cast<useconds_t>(random() % 2000));  // anywhere inside the next step
    kill(child.pid, SIGKILL);
    while (ReadLine(child.reports, &line, static_cast<int>(kEndToEndWaitMs))) model.Read(line);
    close(child.reports);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    if (started) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
          << "the child ended by itself: status " << status;
      ++kills;
      ++kill_points[point];
    }
    number += config.mutations + 1;
    StoredState left = ReadStoredState(paths.database);
    EXPECT_TRUE(left.errors.empty()) << left.errors.size() << " rows unreadable after the kill";
    for (const std::string& wrong : model.CheckKilledStore(left)) {
      ADD_FAILURE() << "after the kill at " << point << ": " << wrong;
    }
    if (HasFailure()) {
      DumpCloudLog();
      return;
    }
  }

  // The last client, in this process, under the same faults.
  EndToEndClient client(paths, Tune);
  ASSERT_EQ(StartClient(client), SUCCESS);
  // SQLite keeps a closed connection's descriptor while another connection of the process holds
  // a lock on the file: the test's own reads leave one, so one is read before the count.
  ReadStoredState(paths.database);
  const Resources started = MeasureResources();
  const std::string started_descriptors = ListDescriptors();
  MakeSoakMutations(client, random, &number, config.mutations, config.mutations_made,
                    [&](const std::string& line) { model.Read(line); });
  // The faults go on while the client pushes, for as many requests again as the mutations.
  const int64_t requests = ReadInjectedFaults(*cloud_).requests + config.mutations;
  client.RunUntil([&] {
    return ReadStoredState(paths.database).operations.empty() ||
           ReadInjectedFaults(*cloud_).requests >= requests;
  });
  const InjectedFaults injected = StopFaults(*cloud_);

  const auto faults_off = std::chrono::steady_clock::now();
  std::vector<std::string> differences = Converge(client, model, config.converge_ms);
  const double converge_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - faults_off).count();
  std::string points;
  for (const auto& [point, count] : kill_points)
    points += " " + point + ": " + std::to_string(count);
  std::printf(
      "soak: %d acknowledged (%d copies), %d refused, %d caught by a kill and kept; kills %d "
      "(%s );\nsoak: injected %s; %s in %.1f s after the faults stopped\n",
      model.acknowledged(), model.copies(), model.refused(), model.caught_adopted(), kills,
      points.c_str(), injected.Describe().c_str(),
      differences.empty() ? "converged" : "NOT converged", converge_s);
  RecordProperty("converge_s", std::to_string(converge_s));
  for (const std::string& wrong : differences) ADD_FAILURE() << wrong;
  if (!differences.empty()) {
    DumpCloudLog();
    for (const Operation& operation : ReadStoredState(paths.database).operations) {
      std::printf(
          "soak: left queued: operation %lld, state %d, item %s (stable %lld), upload %d, "
          "delete %d, initial %d, predecessors %d, title %s\n",
          static_cast<long long>(operation.id()), static_cast<int>(operation.state()),
          operation.item_id().c_str(), static_cast<long long>(operation.stable_id()),
          operation.has_content_upload() ? 1 : 0, operation.has_final_item() ? 0 : 1,
          operation.has_initial_item() ? 1 : 0, operation.predecessor_size(),
          operation.final_item().title().c_str());
    }
  }
  EXPECT_GT(model.acknowledged(), 0);
  EXPECT_GT(injected.Total(), 0);

  // A request's connection closes a moment after its answer: wait for the count to come back,
  // polled, before it is compared.
  client.RunUntil([&] { return MeasureResources().descriptors <= started.descriptors; }, 10000);
  const Resources ended = MeasureResources();
  std::printf("soak: threads %d -> %d, descriptors %d -> %d, heap %lld -> %lld bytes\n",
              started.threads, ended.threads, started.descriptors, ended.descriptors,
              static_cast<long long>(started.heap_bytes), static_cast<long long>(ended.heap_bytes));
  EXPECT_EQ(ended.threads, started.threads);
  // SQLite's page cache and the engine's caches grow with the corpus; more is a leak per request
  // (a leak at exit is the sanitized build's to find).
  EXPECT_LT(ended.heap_bytes - started.heap_bytes, int64_t{8} << 20);
  EXPECT_LE(ended.descriptors, started.descriptors)
      << "open after start-up:" << started_descriptors << "\nopen now:" << ListDescriptors();
}

// A create whose answer the network lost, then, before its resend, a rename or a move of what
// it made: the resend meets the file of the first send (refused as a taken id and answered with
// the cloud's older copy) while a merge may bring that file into the queued create beside it.
// Each round starts from an empty store: a child makes creates whose answers are lost and is
// killed once the cloud holds them; a second child renames or moves them while the cloud
// refuses its pushes, and is killed once its pushes go again, amid their answers; a client in
// this process must then converge, with nothing lost, duplicated or undone.
TEST_F(SoakTest, KillsAroundALostCreateAnswerAndAChangeBeforeItsResendConverge) {
  const SoakConfig config = SoakConfig::FromEnvironment();
  const int rounds = std::max(2, config.rounds / 5);
  std::printf("soak: seed %u, %d rounds of a lost create answer and a change before its resend\n",
              config.seed, rounds);
  SCOPED_TRACE("SOAK_SEED=" + std::to_string(config.seed));
  std::mt19937 random(config.seed);
  const EndToEndPaths paths = Paths();
  const char* log_dir = std::getenv("SOAK_LOG_DIR");
  int64_t number = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    cloud_->Reset();
    seeded_.clear();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::remove((paths.database + suffix).c_str());
    }
    SeedCorpus();
    SoakModel model;
    // Runs one child to its "done" under `faults`, `settled` then tells when to kill it; the
    // store it leaves must hold what it acknowledged.
    auto run_child = [&](const std::string& name, int count, const std::string& made,
                         const FaultSchedule& faults, const std::function<bool()>& settled) {
      const std::string log_path = (log_dir != nullptr ? std::string(log_dir) : dir_.path()) + "/" +
                                   name + "-" + std::to_string(round) + ".log";
      child_logs_.push_back(log_path);
      // Set before the child starts: its start-up push must not slip past them.
      StartFaults(*cloud_, faults);
      Child child = SpawnChild(paths, log_path, number, random(), count, made);
      ASSERT_GT(child.pid, 0);
      std::string line;
      while (ReadLine(child.reports, &line, static_cast<int>(kEndToEndWaitMs))) {
        model.Read(line);
        if (line == "done" || line.rfind("start-failed", 0) == 0) break;
      }
      EXPECT_EQ(line, "done") << name << " did not finish its mutations";
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndToEndWaitMs);
      while (!settled() && std::chrono::steady_clock::now() < deadline) {
        usleep(5000);  // polled: the child and the fake work on their own meanwhile
      }
      usleep(static_cast<useconds_t>(random() % 20000));  // anywhere inside the next step
      kill(child.pid, SIGKILL);
      while (ReadLine(child.reports, &line, static_cast<int>(kEndToEndWaitMs))) model.Read(line);
      close(child.reports);
      int status = 0;
      ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
      StopFaults(*cloud_);
      number += count + 1;
      const StoredState left = ReadStoredState(paths.database);
      EXPECT_TRUE(left.errors.empty()) << left.errors.size() << " rows unreadable after the kill";
      for (const std::string& wrong : model.CheckKilledStore(left)) {
        ADD_FAILURE() << "after killing " << name << ": " << wrong;
      }
    };

    // Every create's answer is lost, batched or alone: the cloud makes the files, the child never
    // hears of them. (The start-up's batches lose theirs too, and go again.)
    FaultSchedule lose_answers;
    lose_answers.seed = config.seed + round;
    lose_answers.share = 1;
    lose_answers.kinds = {"close"};
    lose_answers.match = "^POST /(batch|fenwel/apiv2/files)$";
    const size_t seeded = seeded_.size();
    const int creates = 2 + static_cast<int>(random() % 2);
    run_child("maker", creates, "create-file,create-folder", lose_answers, [&] {
      return ReadCloudListing(*cloud_).size() >= seeded + static_cast<size_t>(creates);
    });
    if (HasFailure()) break;

    // The changes are made while every push is refused; once the refusals stop, the resends
    // and the changes go, and the kill lands among their answers.
    FaultSchedule refuse_pushes = lose_answers;
    refuse_pushes.kinds = {"503"};
    refuse_pushes.match = "^(POST /batch|POST /fenwel/apiv2/files|PUT /fenwel/apiv2/files/)";
    bool refusing = true;
    const int64_t batches_to_kill = 1 + static_cast<int64_t>(random() % 3);
    run_child("changer", 2, "rename,move", refuse_pushes, [&] {
      if (refusing) {
        refusing = false;
        StopFaults(*cloud_);
        cloud_->Log(true);
      }
      int64_t sent = 0;
      for (const Json::Value& entry : cloud_->Log()) {
        const std::string path = entry["path"].asString();
        sent += path == "/batch" || path.rfind("/fenwel/apiv2/files", 0) == 0;
      }
      return sent >= batches_to_kill;
    });
    if (HasFailure()) break;

    EndToEndClient client(paths, Tune);
    ASSERT_EQ(StartClient(client), SUCCESS);
    const std::vector<std::string> differences = Converge(client, model, config.converge_ms);
    std::printf("soak: round %d: %d acknowledged, %d caught by a kill and kept; %s\n", round,
                model.acknowledged(), model.caught_adopted(),
                differences.empty() ? "converged" : "NOT converged");
    for (const std::string& wrong : differences) ADD_FAILURE() << wrong;
    if (HasFailure()) {
      DumpCloudLog();
      break;
    }
  }
}

// An update whose answer the network lost after the cloud carried it out (a rename, a move, a
// trash or a write), then quick changes of the same few files and folders, made before the lost
// one goes again or after a restart in between. Each round starts from an empty store with one
// file or two and a folder or two, so that the changes meet the same items; the client must
// converge with the model: every item as the user last made it, once.
TEST_F(SoakTest, LostUpdateAnswersFollowedByQuickChangesConverge) {
  const SoakConfig config = SoakConfig::FromEnvironment();
  const int rounds = std::max(3, config.rounds / 2);
  std::printf("soak: seed %u, %d rounds of a lost update answer and quick changes after it\n",
              config.seed, rounds);
  SCOPED_TRACE("SOAK_SEED=" + std::to_string(config.seed));
  std::mt19937 random(config.seed);
  const EndToEndPaths paths = Paths();
  const std::string updates = "rename,move,trash,write";
  // A lost try goes again only after the quick changes, as on a device whose network is slow.
  auto tune = [](options::InitializeOptions* options) {
    TuneSoakClient(options);
    options->mutable_backoff_options()->set_initial_delay_ms(1500);
    options->mutable_backoff_options()->set_max_delay_ms(3000);
  };
  int64_t number = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    cloud_->Reset();
    seeded_.clear();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::remove((paths.database + suffix).c_str());
    }
    SeedCorpus();
    SoakModel model;
    auto report = [&](const std::string& line) { model.Read(line); };
    auto client = std::make_unique<EndToEndClient>(paths, tune);
    ASSERT_EQ(StartClient(*client), SUCCESS);
    ASSERT_TRUE(WaitForBackfill(*client));
    MakeSoakMutations(*client, random, &number, 1 + static_cast<int>(random() % 2), "create-folder",
                      report);
    MakeSoakMutations(*client, random, &number, 1 + static_cast<int>(random() % 2), "create-file",
                      report);
    std::vector<std::string> differences = Converge(*client, model, config.converge_ms);
    for (const std::string& wrong : differences) ADD_FAILURE() << "before the faults: " << wrong;
    ASSERT_TRUE(differences.empty());

    // The next changes go out and their answers are lost, the cloud having carried them out.
    FaultSchedule lose_answers;
    lose_answers.seed = config.seed + round;
    lose_answers.share = 1;
    lose_answers.kinds = {"close"};
    lose_answers.match = "^(POST /batch|PUT /fenwel/apiv2/files/|POST /upload|PUT /upload)";
    lose_answers.limit = 1 + static_cast<int>(random() % 2);
    StartFaults(*cloud_, lose_answers);
    // A move to where the file is changes nothing, and sends nothing: another change then.
    for (int tries = 0; tries < 5 && ReadInjectedFaults(*cloud_).Total() == 0; ++tries) {
      MakeSoakMutations(*client, random, &number, 1, updates, report);
      client->RunUntil([&] {
        return ReadInjectedFaults(*cloud_).Total() > 0 ||
               ReadStoredState(paths.database).operations.empty();
      });
    }
    // Quick changes, at once or after a restart.
    if (random() % 3 == 0) {
      client.reset();
      client = std::make_unique<EndToEndClient>(paths, tune);
      ASSERT_EQ(StartClient(*client), SUCCESS);
    }
    MakeSoakMutations(*client, random, &number, 1 + static_cast<int>(random() % 3), updates,
                      report);
    const InjectedFaults injected = StopFaults(*cloud_);
    differences = Converge(*client, model, config.converge_ms);
    std::printf("soak: round %d: %d acknowledged, %lld answers lost; %s\n", round,
                model.acknowledged(), static_cast<long long>(injected.Total()),
                differences.empty() ? "converged" : "NOT converged");
    for (const std::string& wrong : differences) ADD_FAILURE() << wrong;
    if (HasFailure()) {
      DumpCloudLog();
      break;
    }
  }
}

// Children keeping content in the package's disk cache, each killed inside the cut and close of
// one of its writes: at the cache's truncate, at a store statement of the cut or the close, or at
// the close of the entry's handle, where the cache still marks the entry as being written. A
// client in this process started on the same folders must then converge: every file a child was
// told it made is in the cloud once, and each file holds content it was given, or, for the write
// a kill caught, what it held before or none (the cache drops the entry the kill tore). The
// children's cache is a small disk they share over their kills (a tmpfs a holder keeps), so
// writes also meet a full disk; the converging client starts on a copy of it. Its room is for a
// few files' contents and the copy a write keeps of the recorded bytes it changes.
constexpr char kSoakSmallDisk[] = "240k";

TEST_F(SoakTest, KillsInsideAWritesCutAndCloseConverge) {
  const SoakConfig config = SoakConfig::FromEnvironment();
  const int rounds = std::max(4, config.rounds / 2);
  std::printf("soak: seed %u, %d rounds of kills inside a write's cut and close\n", config.seed,
              rounds);
  SCOPED_TRACE("SOAK_SEED=" + std::to_string(config.seed));
  std::mt19937 random(config.seed);
  SeedCorpus();
  const EndToEndPaths paths = Paths();
  const std::string folder = dir_.File("content");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // Room for a few of the files' contents: later writes find the disk full.
  SmallDiskHolder small_disk(folder, kSoakSmallDisk);
  if (!small_disk.mounted()) std::printf("soak: no tmpfs can be mounted here; no full disk\n");
  const char* log_dir = std::getenv("SOAK_LOG_DIR");
  SoakModel model;
  model.set_torn_entries_dropped(true);
  std::string made;
  for (const std::string kind : {"create", "copy", "rename", "move", "trash", "delete", "write"}) {
    if (("," + config.mutations_made + ",").find("," + kind + ",") == std::string::npos) continue;
    made += (made.empty() ? "" : ",") + kind;
  }
  int64_t number = 0;
  int kills_in_close = 0;
  int disk_full = 0;
  // How much the disk holds depends on what the children had downloaded when killed, which a
  // slower build changes: rounds go on (to a bound) until a write has met the full disk.
  auto more_rounds = [&](int round) {
    return round < rounds || (small_disk.mounted() && disk_full == 0 && round < 4 * rounds);
  };
  for (int round = 0; more_rounds(round); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string log_path = (log_dir != nullptr ? std::string(log_dir) : dir_.path()) +
                                 "/closing-" + std::to_string(round) + ".log";
    child_logs_.push_back(log_path);
    // The first round's files get their first content; later ones write over content the cloud
    // may hold already.
    const std::string point = std::to_string(1 + random() % 3) + ":" + std::to_string(random() % 5);
    std::vector<std::pair<std::string, std::string>> environment{
        {"SOAK_CACHE_FOLDER", small_disk.mounted() ? small_disk.Reach(folder) : folder},
        {"SOAK_KILL_IN_CLOSE", point}};
    Child child =
        SpawnChild(paths, log_path, number, random(), config.mutations, made, environment);
    ASSERT_GT(child.pid, 0);
    std::string line;
    bool started = false;
    while (ReadLine(child.reports, &line, static_cast<int>(kEndToEndWaitMs))) {
      model.Read(line);
      if (line == "started") started = true;
      if (line == "at close") ++kills_in_close;
      if (line == "disk full") ++disk_full;
      if (line == "at close" || line == "done" || line.rfind("start-failed", 0) == 0) break;
    }
    kill(child.pid, SIGKILL);
    while (ReadLine(child.reports, &line, static_cast<int>(kEndToEndWaitMs))) {
      model.Read(line);
      if (line == "disk full") ++disk_full;
    }
    close(child.reports);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    if (started) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
          << "the child ended by itself: status " << status;
    }
    number += config.mutations + 1;
    const StoredState left = ReadStoredState(paths.database);
    EXPECT_TRUE(left.errors.empty()) << left.errors.size() << " rows unreadable after the kill";
    for (const std::string& wrong : model.CheckKilledStore(left)) {
      ADD_FAILURE() << "after the kill at " << point << ": " << wrong;
    }
    if (HasFailure()) return;
  }

  std::string converging_folder = folder;
  if (small_disk.mounted()) {
    converging_folder = dir_.File("content-copy");
    ASSERT_EQ(mkdir(converging_folder.c_str(), 0700), 0);
    ASSERT_TRUE(small_disk.CopyOut(folder, converging_folder));
  }
  EndToEndClient client(paths, Tune);
  client.set_content_cache(DiskContentCache::Create(converging_folder));
  ASSERT_EQ(StartClient(client), SUCCESS);
  const std::vector<std::string> differences = Converge(client, model, config.converge_ms);
  std::printf(
      "soak: %d acknowledged, %d caught by a kill and kept; %d kills inside a close; %d writes "
      "met a full disk; %s\n",
      model.acknowledged(), model.caught_adopted(), kills_in_close, disk_full,
      differences.empty() ? "converged" : "NOT converged");
  for (const std::string& wrong : differences) ADD_FAILURE() << wrong;
  if (!differences.empty()) DumpCloudLog();
  EXPECT_GT(kills_in_close, 0) << "no kill landed inside a close";
  if (small_disk.mounted()) {
    EXPECT_GT(disk_full, 0) << "no write met a full disk";
  }
}

// The store-write sweep in parts that run side by side, each its own client: part k fails the
// transactions k + 1, k + 1 + kStoreWriteParts, and so on.
constexpr int kStoreWriteParts = 4;
class StoreWriteSoakTest : public SoakTest, public ::testing::WithParamInterface<int> {};

// An I/O error at each write transaction of the store in turn, from a batch of changes (a copy
// among them) through their push, its merge and the polls after it: the client survives each,
// and converges with nothing lost, duplicated or undone. The count ends with a batch whose push
// and merge pass with no transaction left to fail.
TEST_P(StoreWriteSoakTest, AnIoErrorAtEachStoreWriteOfAPushAndItsMergeConverges) {
  const SoakConfig config = SoakConfig::FromEnvironment();
  SCOPED_TRACE("SOAK_SEED=" + std::to_string(config.seed));
  std::mt19937 random(config.seed);
  const std::shared_ptr<StoreWriteFaults> faults = InstallStoreWriteFaults();
  SeedCorpus();
  const EndToEndPaths paths = Paths();
  EndToEndClient client(paths, Tune);
  ASSERT_EQ(StartClient(client), SUCCESS);
  ASSERT_TRUE(WaitForBackfill(client));
  SoakModel model;
  int64_t number = 0;
  auto make = [&](const std::string& kinds) {
    MakeSoakMutations(client, random, &number, 1, kinds,
                      [&](const std::string& line) { model.Read(line); });
  };
  for (const char* kinds : {"create-folder", "create-file", "create-file", "write"}) make(kinds);
  std::vector<std::string> differences = Converge(client, model, config.converge_ms);
  for (const std::string& wrong : differences) ADD_FAILURE() << "before the faults: " << wrong;
  ASSERT_TRUE(differences.empty());

  // Every kind of operation the soak makes, a copy of a written file among them; the files stay
  // as many.
  std::vector<std::string> batch;
  const std::string made = "," + config.mutations_made + ",";
  for (const char* kind :
       {"write", "copy", "rename", "move", "write", "trash", "create-file", "delete"}) {
    const std::string named = std::string(kind) == "create-file" ? "create" : kind;
    if (config.mutations_made.empty() || made.find("," + named + ",") != std::string::npos) {
      batch.push_back(kind);
    }
  }
  const int64_t most = 500;
  int64_t nth = 1 + GetParam();
  int struck = 0;  // a transaction that writes nothing has no write to fail
  for (; nth <= most; nth += kStoreWriteParts) {
    SCOPED_TRACE("write transaction " + std::to_string(nth) + " failed");
    faults->FailTransaction(paths.database, nth);
    for (const std::string& kinds : batch) make(kinds);
    differences = Converge(client, model, config.converge_ms);
    struck += faults->struck() ? 1 : 0;
    const int64_t transactions = faults->transactions();
    faults->FailTransaction(paths.database, 0);
    for (const std::string& wrong : differences) ADD_FAILURE() << wrong;
    if (!differences.empty()) {
      DumpCloudLog();
      break;
    }
    if (nth > transactions) {
      std::printf(
          "soak: an I/O error at write transaction %lld and every %d after it, of %lld (%d "
          "wrote), converged, %d copies\n",
          static_cast<long long>(1 + GetParam()), kStoreWriteParts,
          static_cast<long long>(transactions), struck, model.copies());
      break;
    }
  }
  if (HasFailure()) return;
  EXPECT_LE(nth, most) << "a batch never passed with no transaction left to fail";
  EXPECT_GT(struck, 0) << "no write ever failed";
  if (made.find(",copy,") != std::string::npos) {
    EXPECT_GT(model.copies(), 0);
  }
}
INSTANTIATE_TEST_SUITE_P(InTurn, StoreWriteSoakTest, ::testing::Range(0, kStoreWriteParts));

// A delete committed while the item's create is on its way to the cloud (the fake applied it
// and holds its answer): the create's answer must not bring the item back, and the cloud must
// not keep it.
TEST_F(SoakTest, ADeleteWhileItsCreateIsPushedLeavesNothingBehind) {
  SeedCorpus();
  const EndToEndPaths paths = Paths();
  EndToEndClient client(paths, Tune);
  ASSERT_EQ(StartClient(client), SUCCESS);
  ASSERT_TRUE(WaitForBackfill(client));
  FaultSchedule hold_all;
  hold_all.share = 1;
  hold_all.kinds = {"hold"};
  hold_all.match = "^POST /fenwel/apiv2/files$";
  hold_all.hold_ms = 5000;  // below the transport's timeout
  StartFaults(*cloud_, hold_all);
  MutateItemResponse created = client.Create("text/plain", "s-1", "root");
  ASSERT_TRUE(SoakSucceeded(created.status()));
  ASSERT_TRUE(client.RunUntil([&] { return ReadCloudListing(*cloud_).size() > seeded_.size(); }))
      << "the create never reached the cloud";
  MutateItemResponse deleted = client.Mutate([&](Brannic* core, Brannic::MutateCallback done) {
    fenwel::ds::DeleteItemRequest request;
    request.set_id(created.item().id());
    core->Delete(request, std::move(done));
  });
  ASSERT_TRUE(SoakSucceeded(deleted.status()));
  StopFaults(*cloud_);

  ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(paths.database).operations.empty(); }))
      << "the queue never emptied";
  ASSERT_EQ(client.Poll(), SUCCESS);
  for (const auto& [stable_id, item] : ReadStoredState(paths.database).items) {
    EXPECT_NE(item.title(), "s-1") << "deleted but stored: " << item.id();
  }
  for (const auto& [id, file] : ReadCloudListing(*cloud_)) {
    EXPECT_NE(file.title, "s-1") << "deleted but in the cloud: " << id;
  }
}

// A delete whose answer is lost after the cloud applied it: sent again, the cloud answers that
// the file is gone, which is what the delete wanted; the delete must not be undone.
TEST_F(SoakTest, ADeleteWhoseAnswerIsLostIsNotUndone) {
  SeedCorpus();
  const EndToEndPaths paths = Paths();
  EndToEndClient client(paths, Tune);
  ASSERT_EQ(StartClient(client), SUCCESS);
  ASSERT_TRUE(WaitForBackfill(client));
  MutateItemResponse created = client.Create("text/plain", "s-1", "root");
  ASSERT_TRUE(SoakSucceeded(created.status()));
  ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(paths.database).operations.empty(); }));
  FaultSchedule lose_answer;
  lose_answer.share = 1;
  lose_answer.kinds = {"close"};
  lose_answer.match = "^(DELETE /fenwel/apiv2/files/|POST /batch$)";
  lose_answer.limit = 1;
  StartFaults(*cloud_, lose_answer);
  const int64_t stable_id = created.item().stable_id();
  MutateItemResponse deleted = client.Mutate([&](Brannic* core, Brannic::MutateCallback done) {
    fenwel::ds::DeleteItemRequest request;
    request.set_id(created.item().id());
    core->Delete(request, std::move(done));
  });
  ASSERT_TRUE(SoakSucceeded(deleted.status()));
  ASSERT_TRUE(client.RunUntil([&] { return ReadInjectedFaults(*cloud_).Total() == 1; }))
      << "the delete never went out";
  ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(paths.database).operations.empty(); }))
      << "the queue never emptied";
  client.Poll();
  const StoredState stored = ReadStoredState(paths.database);
  auto item = stored.items.find(stable_id);
  EXPECT_TRUE(item == stored.items.end() || item->second.is_tombstone())
      << "the delete was undone: " << item->second.id() << " is stored again";
  for (const auto& [id, file] : ReadCloudListing(*cloud_)) {
    EXPECT_NE(file.title, "s-1") << "deleted but in the cloud: " << id;
  }
}

// A create whose bytes are past the resumable threshold, whose upload the cloud stored while the
// answer was lost: sent again, the resumable create finds its reserved id taken. The file keeps
// its bytes and exists once, and a delete made afterwards still reaches the cloud.
TEST_F(SoakTest, ALargeCreateWhoseAnswerIsLostEndsOnceWithItsBytes) {
  SeedCorpus();
  const EndToEndPaths paths = Paths();
  // The create waits a moment, so that its bytes go with it as one resumable create.
  EndToEndClient client(paths, [](options::InitializeOptions* options) {
    TuneSoakClient(options);
    options->set_push_task_delay_ms(1000);
  });
  ASSERT_EQ(StartClient(client), SUCCESS);
  ASSERT_TRUE(WaitForBackfill(client));
  FaultSchedule lose_answer;
  lose_answer.share = 1;
  lose_answer.kinds = {"close"};
  lose_answer.match = "^PUT /upload/fenwel/apiv2/files";
  lose_answer.limit = 1;
  StartFaults(*cloud_, lose_answer);
  MutateItemResponse created = client.Create("text/plain", "s-1", "root");
  ASSERT_TRUE(SoakSucceeded(created.status()));
  const std::string bytes = SoakContent("1:" + std::to_string(2 * kSoakResumableMinimum));
  ASSERT_EQ(WriteSoakContent(client, created.item().stable_id(), bytes), SUCCESS);
  ASSERT_TRUE(client.RunUntil([&] { return ReadInjectedFaults(*cloud_).Total() == 1; }))
      << "the upload never went out";
  ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(paths.database).operations.empty(); }))
      << "the queue never emptied";
  StopFaults(*cloud_);
  ASSERT_EQ(client.Poll(), SUCCESS);
  std::vector<std::string> made;
  for (const auto& [id, file] : ReadCloudListing(*cloud_)) {
    if (file.title != "s-1") continue;
    made.push_back(id);
    EXPECT_EQ(file.content_base64, Base64Encode(bytes)) << "the cloud's bytes are not the written";
  }
  ASSERT_EQ(made.size(), 1u) << "files titled s-1 in the cloud";
  const StoredState stored = ReadStoredState(paths.database);
  auto item = stored.items.find(created.item().stable_id());
  ASSERT_NE(item, stored.items.end());
  EXPECT_EQ(item->second.id(), made[0]);

  MutateItemResponse deleted = client.Mutate([&](Brannic* core, Brannic::MutateCallback done) {
    fenwel::ds::DeleteItemRequest request;
    request.set_id(made[0]);
    core->Delete(request, std::move(done));
  });
  ASSERT_TRUE(SoakSucceeded(deleted.status()));
  ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(paths.database).operations.empty(); }))
      << "the delete never went out";
  EXPECT_EQ(ReadCloudListing(*cloud_).count(made[0]), 0u) << "deleted but in the cloud";
}

// A create whose answer the network lost goes again, and meets the file its first send made
// (refused as a taken id, answered with that file). A rename, a move or a trash made meanwhile
// must reach the cloud, not be settled away by the older file.
TEST_F(SoakTest, ChangesMadeToACreateWhoseAnswerIsLostReachTheCloud) {
  struct Case {
    const char* name;
    bool rename, move, trash;
  };
  const Case cases[] = {{"rename", true, false, false},
                        {"move", false, true, false},
                        {"trash", false, false, true},
                        {"rename, move and trash", true, true, true}};
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    cloud_->Reset();
    seeded_.clear();
    const EndToEndPaths paths = Paths();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::remove((paths.database + suffix).c_str());
    }
    SeedCorpus();
    EndToEndClient client(paths, Tune);
    ASSERT_EQ(StartClient(client), SUCCESS);
    ASSERT_TRUE(WaitForBackfill(client));
    MutateItemResponse folder = client.Create(kFolderMimeType, "f-1", "root");
    ASSERT_TRUE(SoakSucceeded(folder.status()));
    ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(paths.database).operations.empty(); }))
        << "the folder never went out";

    FaultSchedule lose_answer;
    lose_answer.share = 1;
    lose_answer.kinds = {"close"};
    lose_answer.match = "^POST /(batch|fenwel/apiv2/files)$";
    lose_answer.limit = 1;
    StartFaults(*cloud_, lose_answer);
    MutateItemResponse created = client.Create("text/plain", "s-1", "root");
    ASSERT_TRUE(SoakSucceeded(created.status()));
    const int64_t stable_id = created.item().stable_id();
    ASSERT_TRUE(client.RunUntil([&] { return ReadInjectedFaults(*cloud_).Total() == 1; }))
        << "the create never went out";
    // Titled: the client's item still has its local id.
    auto made_id = [&](const std::string& title) {
      for (const auto& [cloud_id, file] : ReadCloudListing(*cloud_)) {
        if (file.title == title) return cloud_id;
      }
      return std::string();
    };
    std::string made;
    ASSERT_TRUE(client.RunUntil([&] { return !(made = made_id("s-1")).empty(); }))
        << "the cloud did not make the file";
    const std::string folder_id = made_id("f-1");
    // Its resends are refused until the change has gone into it.
    FaultSchedule refuse = lose_answer;
    refuse.kinds = {"503"};
    refuse.limit = 0;
    StartFaults(*cloud_, refuse);
    ASSERT_TRUE(client.RunUntil([&] {
      const StoredState stored = ReadStoredState(paths.database);
      return stored.operations.size() == 1 && stored.operations[0].state() == Operation::QUEUED;
    })) << "the create was not queued again";

    MutateItemResponse changed = client.Mutate([&](Brannic* core, Brannic::MutateCallback done) {
      fenwel::ds::UpdateItemRequest request;
      request.set_id(created.item().id());
      if (one.rename) request.set_title("s-1 renamed");
      if (one.move) {
        for (const std::string& parent : created.item().parent()) request.add_remove_parent(parent);
        request.add_add_parent(folder_id);
      }
      if (one.trash) request.set_trashed(true);
      core->Update(request, std::move(done));
    });
    // Mostly the change goes into the queued create; when a refused resend is under way, it
    // queues behind it. Either way the cloud must end with it.
    ASSERT_TRUE(SoakSucceeded(changed.status()));
    StopFaults(*cloud_);
    ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(paths.database).operations.empty(); }))
        << "the queue never emptied";
    ASSERT_EQ(client.Poll(), SUCCESS);

    const std::map<std::string, CloudFile> listing = ReadCloudListing(*cloud_);
    ASSERT_EQ(listing.count(made), 1u);
    const CloudFile& file = listing.at(made);
    EXPECT_EQ(file.title, one.rename ? "s-1 renamed" : "s-1");
    EXPECT_EQ(file.trashed, one.trash);
    EXPECT_EQ(file.parents.count(folder_id), one.move ? 1u : 0u);
    size_t titled = 0;
    for (const auto& entry : listing) titled += entry.second.title.rfind("s-1", 0) == 0 ? 1 : 0;
    EXPECT_EQ(titled, 1u) << "files made for the one create";
    const StoredState stored = ReadStoredState(paths.database);
    auto item = stored.items.find(stable_id);
    ASSERT_NE(item, stored.items.end());
    EXPECT_EQ(item->second.title(), file.title);
    EXPECT_EQ(item->second.trashed(), file.trashed);
  }
}

// A 401 (the token expired) on each start-up request in turn: the root folder's id, the first
// batch (the change-id query), the listing and the team-space list. The corpus is stored without
// the application polling.
TEST_F(SoakTest, OneRefusedTokenAtStartUpStillStoresTheCorpus) {
  for (const char* match : {"^GET /fenwel/apiv2/about$", "^POST /batch$",
                            "^GET /fenwel/apiv2/files$", "^GET /fenwel/apiv2/teamfenwels$"}) {
    SCOPED_TRACE(match);
    cloud_->Reset();
    seeded_.clear();
    SeedCorpus();
    const EndToEndPaths paths = Paths();
    std::remove(paths.database.c_str());
    FaultSchedule refuse_once;
    refuse_once.share = 1;
    refuse_once.kinds = {"401"};
    refuse_once.match = match;
    refuse_once.limit = 1;
    StartFaults(*cloud_, refuse_once);
    {
      EndToEndClient client(paths, [](options::InitializeOptions* options) {
        TuneSoakClient(options);
        options->mutable_fetch_backoff_options()->set_initial_delay_ms(1);
        options->mutable_fetch_backoff_options()->set_max_delay_ms(5);
        options->mutable_backoff_options()->set_initial_delay_ms(1);
        options->mutable_backoff_options()->set_max_delay_ms(5);
      });
      ASSERT_EQ(client.Start(), SUCCESS);
      EXPECT_TRUE(WaitForBackfill(client)) << "the corpus was not stored without a poll";
    }
    EXPECT_EQ(StopFaults(*cloud_).Total(), 1) << "the 401 never struck";
  }
}

// One change record as the server sends it, about `file` (null for a deletion).
Json::Value Change(int64_t id, const std::string& file_id, const Json::Value& file) {
  Json::Value change;
  change["kind"] = "fenwel#change";
  change["id"] = std::to_string(id);
  change["fileId"] = file_id;
  change["deleted"] = file.isNull();
  if (!file.isNull()) change["file"] = file;
  return change;
}

// A change page answered in place of the fake's own, as raw text: it may hold what JSON values
// cannot (escaped lone surrogates).
Json::Value ChangePage(int64_t largest, const std::string& items) {
  Json::Value answer;
  answer["status"] = 200;
  answer["headers"]["Content-Type"] = "application/json; charset=UTF-8";
  answer["body"] = "{\"kind\": \"fenwel#changeList\", \"largestChangeId\": \"" +
                   std::to_string(largest) + "\", \"items\": [" + items + "]}";
  return answer;
}

std::string Text(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// Server data that is wrong: each page is refused or survived, never a crash or a damaged store,
// and the client still converges on the cloud's real state afterwards.
TEST_F(SoakTest, WrongServerDataIsRefusedOrSurvived) {
  wrong_data_on_purpose_ = true;
  SeedCorpus();
  const EndToEndPaths paths = Paths();
  EndToEndClient client(paths, Tune);
  ASSERT_EQ(StartClient(client), SUCCESS);
  ASSERT_TRUE(WaitForBackfill(client));
  const int64_t largest = cloud_->Control("GET", "/_test/state", Json::Value())["changes"].size();

  Json::Value renamed = File("file1", "notes renamed.txt", "text/plain", "folder1");
  Json::Value untitled = File("bad1", "", "text/plain");
  untitled.removeMember("title");
  untitled.removeMember("mimeType");
  Json::Value huge = File("bad2", std::string(1 << 20, 'h'), "text/plain");
  Json::Value odd = File("bad3", "odd enums", "application/x-unknown-kind");
  odd["kind"] = "fenwel#somethingNew";
  odd["labels"]["trashed"] = "maybe";
  odd["capabilities"]["canEdit"] = "perhaps";
  odd["parents"][0]["id"] = 7;
  Json::Value local = File("local-1", "shaped like a local id", "text/plain");
  Json::Value older = File("file1", "notes from long ago", "text/plain", "folder1");
  const std::vector<std::pair<std::string, Json::Value>> pages{
      {"missing fields",
       ChangePage(largest + 3, "{\"kind\": \"fenwel#change\", \"id\": \"" +
                                   std::to_string(largest + 1) + "\"}, " +
                                   Text(Change(largest + 2, "bad1", untitled)) + ", {}")},
      {"a huge title", ChangePage(largest + 4, Text(Change(largest + 4, "bad2", huge)))},
      {"invalid UTF-8",
       ChangePage(largest + 5, Text(Change(largest + 5, "bad4", File("bad4", "x", "text/plain"))) +
                                   ", {\"kind\": \"fenwel#change\", \"id\": \"" +
                                   std::to_string(largest + 5) +
                                   "\", \"fileId\": \"bad5\", \"file\": {\"id\": \"bad5\", "
                                   "\"title\": \"bad \\udc80 title\", \"mimeType\": "
                                   "\"text/plain\", \"parents\": [{\"id\": \"root\"}]}}")},
      {"unknown enum values", ChangePage(largest + 6, Text(Change(largest + 6, "bad3", odd)))},
      {"duplicate ids",
       ChangePage(largest + 8, Text(Change(largest + 7, "file1", renamed)) + ", " +
                                   Text(Change(largest + 7, "file1", renamed)) + ", " +
                                   Text(Change(largest + 8, "local-1", local)))},
      {"a change log going backwards", ChangePage(largest - 1, Text(Change(1, "file1", older)))},
      // Ahead of the store, with entries at and below its change id.
      {"a change page going backwards",
       ChangePage(largest + 20, Text(Change(largest + 8, "file1", older)) + ", " +
                                    Text(Change(largest - 2, "file1", older)))},
  };
  for (const auto& [name, page] : pages) {
    SCOPED_TRACE(name);
    Json::Value answers(Json::arrayValue);
    answers.append(page);
    answers.append(page);
    cloud_->Script("/fenwel/apiv2/changes", answers, "GET");
    client.Poll();
    client.Poll();
    const StoredState stored = ReadStoredState(paths.database);
    EXPECT_TRUE(stored.errors.empty()) << stored.errors.size() << " rows unreadable";
    EXPECT_NE(stored.items.size(), 0u) << "the store lost its items";
    for (const auto& [stable_id, item] : stored.items) {
      EXPECT_NE(item.title(), older["title"].asString()) << "an older state was applied again";
    }
  }

  // The client still works: its own mutation reaches the cloud and leaves the queue.
  MutateItemResponse created = client.Create("text/plain", "s-after", "root");
  ASSERT_TRUE(SoakSucceeded(created.status()));
  ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(paths.database).operations.empty(); }))
      << "the queue never emptied";
  const StoredState stored = ReadStoredState(paths.database);
  EXPECT_TRUE(stored.errors.empty());
  const std::map<std::string, CloudFile> cloud = ReadCloudListing(*cloud_);
  bool pushed = false;
  for (const auto& [stable_id, item] : stored.items) {
    auto file = cloud.find(item.id());
    pushed |= item.title() == "s-after" && file != cloud.end() && file->second.title == "s-after";
  }
  EXPECT_TRUE(pushed) << "the create after the wrong data never reached the cloud";
  for (const std::string& id : seeded_) {
    bool kept = false;
    for (const auto& [stable_id, item] : stored.items) kept |= item.id() == id;
    EXPECT_TRUE(kept) << "seeded item " << id << " lost";
  }
}

}  // namespace
}  // namespace brannic::testing
