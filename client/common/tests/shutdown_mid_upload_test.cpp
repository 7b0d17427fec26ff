// The whole client against the fake cloud with its own disk cache: a client shut down and let go
// while an upload it sent still waits for the transport neither crashes nor leaves the transport
// waiting for an answer the client can no longer give; the cache handle the upload read is closed
// once the transport lets go of it, and the host hears the upload's progress only on the client's
// thread and only while the client is there. A cache the host keeps, whose answer to the engine
// comes after the client, its data source and its platform have gone, touches none of them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/disk_content_cache.h"
#include "client/common/tests/end_to_end_store.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/forwarding_content_cache.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {
namespace {

constexpr char kRootId[] = "0ARootFolder";

// Holds the transport's worker from Close until opened, so what the client sends meanwhile waits
// behind it; opens on the way out too, so a failed check never leaves the worker held.
class WorkerGate {
 public:
  explicit WorkerGate(CurlHttpTransport* curl)
      : curl_(curl), opened_(open_.get_future().share()), held_(holding_.get_future()) {}
  ~WorkerGate() { Open(); }
  // Queues the hold on the worker; callable from the worker itself.
  void Close() {
    if (closed_.exchange(true)) return;
    curl_->Post([opened = opened_, holding = &holding_] {
      holding->set_value();
      opened.wait();
    });
  }
  // Whether the worker runs the hold, so whatever is queued now waits behind it.
  bool Holds() { return held_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  void Open() {
    if (!open_done_) open_.set_value();
    open_done_ = true;
  }

 private:
  CurlHttpTransport* curl_;
  std::promise<void> open_;
  std::shared_future<void> opened_;
  std::promise<void> holding_;
  std::future<void> held_;
  std::atomic<bool> closed_{false};
  bool open_done_ = false;
};

// The reader handles a cache gave out and has not taken back; outlives the cache.
struct OpenHandles {
  std::mutex mutex;
  std::set<ContentCache::Handle> open;
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return open.size();
  }
};

// What the host hears of the client: each activity notice and pushed-bytes count, whether it came
// on the client's thread and while a client was there, and the order of the upload's events.
class HeardReports : public MetricsDelegate {
 public:
  static constexpr int32_t kUploadProgress = 3;
  static constexpr int32_t kUploadEnd = 5;

  void set_client_alive(bool alive) {
    std::lock_guard<std::mutex> lock(mutex_);
    client_alive_ = alive;
    events_.clear();
  }
  void RecordPushedBytes(int64_t /*bytes*/) override { Hear(-1); }
  Brannic::ActivityObserver Observer() {
    return [this](const SyncEngineActivityNotification& notice) {
      Hear(notice.has_item_event() ? notice.item_event().type() : 0);
    };
  }
  int32_t after_let_go() {
    std::lock_guard<std::mutex> lock(mutex_);
    return after_let_go_;
  }
  int32_t off_client_thread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return off_client_thread_;
  }
  // The item event types heard since the client was last marked there, -1 a pushed-bytes count.
  std::vector<int32_t> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  void Hear(int32_t event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!client_alive_) ++after_let_go_;
    if (std::this_thread::get_id() != client_thread_) ++off_client_thread_;
    if (event != 0) events_.push_back(event);
  }

  // The client runs on the event loop, which is the test's thread.
  const std::thread::id client_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  bool client_alive_ = false;
  int32_t after_let_go_ = 0;
  int32_t off_client_thread_ = 0;
  std::vector<int32_t> events_;
};

