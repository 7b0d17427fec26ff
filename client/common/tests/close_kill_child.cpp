// The close-kill test's child: runs the whole client with the package's disk cache on the
// parent's folders, creates a file in the root, opens it, writes `chunks` pieces of 128 KiB, cuts
// it to that size, writes a short tail that stays buffered, and closes it; then it runs its client
// until it is killed. Each answer goes to the acknowledgement pipe: "created <stable id>",
// "opened", "wrote <offset>", "truncated", "closed" (anything refused: "failed <step> <status>").
// At the point the parent names, the child writes "at <point>" and waits there for the kill:
//   open          the open's first store write
//   write         the disk cache's second write of a piece
//   truncate      the disk cache's truncate
//   written       after the last write answered, before the close is asked
//   close-write   the close's write of the buffered tail into the disk cache
//   close-store   the close's first store write (its flush transaction)
//   close-handle  the close's close of the entry's handle, after the store committed
//   closed        after the close answered, before anything is pushed
//   upload        the upload's read of the content's second half, while its first half is sent
//   started       once the start-up answered, before anything else: a start killed before its
//                 host registered an activity observer
//   close_kill_child <database> <cloud url> <ca path> <cache folder> <ack fd> <control fd>
//                    <point> <push delay ms> <resumable minimum> <chunks>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

#include "client/common/disk_content_cache.h"
#include "client/common/sqlite_api.h"
#include "client/common/tests/close_kill_lines.h"
#include "client/common/tests/end_to_end_store.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/forwarding_content_cache.h"

