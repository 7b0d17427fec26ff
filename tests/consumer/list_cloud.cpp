// list_cloud [--blocking-transport] [--no-cloud-thread] [--disk-thread] [--length-from-reader]
// <api url> <ca certificate> <access token> <database> [<file id> [<new content>]]: a sync client
// of its own over the installed sync library. It starts the client on a SQLite file against the
// files API at <api url> (HTTPS, trusting <ca certificate>), lets it sync, and prints one line per
// item of the corpus: "<id> <title>", sorted by id, then "items: <count>". Given a file id, it
// then reads that file's content through the client and prints "content <id>: <bytes>". Given new
// content too, it writes that as the file's whole content through the client, waits until the
// client has sent it ("uploaded <id>"), and reads it back through a second client started on a
// database of its own ("content <id>: <bytes>"). File content lives in the content cache the host
// gives the client: here the package's disk cache, in folders beside the database, whose disk
// work runs on the caches' shared disk thread, or, with --disk-thread, on the client's own
// "Blocking Disk IO" thread. The transport runs requests on a worker of its own, or, with
// --blocking-transport, on the thread that starts them; it takes an upload body's length from the
// request's header, or, with --length-from-reader, asks the body for it and waits. The client
// hands requests to a cloud thread of its own unless --no-cloud-thread.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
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

// Opens `item`, runs `use` on its context, and closes it; false when any of them failed.
bool WithContent(brannic::Brannic* client, LoopDelegate* loop, const fenwel::ds::Item& item,
                 const std::function<bool(std::shared_ptr<brannic::ContentContext>)>& use) {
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
  const bool used = use(context);
  status = brannic::GENERIC_ERROR;
  answered = false;
  client->Close(context, [&](brannic::Status closed) {
    status = closed;
    answered = true;
  });
  loop->RunUntil([&] { return answered; }, kWaitMs);
  if (status != brannic::SUCCESS) {
    std::fprintf(stderr, "list_cloud: closing %s answered %d\n", item.id().c_str(), status);
    return false;
  }
  return used;
}

// Runs one call whose answer is a status, waiting for it; false unless it answered SUCCESS.
bool Succeeds(LoopDelegate* loop, const char* what,
              const std::function<void(brannic::StatusCallback)>& call) {
  brannic::Status status = brannic::GENERIC_ERROR;
  bool answered = false;
  call([&](brannic::Status answer) {
    status = answer;
    answered = true;
  });
  loop->RunUntil([&] { return answered; }, kWaitMs);
  if (status != brannic::SUCCESS)
    std::fprintf(stderr, "list_cloud: %s answered %d\n", what, status);
  return status == brannic::SUCCESS;
}

// Reads the whole content of `item` through the client and prints it.
bool PrintContent(brannic::Brannic* client, LoopDelegate* loop, const fenwel::ds::Item& item) {
  std::string bytes;
  const bool read = WithContent(client, loop, item, [&](auto context) {
    brannic::Status status = brannic::GENERIC_ERROR;
    bool answered = false;
    client->Read(context, 0, item.file_size(),
                 [&](brannic::Status answer, brannic::DataBuffer data) {
                   status = answer;
                   bytes.assign(reinterpret_cast<const char*>(data.data()),
                                static_cast<size_t>(data.size()));
                   answered = true;
                 });
    loop->RunUntil([&] { return answered; }, kWaitMs);
    if (status != brannic::SUCCESS) {
      std::fprintf(stderr, "list_cloud: reading %s answered %d\n", item.id().c_str(), status);
    }
    return status == brannic::SUCCESS;
  });
  if (read) std::printf("content %s: %s\n", item.id().c_str(), bytes.c_str());
  return read;
}

// Writes `content` as the whole content of `item` through the client, then waits until the
// client has nothing left to send.
bool WriteContent(brannic::Brannic* client, LoopDelegate* loop, const fenwel::ds::Item& item,
                  const std::string& content) {
  const bool written = WithContent(client, loop, item, [&](auto context) {
    return Succeeds(loop, "writing",
                    [&](brannic::StatusCallback done) {
                      client->Write(context, 0, brannic::DataBuffer(content.data(), content.size()),
                                    std::move(done));
                    }) &&
           Succeeds(loop, "truncating", [&](brannic::StatusCallback done) {
             client->Truncate(context, static_cast<int64_t>(content.size()), std::move(done));
           });
  });
  if (!written) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    bool sent = false;
    bool answered = false;
    client->GetState([&](brannic::Status, const brannic::SyncEngineActivityState& state) {
      sent = state.queue_count_4() == 0 && state.push_count() == 0;
      answered = true;
    });
    loop->RunUntil([&] { return answered; }, kWaitMs);
    if (sent) {
      std::printf("uploaded %s\n", item.id().c_str());
      return true;
    }
    bool again = false;
    loop->Execute(20, [&again] { again = true; });
    loop->RunUntil([&again] { return again; }, kWaitMs);
  }
  std::fprintf(stderr, "list_cloud: the client never sent %s\n", item.id().c_str());
  return false;
}