// Once armed for one kind of cache call, holds the next answer of that kind on the thread the
// cache gives it on until the test opens the gate, as a slow disk does.
class AnswerGate {
 public:
  // `wake` tells the waiting test that the answer is held; none once the test stops waiting.
  void Arm(const std::string& call, std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = call;
    wake_ = std::move(wake);
  }
  void StopWaking() {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = nullptr;
  }
  // Whether the answer of this `call` is the one to hold; disarms the gate when it is.
  bool Take(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (armed_.empty() || armed_ != call) return false;
    armed_.clear();
    return true;
  }
  // On the answering thread: waits for Open (a failed test's long wait at worst), then the answer.
  template <typename Answer>
  void HoldThen(const Answer& answer) {
    std::function<void()> wake;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      holds_ = true;
      wake = wake_;
    }
    if (wake) wake();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, std::chrono::milliseconds(kEndToEndWaitMs), [this] { return open_; });
    }
    answer();
    std::lock_guard<std::mutex> lock(mutex_);
    passed_ = true;
    changed_.notify_all();
  }
  bool Holds() {
    std::lock_guard<std::mutex> lock(mutex_);
    return holds_;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Whether the held answer has been given on, within `timeout_ms`.
  bool WaitPassed(int64_t timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [this] { return passed_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string armed_;
  std::function<void()> wake_;
  bool holds_ = false;
  bool open_ = false;
  bool passed_ = false;
};

// The package's disk cache, counting the reader handles it gives out and takes back, and holding
// the answer its gate is armed for.
class CountingCache : public ForwardingContentCache {
 public:
  CountingCache(std::shared_ptr<ContentCache> inner, std::shared_ptr<OpenHandles> handles,
                std::shared_ptr<AnswerGate> gate = std::make_shared<AnswerGate>())
      : ForwardingContentCache(std::move(inner)),
        handles_(std::move(handles)),
        gate_(std::move(gate)) {}

  void OpenForWrite(int64_t id, HandleCallback done) override {
    ForwardingContentCache::OpenForWrite(id, Gated("OpenForWrite", std::move(done)));
  }
  void OpenForRead(int64_t id, int32_t mode, HandleCallback done) override {
    ForwardingContentCache::OpenForRead(
        id, mode,
        Gated("OpenForRead", HandleCallback([handles = handles_, done = std::move(done)](
                                                Status status, Handle handle) {
                if (status == SUCCESS) {
                  std::lock_guard<std::mutex> lock(handles->mutex);
                  handles->open.insert(handle);
                }
                done(status, handle);
              })));
  }
  void CloseReader(Handle handle, StatusCallback done) override {
    {
      std::lock_guard<std::mutex> lock(handles_->mutex);
      handles_->open.erase(handle);
    }
    ForwardingContentCache::CloseReader(handle, Gated("CloseReader", std::move(done)));
  }
  void Read(int64_t offset, int64_t length, bool flag, Handle handle, ReadCallback done) override {
    ForwardingContentCache::Read(offset, length, flag, handle, Gated("Read", std::move(done)));
  }
  void Write(DataBufferList chunks, int64_t offset, Handle handle, StatusCallback done) override {
    ForwardingContentCache::Write(std::move(chunks), offset, handle,
                                  Gated("Write", std::move(done)));
  }
  void WriteUnconfirmed(DataBufferList chunks, int64_t offset, Handle handle,
                        StatusCallback done) override {
    ForwardingContentCache::WriteUnconfirmed(std::move(chunks), offset, handle,
                                             Gated("Write", std::move(done)));
  }
  void Confirm(Handle handle, StatusCallback done) override {
    ForwardingContentCache::Confirm(handle, Gated("Confirm", std::move(done)));
  }
  void Truncate(int64_t length, Handle handle, StatusCallback done) override {
    ForwardingContentCache::Truncate(length, handle, Gated("Truncate", std::move(done)));
  }

 private:
  // `done`, or, for the call the gate is armed for, `done` behind the gate.
  template <typename Callback>
  Callback Gated(const std::string& call, Callback done) {
    if (!gate_->Take(call)) return done;
    return [gate = gate_, done = std::move(done)](Status status, auto... values) {
      gate->HoldThen([&] { done(status, std::move(values)...); });
    };
  }

  std::shared_ptr<OpenHandles> handles_;
  std::shared_ptr<AnswerGate> gate_;
};

// How the upload's body travels, and which answer the worker is held after (none: at once).
struct UploadWay {
  const char* name;
  int64_t resumable_minimum;
  const char* held_after;
};

class ShutdownMidUploadTest : public FakeCloudSuite,
                              public ::testing::WithParamInterface<UploadWay> {
 protected:
  EndToEndPaths Paths() const {
    return {dir_.File("client.db"), cloud_->Url(""), cloud_->ca_path()};
  }

  void StartClient() {
    const int64_t resumable_minimum = GetParam().resumable_minimum;
    client_ = std::make_unique<EndToEndClient>(
        Paths(), [resumable_minimum](options::InitializeOptions* options) {
          options->set_push_task_delay_ms(1);
          options->set_resumable_upload_minimum_size_bytes(resumable_minimum);
          // As the app runs it: disk work on a thread of its own, where the cache reads, and
          // uploads guarded, which has the push tell their progress.
          options->set_opaque_flag_9(true);
          options->set_enable_file_dance(true);
        });
    client_->set_activity_observer(heard_->Observer());
    client_->set_metrics_delegate(heard_);
    heard_->set_client_alive(true);
    // The test keeps no share of the cache: it goes when the client and what it sent let go.
    client_->set_content_cache(std::make_shared<CountingCache>(
        DiskContentCache::Create(dir_.File("disk-cache")), handles_));
    ASSERT_EQ(client_->Start(), SUCCESS);
    // Creates are made locally once the start-up fetch has stored the root folder.
    const std::string database = Paths().database;
    ASSERT_TRUE(client_->RunUntil([&] { return StoresItemTitled(database, "My Fenwel"); }))
        << "the start-up fetch never stored the root folder";
  }

  bool QueueEmpty() { return ReadStoredState(Paths().database).operations.empty(); }

  TempDir dir_;
  std::shared_ptr<OpenHandles> handles_ = std::make_shared<OpenHandles>();
  std::shared_ptr<HeardReports> heard_ = std::make_shared<HeardReports>();
  std::unique_ptr<EndToEndClient> client_;
};

// Written over, as an app overwriting a file does; the upload that follows is queued behind held
// work when the client goes with its cache and platform, and runs only after they have gone: it
// touches none of them, the cache handle it read is closed, and the write is not lost.
TEST_P(ShutdownMidUploadTest, AnUploadQueuedWhenTheClientGoesEndsWithoutIt) {
  SeedRootFolder(cloud_, kRootId, "My Fenwel");
  StartClient();
  fenwel::ds::MutateItemResponse created =
      client_->Create("application/octet-stream", "file.bin", "root");
  ASSERT_TRUE(created.status() == fenwel::ds::SUCCESS ||
              created.status() == fenwel::ds::OPTIMISTIC_SUCCESS)
      << created.status();
  ASSERT_TRUE(client_->RunUntil([&] { return QueueEmpty(); })) << "the create was never pushed";
  ASSERT_EQ(
      ReadStoredState(Paths().database).items[created.item().stable_id()].id().rfind("local-", 0),
      std::string::npos)
      << "the create has no cloud id";

  CurlHttpTransport* curl = client_->curl();
  WorkerGate gate(curl);
  const std::string held_after = GetParam().held_after;
  if (held_after.empty()) {
    gate.Close();
  } else {
    // Held as the answer comes, before the client hears it: what it sends next waits.
    curl->set_answer_observer([&gate, held_after](const std::string&, const std::string& url,
                                                  int32_t, const std::string&) {
      if (url.find(held_after) != std::string::npos) gate.Close();
    });
  }
  const std::string written(70000, 'x');
  ASSERT_EQ(client_->WriteWhole(created.item().stable_id(), written), SUCCESS);
  ASSERT_TRUE(client_->RunUntil([&] { return gate.Holds() && curl->queued() > 0; }))
      << "the upload never reached the transport";

  client_->ShutDownCore();
  heard_->set_client_alive(false);
  client_->set_content_cache(nullptr);
  gate.Open();
  EXPECT_TRUE(curl->WaitUntilIdle(kEndToEndWaitMs))
      << "the transport still waits on a request of the client that went";
  client_->Stop();
  curl = nullptr;
  EXPECT_EQ(handles_->Count(), 0u) << "the upload's cache handle was left open";
  EXPECT_EQ(heard_->after_let_go(), 0) << "the host heard from a client it had let go";

  // The write outlives the client that went: one started again on the same store and cache
  // folder uploads it.
  StartClient();
  ASSERT_TRUE(client_->RunUntil([&] { return QueueEmpty(); })) << "the upload was never sent again";
  const std::string id = ReadStoredState(Paths().database).items[created.item().stable_id()].id();
  EXPECT_TRUE(cloud_->State()["content"][id].asString() == Base64Encode(written))
      << "the cloud does not hold what was written";
  // The progress of that upload came before its end, all on the client's thread.
  const std::vector<int32_t> events = heard_->events();
  const auto last_progress =
      std::find(events.rbegin(), events.rend(), HeardReports::kUploadProgress);
  ASSERT_NE(last_progress, events.rend()) << "the host heard no progress of the upload";
  EXPECT_NE(std::find(last_progress.base(), events.end(), HeardReports::kUploadEnd), events.end())
      << "the upload's progress came after its end";
  EXPECT_EQ(heard_->off_client_thread(), 0) << "the host heard a report off the client's thread";
}

// A create with its content in a batch is not here: the test cannot hold a push until both the
// create and its write are queued without waiting on a guessed time.
INSTANTIATE_TEST_SUITE_P(UploadWays, ShutdownMidUploadTest,
                         ::testing::Values(UploadWay{"InABatch", int64_t{1} << 30, ""},
                                           UploadWay{"Resumable", 65536, "uploadType=resumable"}),
                         [](const ::testing::TestParamInfo<UploadWay>& info) {
                           return std::string(info.param.name);
                         });

// The entries a writer of the cache in `folder` still marks as being written.
std::vector<std::string> MarkedEntriesIn(const std::string& folder) {
  std::vector<std::string> marked;
  const std::string suffix = ".writing";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      marked.push_back(name);
    }
  }
  return marked;
}