namespace brannic::testing {
namespace {

int ack_fd = -1;
int control_fd = -1;
std::string wanted_point;
std::atomic<bool> stopped{false};
int64_t content_size = 0;
// What the child's main line is doing: "open", "write", "truncate", "close", or "" between.
std::mutex phase_mutex;
std::string phase;

std::string Phase() {
  std::lock_guard<std::mutex> lock(phase_mutex);
  return phase;
}

void SetPhase(const std::string& now) {
  std::lock_guard<std::mutex> lock(phase_mutex);
  phase = now;
}

void Acknowledge(const std::string& line) {
  const std::string text = line + "\n";
  if (write(ack_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(3);
}

// At the named point, once: tells the parent and waits for the kill.
void MaybeStopAt(const std::string& point) {
  if (point != wanted_point || stopped.exchange(true)) return;
  Acknowledge("at " + point);
  char go = 0;
  if (read(control_fd, &go, 1) != 1) std::_Exit(4);
  std::_Exit(5);  // the parent kills; it never lets the child go on
}

// Called on the store's thread.
void OnUpdateStep(sqlite3*, const std::string&) {
  const std::string now = Phase();
  if (now == "open") MaybeStopAt("open");
  if (now == "close") MaybeStopAt("close-store");
}

// The package's disk cache, stopping at the points of its calls.
class StoppingCache : public ForwardingContentCache {
 public:
  using ForwardingContentCache::ForwardingContentCache;

  void Write(DataBufferList chunks, int64_t offset, Handle handle, StatusCallback done) override {
    const std::string now = Phase();
    if (now == "write" && ++writes_ == 2) MaybeStopAt("write");
    if (now == "close") MaybeStopAt("close-write");
    ForwardingContentCache::Write(std::move(chunks), offset, handle, std::move(done));
  }
  void Truncate(int64_t length, Handle handle, StatusCallback done) override {
    if (Phase() == "truncate") MaybeStopAt("truncate");
    ForwardingContentCache::Truncate(length, handle, std::move(done));
  }
  void CloseReader(Handle handle, StatusCallback done) override {
    if (Phase() == "close") MaybeStopAt("close-handle");
    ForwardingContentCache::CloseReader(handle, std::move(done));
  }
  void ReadStream(ContentInputStream* input, int64_t offset, int64_t length, bool flag,
                  ReadCallback done) override {
    if (offset >= content_size / 2) MaybeStopAt("upload");
    ForwardingContentCache::ReadStream(input, offset, length, flag, std::move(done));
  }

 private:
  std::atomic<int> writes_{0};
};

int Run(int argc, char** argv) {
  if (argc != 11) {
    std::fprintf(stderr,
                 "usage: %s database url ca cache_folder ack_fd control_fd point push_delay_ms "
                 "resumable_minimum chunks\n",
                 argv[0]);
    return 1;
  }
  ack_fd = std::atoi(argv[5]);
  control_fd = std::atoi(argv[6]);
  wanted_point = argv[7];
  const int64_t push_delay_ms = std::atoll(argv[8]);
  const int64_t resumable_minimum = std::atoll(argv[9]);
  const int chunks = std::atoi(argv[10]);
  content_size = chunks * kCloseKillChunk + kCloseKillTail;
  EndToEndClient client({argv[1], argv[2], argv[3]}, [&](options::InitializeOptions* options) {
    TuneCloseKillClient(options, resumable_minimum);
    options->set_push_task_delay_ms(push_delay_ms);
  });
  client.set_content_cache(std::make_shared<StoppingCache>(DiskContentCache::Create(argv[4])));
  if (client.Start() != SUCCESS) {
    Acknowledge("start-failed");
    return 2;
  }
  MaybeStopAt("started");
  // Once the start-up has stored the root folder the create is made on the device and queued,
  // as an application's is; the start-up's own store writes are done before it.
  const std::string database = argv[1];
  if (!client.RunUntil([&] { return StoresItemTitled(database, kCloseKillRootTitle); })) {
    Acknowledge("failed start-up fetch");
    return 2;
  }
  SetUpdateStepHookForTesting(OnUpdateStep);
  const fenwel::ds::MutateItemResponse created =
      client.Create("text/plain", kCloseKillTitle, "root");
  if (created.status() != fenwel::ds::SUCCESS &&
      created.status() != fenwel::ds::OPTIMISTIC_SUCCESS) {
    Acknowledge("failed create " + std::to_string(created.status()));
    return 2;
  }
  Acknowledge("created " + std::to_string(created.item().stable_id()));

  Brannic* core = client.client();
  Status status = INTERRUPTED;
  bool answered = false;
  std::shared_ptr<ContentContext> context;
  SetPhase("open");
  core->Open(created.item().stable_id(), [&](Status opened, std::shared_ptr<ContentContext> made) {
    status = opened;
    context = std::move(made);
    answered = true;
  });
  client.RunUntil([&] { return answered; });
  SetPhase("");
  if (status != SUCCESS) {
    Acknowledge("failed open " + std::to_string(status));
    return 2;
  }
  Acknowledge("opened");
  const std::string bytes = CloseKillContent(chunks);
  // One step of the content: its answer, acknowledged as `done` when it succeeded.
  auto step = [&](const std::string& name, const std::string& done,
                  const std::function<void(Brannic::StatusCallback)>& call) {
    SetPhase(name);
    status = INTERRUPTED;
    answered = false;
    call([&](Status answer) {
      status = answer;
      answered = true;
    });
    client.RunUntil([&] { return answered; });
    SetPhase("");
    Acknowledge(status == SUCCESS ? done : "failed " + name + " " + std::to_string(status));
    return status == SUCCESS;
  };
  auto write_at = [&](int64_t offset, int64_t length) {
    return step("write", "wrote " + std::to_string(offset), [&](Brannic::StatusCallback done) {
      core->Write(context, offset, DataBuffer(bytes.data() + offset, length), std::move(done));
    });
  };
  bool going = true;
  for (int chunk = 0; going && chunk < chunks; ++chunk) {
    going = write_at(chunk * kCloseKillChunk, kCloseKillChunk);
  }
  going = going && step("truncate", "truncated", [&](Brannic::StatusCallback done) {
            core->Truncate(context, chunks * kCloseKillChunk, std::move(done));
          });
  going = going && write_at(chunks * kCloseKillChunk, kCloseKillTail);
  if (going) {
    MaybeStopAt("written");
    step("close", "closed",
         [&](Brannic::StatusCallback done) { core->Close(context, std::move(done)); });
    MaybeStopAt("closed");
  }
  // Pushes go on until the parent kills the child.
  client.RunUntil([] { return false; }, 24 * 3600 * 1000LL);
  return 0;
}

}  // namespace
}  // namespace brannic::testing

int main(int argc, char** argv) { return brannic::testing::Run(argc, argv); }
