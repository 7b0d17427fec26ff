// list_cloud <api url> <ca certificate> <access token> <database> [<file id>]: a sync client of its
// own over the installed sync library. It starts the client on a SQLite file against the files API
// at <api url> (HTTPS, trusting <ca certificate>), lets it sync, and prints one line per item of
// the corpus: "<id> <title>", sorted by id, then "items: <count>". Given a file id, it then reads
// that file's content through the client and prints "content <id>: <bytes>". File content lives
// in the content cache the host gives the client: here the package's disk cache, in folders
// beside the database.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "client/base/thread.h"
#include "client/common/brannic.h"
#include "client/common/brannic_impl.h"
#include "client/common/disk_content_cache.h"
#include "client/common/sqlite_local_store.h"
#include "cloud_store.h"
#include "contract_transport.h"

namespace {

using brannic::Closure;

constexpr int64_t kWaitMs = 60000;

// The client's thread: closures run in due order when main lets the loop run.
class LoopDelegate : public brannic::PlatformDelegate {
 public:
  void Execute(uint32_t delay_ms, Closure closure) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
    queue_.push(Entry{due, next_++, std::move(closure)});
    posted_.notify_all();
  }
  bool IsOnline() override { return true; }
  void ListenForNetworkStatusChange(NetworkListener) override {}

  // Runs closures as they fall due until `done()` holds; false after `timeout_ms`.
  bool RunUntil(const std::function<bool()>& done, int64_t timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      Closure closure;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        auto now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        if (queue_.empty() || queue_.top().due > now) {
          auto wake = queue_.empty() ? end : std::min(end, queue_.top().due);
          posted_.wait_until(lock, wake);
          continue;
        }
        closure = std::move(const_cast<Entry&>(queue_.top()).closure);
        queue_.pop();
      }
      closure();
    }
    return true;
  }
  void RunUntilIdle() {
    for (;;) {
      Closure closure;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty() || queue_.top().due > std::chrono::steady_clock::now()) return;
        closure = std::move(const_cast<Entry&>(queue_.top()).closure);
        queue_.pop();
      }
      closure();
    }
  }

 private:
  struct Entry {
    std::chrono::steady_clock::time_point due;
    uint64_t sequence;
    Closure closure;
    bool operator<(const Entry& other) const {
      return due != other.due ? due > other.due : sequence > other.sequence;
    }
  };
  std::mutex mutex_;
  std::condition_variable posted_;
  std::priority_queue<Entry> queue_;
  uint64_t next_ = 0;
};

// Reads the whole content of `item` through the client: open, read, close.
bool PrintContent(brannic::Brannic* client, LoopDelegate* loop, const fenwel::ds::Item& item) {
  brannic::Status status = brannic::GENERIC_ERROR;
  std::shared_ptr<brannic::ContentContext> context;
  bool answered = false;
  client->Open(item.stable_id(),
               [&](brannic::Status opened, std::shared_ptr<brannic::ContentContext> made) {
                 status = opened;
                 context = std::move(made);
                 answered = true;
               });
  loop->RunUntil([&] { return answered; }, kWaitMs);
  if (status != brannic::SUCCESS) {
    std::fprintf(stderr, "list_cloud: opening %s answered %d\n", item.id().c_str(), status);
    return false;
  }
  std::string bytes;
  answered = false;
  client->Read(context, 0, item.file_size(), [&](brannic::Status read, brannic::DataBuffer data) {
    status = read;
    bytes.assign(reinterpret_cast<const char*>(data.data()), static_cast<size_t>(data.size()));
    answered = true;
  });
  loop->RunUntil([&] { return answered; }, kWaitMs);
  const brannic::Status read = status;
  answered = false;
  client->Close(context, [&](brannic::Status closed) {
    status = closed;
    answered = true;
  });
  loop->RunUntil([&] { return answered; }, kWaitMs);
  if (read != brannic::SUCCESS || status != brannic::SUCCESS) {
    std::fprintf(stderr, "list_cloud: reading %s answered %d, closing it %d\n", item.id().c_str(),
                 read, status);
    return false;
  }
  std::printf("content %s: %s\n", item.id().c_str(), bytes.c_str());
  return true;
}