// Whether the cache's own thread ran everything posted to it before now.
bool CacheSettled(ContentCache* cache) {
  auto settled = std::make_shared<std::promise<void>>();
  std::future<void> ran = settled->get_future();
  cache->GetMaxId([settled](Status, int64_t) { settled->set_value(); });
  return ran.wait_for(std::chrono::milliseconds(kEndToEndWaitMs)) == std::future_status::ready;
}

// The file `stable_id` opened by the host; null when the open failed or never answered.
std::shared_ptr<ContentContext> OpenFile(EndToEndClient* client, int64_t stable_id) {
  std::shared_ptr<ContentContext> opened;
  bool answered = false;
  client->client()->Open(stable_id, [&](Status status, std::shared_ptr<ContentContext> made) {
    EXPECT_EQ(status, SUCCESS);
    opened = std::move(made);
    answered = true;
  });
  client->RunUntil([&] { return answered; });
  return opened;
}

// A download under way when the client goes has its cache entry open for writing; an upload the
// transport still holds keeps that cache alive. A client started on the same store and cache
// folder meanwhile, as a host restarting at once does, must still read the file.
class ShutdownMidDownloadTest : public FakeCloudSuite {
 protected:
  EndToEndPaths Paths() const {
    return {dir_.File("client.db"), cloud_->Url(""), cloud_->ca_path()};
  }