struct Settings {
  std::string api_url;
  std::string ca_path;
  std::string token;
  bool blocking_transport = false;
  bool cloud_thread = true;
  bool disk_thread = false;
  consumer::BodyLength body_length = consumer::BodyLength::kFromHeader;
};

// Starts a client on `database`, lets it sync, runs `use` on the items it then holds, and shuts
// it down; the answer is `use`'s, or 1 when the client did not start or sync.
int WithClient(const Settings& settings, const std::string& database,
               const std::function<int(brannic::Brannic*, LoopDelegate*,
                                       const fenwel::ds::ItemQueryResponse&)>& use) {
  auto loop = std::make_shared<LoopDelegate>();
  auto transport_thread = std::make_unique<brannic::Thread>("transport", nullptr);

  consumer::CurlTransport* transport = nullptr;
  std::shared_ptr<brannic::CloudDataSource> cloud =
      consumer::MakeCloudStore(settings.api_url, settings.ca_path, settings.token, &transport,
                               settings.blocking_transport, settings.body_length);
  std::shared_ptr<brannic::SqliteStoreImpl> store = brannic::SqliteStoreImpl::Create(database);

  brannic::BrannicComponents components;
  components.platform_delegate = loop;
  components.local_store = store;
  components.cloud_store = cloud;
  if (settings.cloud_thread) components.cloud_task_runner = transport_thread->task_runner();
  // Without caches of its own the client keeps no content: every read would be refused.
  components.content_cache = brannic::DiskContentCache::Create(database + ".content");
  components.thumbnail_cache = brannic::DiskContentCache::Create(database + ".thumbnails");
  std::shared_ptr<brannic::Brannic> client = brannic::BrannicImpl::Create(components);

  brannic::options::InitializeOptions options;
  options.set_database_path(database);
  options.set_schema_group(brannic::options::FS);
  options.set_use_async_local_store(true);
  options.set_ca_certificates_path(settings.ca_path);
  options.set_push_task_delay_ms(1);
  // Starts the client's own "Blocking Disk IO" thread, which the caches then run their disk work
  // on.
  options.set_opaque_flag_9(settings.disk_thread);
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
    if (answered && response.status() == fenwel::ds::SUCCESS) {
      result = use(client.get(), loop.get(), response);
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

const fenwel::ds::Item* FindItem(const fenwel::ds::ItemQueryResponse& response,
                                 const std::string& id) {
  for (const fenwel::ds::Item& item : response.item()) {
    if (item.id() == id) return &item;
  }
  return nullptr;
}

int Run(const Settings& settings, const std::string& database, const std::string& content_id,
        const std::string& new_content, bool write) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int result = WithClient(settings, database,
                          [&](brannic::Brannic* client, LoopDelegate* loop,
                              const fenwel::ds::ItemQueryResponse& response) {
                            std::map<std::string, std::string> items;
                            for (const fenwel::ds::Item& item : response.item())
                              items[item.id()] = item.title();
                            for (const auto& [id, title] : items)
                              std::printf("%s %s\n", id.c_str(), title.c_str());
                            std::printf("items: %zu\n", items.size());
                            if (content_id.empty()) return 0;
                            const fenwel::ds::Item* item = FindItem(response, content_id);
                            if (item == nullptr || !PrintContent(client, loop, *item)) return 1;
                            return !write || WriteContent(client, loop, *item, new_content) ? 0 : 1;
                          });
  if (result != 0 || !write) return result;
  // Another client, with a store and caches of its own, finds the new content in the cloud.
  return WithClient(settings, database + ".again",
                    [&](brannic::Brannic* client, LoopDelegate* loop,
                        const fenwel::ds::ItemQueryResponse& response) {
                      const fenwel::ds::Item* item = FindItem(response, content_id);
                      return item != nullptr && PrintContent(client, loop, *item) ? 0 : 1;
                    });
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  int next = 1;
  for (; next < argc && std::strncmp(argv[next], "--", 2) == 0; ++next) {
    if (std::strcmp(argv[next], "--blocking-transport") == 0) {
      settings.blocking_transport = true;
    } else if (std::strcmp(argv[next], "--no-cloud-thread") == 0) {
      settings.cloud_thread = false;
    } else if (std::strcmp(argv[next], "--disk-thread") == 0) {
      settings.disk_thread = true;
    } else if (std::strcmp(argv[next], "--length-from-reader") == 0) {
      settings.body_length = consumer::BodyLength::kFromReader;
    } else {
      next = argc;  // an unknown option: the usage below
    }
  }
  const int count = argc - next;
  if (count < 4 || count > 6) {
    std::fprintf(stderr,
                 "usage: list_cloud [--blocking-transport] [--no-cloud-thread] [--disk-thread] "
                 "[--length-from-reader] <api url> <ca certificate> <token> <database> "
                 "[<file id> [<new content>]]\n");
    return 2;
  }
  settings.api_url = argv[next];
  settings.ca_path = argv[next + 1];
  settings.token = argv[next + 2];
  return Run(settings, argv[next + 3], count >= 5 ? argv[next + 4] : "",
             count == 6 ? argv[next + 5] : "", count == 6);
}