int Run(const std::string& api_url, const std::string& ca_path, const std::string& token,
        const std::string& database, const std::string& content_id) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto loop = std::make_shared<LoopDelegate>();
  auto transport_thread = std::make_unique<brannic::Thread>("transport", nullptr);

  consumer::CurlTransport* transport = nullptr;
  std::shared_ptr<brannic::CloudDataSource> cloud =
      consumer::MakeCloudStore(api_url, ca_path, token, &transport);
  std::shared_ptr<brannic::SqliteStoreImpl> store = brannic::SqliteStoreImpl::Create(database);

  brannic::BrannicComponents components;
  components.platform_delegate = loop;
  components.local_store = store;
  components.cloud_store = cloud;
  components.cloud_task_runner = transport_thread->task_runner();
  // Without caches of its own the client keeps no content: every read would be refused.
  components.content_cache = brannic::DiskContentCache::Create(database + ".content");
  components.thumbnail_cache = brannic::DiskContentCache::Create(database + ".thumbnails");
  std::shared_ptr<brannic::Brannic> client = brannic::BrannicImpl::Create(components);

  brannic::options::InitializeOptions options;
  options.set_database_path(database);
  options.set_schema_group(brannic::options::FS);
  options.set_use_async_local_store(true);
  options.set_ca_certificates_path(ca_path);
  options.mutable_backfill_options()->set_cache_type(brannic::FULL);
  bool answered = false;
  brannic::Status started = brannic::GENERIC_ERROR;
  client->Initialize(options, [&](brannic::Status status) {
    started = status;
    answered = true;
  });
  loop->RunUntil([&] { return answered; }, kWaitMs);

  int result = 1;
  if (started != brannic::SUCCESS) {
    std::fprintf(stderr, "list_cloud: the client did not start (status %d)\n", started);
  } else {
    // A poll brings the cloud's changes; the start-up fetch stores the corpus in the
    // background: then ask for the engine's state until no fetch or download is under way.
    answered = false;
    client->PollForChanges([&](brannic::Status, const brannic::PollResult&) { answered = true; });
    loop->RunUntil([&] { return answered; }, kWaitMs);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (bool busy = true; busy && std::chrono::steady_clock::now() < deadline;) {
      answered = false;
      client->GetState([&](brannic::Status, const brannic::SyncEngineActivityState& state) {
        busy = state.fetch_in_progress() || state.download_count() > 0;
        answered = true;
      });
      loop->RunUntil([&] { return answered; }, kWaitMs);
      if (busy) {
        bool again = false;
        loop->Execute(20, [&again] { again = true; });
        loop->RunUntil([&] { return again; }, kWaitMs);
      }
    }
    fenwel::ds::ItemQueryRequest request;
    request.set_trashed(false);
    fenwel::ds::ItemQueryResponse response;
    answered = false;
    client->QueryAll(request, [&](const fenwel::ds::ItemQueryResponse& answer) {
      response = answer;
      answered = true;
    });
    loop->RunUntil([&] { return answered; }, kWaitMs);
    std::map<std::string, std::string> items;
    for (const fenwel::ds::Item& item : response.item()) items[item.id()] = item.title();
    for (const auto& [id, title] : items) std::printf("%s %s\n", id.c_str(), title.c_str());
    std::printf("items: %zu\n", items.size());
    result = answered && response.status() == fenwel::ds::SUCCESS ? 0 : 1;
    if (result == 0 && !content_id.empty()) {
      result = 1;
      for (const fenwel::ds::Item& item : response.item()) {
        if (item.id() == content_id && PrintContent(client.get(), loop.get(), item)) result = 0;
      }
    }
  }

  // Shut down, then let every answer still on its way arrive before the parts go.
  client->Shutdown();
  loop->RunUntilIdle();
  client.reset();
  transport->WaitUntilIdle();
  loop->RunUntilIdle();
  cloud.reset();
  transport_thread.reset();
  loop->RunUntilIdle();
  store.reset();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr,
                 "usage: list_cloud <api url> <ca certificate> <token> <database> [<file id>]\n");
    return 2;
  }
  return Run(argv[1], argv[2], argv[3], argv[4], argc == 6 ? argv[5] : "");
}