  std::unique_ptr<EndToEndClient> StartOn(const std::string& folder) {
    auto client =
        std::make_unique<EndToEndClient>(Paths(), [](options::InitializeOptions* options) {
          options->set_push_task_delay_ms(1);
          options->set_resumable_upload_minimum_size_bytes(int64_t{1} << 30);
        });
    client->set_content_cache(DiskContentCache::Create(folder));
    EXPECT_EQ(client->Start(), SUCCESS);
    return client;
  }

  // The cloud's root folder and a file "fetched.bin" holding `content`.
  void SeedFetchedFile(const std::string& content) {
    SeedRootFolder(cloud_, kRootId, "My Fenwel");
    Json::Value seed;
    Json::Value file = SeedFileJson("fetched", "fetched.bin", "application/octet-stream", kRootId);
    file["content_base64"] = Base64Encode(content);
    seed["files"].append(file);
    cloud_->Seed(seed);
  }

  // The stable id of the stored item titled `title`, once the start-up fetch stored it.
  int64_t StoredId(EndToEndClient* client, const std::string& title) {
    int64_t found = 0;
    const std::string database = Paths().database;
    client->RunUntil([&] {
      for (const auto& [stable_id, item] : ReadStoredState(database).items) {
        if (item.title() == title) found = stable_id;
      }
      return found != 0;
    });
    return found;
  }

  TempDir dir_;
};

TEST_F(ShutdownMidDownloadTest,
       AClientStartedWhileTheOldUploadIsHeldReadsWhatTheOldOneWasFetching) {
  const std::string content(70000, 'd');
  SeedFetchedFile(content);
  const std::string folder = dir_.File("disk-cache");
  std::unique_ptr<EndToEndClient> old_client = StartOn(folder);
  const int64_t fetched = StoredId(old_client.get(), "fetched.bin");
  ASSERT_NE(fetched, 0) << "the start-up fetch never stored the file";
  fenwel::ds::MutateItemResponse created =
      old_client->Create("application/octet-stream", "file.bin", "root");
  ASSERT_TRUE(created.status() == fenwel::ds::SUCCESS ||
              created.status() == fenwel::ds::OPTIMISTIC_SUCCESS)
      << created.status();
  ASSERT_TRUE(old_client->RunUntil([&] {
    return ReadStoredState(Paths().database).operations.empty();
  })) << "the create was never pushed";

  std::shared_ptr<ContentContext> reading = OpenFile(old_client.get(), fetched);
  ASSERT_NE(reading, nullptr) << "never opened";

  CurlHttpTransport* curl = old_client->curl();
  WorkerGate gate(curl);
  gate.Close();
  ASSERT_EQ(old_client->WriteWhole(created.item().stable_id(), std::string(70000, 'u')), SUCCESS);
  ASSERT_TRUE(old_client->RunUntil([&] { return gate.Holds() && curl->queued() > 0; }))
      << "the upload never reached the transport";
  const size_t queued = curl->queued();
  old_client->client()->Read(reading, 0, static_cast<int64_t>(content.size()),
                             [](Status, DataBuffer) {});
  ASSERT_TRUE(old_client->RunUntil([&] { return curl->queued() > queued; }))
      << "the download never reached the transport";

  old_client->ShutDownCore();
  reading.reset();
  old_client->set_content_cache(nullptr);

  // The old transport still holds both requests.
  std::unique_ptr<EndToEndClient> new_client = StartOn(folder);
  std::string bytes;
  EXPECT_EQ(new_client->ReadWhole(fetched, static_cast<int64_t>(content.size()), &bytes), SUCCESS);
  EXPECT_TRUE(bytes == content) << "read " << bytes.size() << " bytes";
  new_client.reset();
  gate.Open();
  EXPECT_TRUE(curl->WaitUntilIdle(kEndToEndWaitMs));
}

// The host keeps its cache and lets go of a client whose download of a file is under way: the
// entry the download had open for writing is closed with it, so the next client's whole copy of
// the file is not taken for a torn write when the cache starts on the folder again.
TEST_F(ShutdownMidDownloadTest, AClientLetGoMidDownloadLeavesTheEntryItWroteClosed) {
  const std::string content(70000, 'd');
  SeedFetchedFile(content);
  const std::string folder = dir_.File("disk-cache");
  std::shared_ptr<ContentCache> kept = DiskContentCache::Create(folder);
  auto start = [&] {
    auto client = std::make_unique<EndToEndClient>(
        Paths(), [](options::InitializeOptions* options) { options->set_push_task_delay_ms(1); });
    client->set_content_cache(kept);
    EXPECT_EQ(client->Start(), SUCCESS);
    return client;
  };
  std::unique_ptr<EndToEndClient> old_client = start();
  const int64_t fetched = StoredId(old_client.get(), "fetched.bin");
  ASSERT_NE(fetched, 0) << "the start-up fetch never stored the file";
  std::shared_ptr<ContentContext> reading = OpenFile(old_client.get(), fetched);
  ASSERT_NE(reading, nullptr) << "never opened";

  CurlHttpTransport* curl = old_client->curl();
  WorkerGate gate(curl);
  gate.Close();
  old_client->client()->Read(reading, 0, static_cast<int64_t>(content.size()),
                             [](Status, DataBuffer) {});
  ASSERT_TRUE(old_client->RunUntil([&] { return curl->queued() > 0; }))
      << "the download never reached the transport";
  old_client->ShutDownCore();
  reading.reset();
  gate.Open();
  EXPECT_TRUE(curl->WaitUntilIdle(kEndToEndWaitMs));
  old_client.reset();

  // The next client, on the same cache, reads the whole file and closes it.
  std::unique_ptr<EndToEndClient> new_client = start();
  std::string bytes;
  ASSERT_EQ(new_client->ReadWhole(fetched, static_cast<int64_t>(content.size()), &bytes), SUCCESS);
  ASSERT_TRUE(bytes == content) << "read " << bytes.size() << " bytes";
  new_client.reset();
  ASSERT_TRUE(CacheSettled(kept.get())) << "the cache's disk thread never ran what was posted";
  EXPECT_EQ(MarkedEntriesIn(folder), std::vector<std::string>())
      << "an entry the gone client downloaded into is left marked as being written";
}

// What the host asks of an opened file, and which call of the engine into the cache is held (none
// when empty).
enum class HostAsks { kRead, kWrite };
struct HeldCall {
  const char* name;
  const char* call;
  HostAsks asks;
};

// The host keeps its disk cache across clients; an answer the cache gives the engine after the
// host let go of the client, its data source and its platform must find nothing of them.
class LateCacheAnswerTest : public FakeCloudSuite, public ::testing::WithParamInterface<HeldCall> {
 protected:
  void TearDown() override {
    // A failed check never leaves the cache's disk thread held.
    gate_->Open();
    if (gate_->Holds()) gate_->WaitPassed(kEndToEndWaitMs);
  }

  EndToEndPaths Paths() const {
    return {dir_.File("client.db"), cloud_->Url(""), cloud_->ca_path()};
  }

  void LetGoWhileTheAnswerIsHeld();
  // Whether the case holds a cache answer; one that holds none lets go once all are answered.
  bool Holding() const { return *GetParam().call != '\0'; }

  TempDir dir_;
  std::shared_ptr<AnswerGate> gate_ = std::make_shared<AnswerGate>();
  std::shared_ptr<OpenHandles> handles_ = std::make_shared<OpenHandles>();
  // No blocking-IO thread is asked for, so the cache's disk work runs on its own disk thread,
  // which the client's shut-down does not wait for.
  std::shared_ptr<ContentCache> cache_ = std::make_shared<CountingCache>(
      DiskContentCache::Create(dir_.File("disk-cache")), handles_, gate_);
};

// The host opens a file, asks for the read or the writes of the case, and lets go of client, data
// source and platform while the case's cache answer is held; then the answer goes on.
void LateCacheAnswerTest::LetGoWhileTheAnswerIsHeld() {
  SeedRootFolder(cloud_, kRootId, "My Fenwel");
  const std::string database = Paths().database;
  auto client = std::make_unique<EndToEndClient>(
      Paths(), [](options::InitializeOptions* options) { options->set_push_task_delay_ms(1); });
  client->set_content_cache(cache_);
  ASSERT_EQ(client->Start(), SUCCESS);
  ASSERT_TRUE(client->RunUntil([&] { return StoresItemTitled(database, "My Fenwel"); }))
      << "the start-up fetch never stored the root folder";
  fenwel::ds::MutateItemResponse created =
      client->Create("application/octet-stream", "file.bin", "root");
  ASSERT_TRUE(created.status() == fenwel::ds::SUCCESS ||
              created.status() == fenwel::ds::OPTIMISTIC_SUCCESS)
      << created.status();
  const int64_t stable_id = created.item().stable_id();
  const std::string written(70000, 'x');
  ASSERT_EQ(client->WriteWhole(stable_id, written), SUCCESS);
  ASSERT_TRUE(client->RunUntil([&] { return ReadStoredState(database).operations.empty(); }))
      << "the write was never pushed";

  std::shared_ptr<ContentContext> opened = OpenFile(client.get(), stable_id);
  ASSERT_NE(opened, nullptr) << "the file never opened";

  EventLoopPlatformDelegate* loop = &client->loop();
  gate_->Arm(GetParam().call, [loop] { loop->Execute(0, [] {}); });
  // Counted apart from the test's frame: nothing may answer once the client went, but if it did
  // it would find no dead frame.
  auto answers = std::make_shared<int>(0);
  auto answered = [answers](Status) { ++*answers; };
  Brannic* core = client->client();
  int asked = 0;
  if (GetParam().asks == HostAsks::kRead) {
    core->Read(opened, 0, static_cast<int64_t>(written.size()),
               [answered](Status status, DataBuffer) { answered(status); });
    asked = 1;
  } else {
    core->Write(opened, 0, DataBuffer(written.data(), 1000), answered);
    core->Truncate(opened, 1000, answered);
    core->Close(opened, answered);
    asked = 3;
  }
  ASSERT_TRUE(client->RunUntil([&] { return gate_->Holds() || *answers == asked; }));
  gate_->StopWaking();
  if (Holding()) {
    ASSERT_TRUE(gate_->Holds()) << "the engine made no " << GetParam().call << " call";
  } else {
    ASSERT_EQ(*answers, asked) << "the host's calls were never answered";
  }

  opened.reset();
  client.reset();
  gate_->Open();
}

TEST_P(LateCacheAnswerTest, AnAnswerAfterTheClientWentTouchesNothingOfIt) {
  LetGoWhileTheAnswerIsHeld();
  if (HasFatalFailure()) return;
  if (Holding()) {
    EXPECT_TRUE(gate_->WaitPassed(kEndToEndWaitMs)) << "the held answer never came through";
  }
}

// Whatever the gone client had opened, or the late answer opened for it, is closed: a cache the
// host keeps holds no reader of it and no entry marked as still being written, which the cache's
// next start on the folder would take for a torn write and drop.
TEST_P(LateCacheAnswerTest, TheGoneClientLeavesNoHandleOfTheCacheOpen) {
  LetGoWhileTheAnswerIsHeld();
  if (HasFatalFailure()) return;
  if (Holding()) {
    ASSERT_TRUE(gate_->WaitPassed(kEndToEndWaitMs)) << "the held answer never came through";
  }
  ASSERT_TRUE(CacheSettled(cache_.get())) << "the cache's disk thread never ran what was posted";
  EXPECT_EQ(handles_->Count(), 0u) << "a reader handle of the gone client is left open";
  EXPECT_EQ(MarkedEntriesIn(dir_.File("disk-cache")), std::vector<std::string>())
      << "an entry of the gone client is left marked as being written";
}

INSTANTIATE_TEST_SUITE_P(
    HeldCalls, LateCacheAnswerTest,
    ::testing::Values(HeldCall{"OpeningToRead", "OpenForRead", HostAsks::kRead},
                      HeldCall{"Reading", "Read", HostAsks::kRead},
                      HeldCall{"OpeningToWrite", "OpenForWrite", HostAsks::kWrite},
                      HeldCall{"Writing", "Write", HostAsks::kWrite},
                      HeldCall{"Cutting", "Truncate", HostAsks::kWrite},
                      HeldCall{"Closing", "CloseReader", HostAsks::kWrite},
                      HeldCall{"AfterAReadEnded", "", HostAsks::kRead}),
    [](const ::testing::TestParamInfo<HeldCall>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brannic::testing
