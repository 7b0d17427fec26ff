// The reopen-kill test's child: runs the whole client with the package's disk cache on the
// parent's folders, opens the file titled "reopened.bin" (made first when the parent asks for a
// new file), and takes the steps the parent names, one letter each:
//   w  write 3 MiB from the start      f  flush            c  close, then open again
//   s  wait until the queue is empty   t  cut to 2 MiB     a  write 1 MiB at the end
//   o  write 1 MiB at the start        b  write 1,000 bytes at the end (they stay buffered)
// Then it writes "ready" to the acknowledgement pipe and either waits for the kill ("kill") or
// shuts the client down with the file still open ("shutdown") and writes "stopped". A refused step
// writes "failed <step> <status>".
//   reopen_kill_child <database> <cloud url> <ca path> <cache folder> <new|existing> <steps>
//                     <kill|shutdown> <push delay ms> <ack fd> <control fd>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "client/common/disk_content_cache.h"
#include "client/common/tests/end_to_end_store.h"
#include "client/common/tests/reopen_kill_lines.h"
#include "testing/filesync/end_to_end_client.h"

namespace brannic::testing {
namespace {

int ack_fd = -1;

void Acknowledge(const std::string& line) {
  const std::string text = line + "\n";
  if (write(ack_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(3);
}

int64_t StableIdTitled(const std::string& database, const std::string& title) {
  for (const auto& [stable_id, item] : ReadStoredState(database).items) {
    if (item.title() == title) return stable_id;
  }
  return 0;
}

int Run(int argc, char** argv) {
  if (argc != 11) {
    std::fprintf(stderr,
                 "usage: %s database url ca cache_folder new|existing steps kill|shutdown "
                 "push_delay_ms ack_fd control_fd\n",
                 argv[0]);
    return 1;
  }
  const std::string database = argv[1];
  const bool existing = std::string(argv[5]) == "existing";
  const std::string steps = argv[6];
  const bool kill = std::string(argv[7]) == "kill";
  const int64_t push_delay_ms = std::atoll(argv[8]);
  ack_fd = std::atoi(argv[9]);
  const int control_fd = std::atoi(argv[10]);
  EndToEndClient client({argv[1], argv[2], argv[3]}, [&](options::InitializeOptions* options) {
    options->set_push_task_delay_ms(push_delay_ms);
  });
  client.set_content_cache(DiskContentCache::Create(argv[4]));
  if (client.Start() != SUCCESS) {
    Acknowledge("failed start");
    return 2;
  }
  const std::string wanted = existing ? kReopenKillTitle : kReopenKillRootTitle;
  if (!client.RunUntil([&] { return StoresItemTitled(database, wanted); })) {
    Acknowledge("failed start-up fetch");
    return 2;
  }
  int64_t stable_id = existing ? StableIdTitled(database, kReopenKillTitle) : 0;
  if (!existing) {
    const fenwel::ds::MutateItemResponse created =
        client.Create("application/octet-stream", kReopenKillTitle, "root");
    if (created.status() != fenwel::ds::SUCCESS &&
        created.status() != fenwel::ds::OPTIMISTIC_SUCCESS) {
      Acknowledge("failed create " + std::to_string(created.status()));
      return 2;
    }
    stable_id = created.item().stable_id();
  }
  Acknowledge("file " + std::to_string(stable_id));
  Brannic* core = client.client();
  std::shared_ptr<ContentContext> context;
  auto open = [&] {
    Status status = INTERRUPTED;
    bool answered = false;
    core->Open(stable_id, [&](Status opened, std::shared_ptr<ContentContext> made) {
      status = opened;
      context = std::move(made);
      answered = true;
    });
    client.RunUntil([&] { return answered; });
    return status;
  };
  auto step = [&](const std::function<void(Brannic::StatusCallback)>& call) {
    Status status = INTERRUPTED;
    bool answered = false;
    call([&](Status answer) {
      status = answer;
      answered = true;
    });
    client.RunUntil([&] { return answered; });
    return status;
  };
  Status status = open();
  if (status != SUCCESS) {
    Acknowledge("failed open " + std::to_string(status));
    return 2;
  }
  const std::string first = ReopenKillFirst();
  const std::string second = ReopenKillSecond();
  int64_t length = existing ? -1 : 0;
  for (const char one : steps) {
    switch (one) {
      case 'w':
        status = step([&](auto done) {
          core->Write(context, 0, DataBuffer(first.data(), first.size()), std::move(done));
        });
        length = std::max<int64_t>(length, static_cast<int64_t>(first.size()));
        break;
      case 'f':
        status = step([&](auto done) { core->Flush(context, std::move(done)); });
        break;
      case 'c':
        status = step([&](auto done) { core->Close(context, std::move(done)); });
        if (status == SUCCESS) status = open();
        break;
      case 's':
        status = client.RunUntil([&] { return ReadStoredState(database).operations.empty(); })
                     ? SUCCESS
                     : INTERRUPTED;
        break;
      case 't':
        status = step([&](auto done) { core->Truncate(context, kReopenKillCut, std::move(done)); });
        length = kReopenKillCut;
        break;
      case 'a':
      case 'o': {
        const int64_t at = one == 'a' ? length : 0;
        status = step([&](auto done) {
          core->Write(context, at, DataBuffer(second.data(), second.size()), std::move(done));
        });
        length = std::max<int64_t>(length, at + static_cast<int64_t>(second.size()));
        break;
      }
      case 'b': {
        const std::string buffered = ReopenKillBuffered();
        status = step([&](auto done) {
          core->Write(context, length, DataBuffer(buffered.data(), buffered.size()),
                      std::move(done));
        });
        length += static_cast<int64_t>(buffered.size());
        break;
      }
      default:
        status = INVALID_ARGUMENT;
    }
    if (status != SUCCESS) {
      Acknowledge(std::string("failed ") + one + " " + std::to_string(status));
      return 2;
    }
  }
  Acknowledge("ready");
  if (kill) {
    char go = 0;
    if (read(control_fd, &go, 1) != 1) std::_Exit(4);
    std::_Exit(5);  // the parent kills; it never lets the child go on
  }
  client.Stop();
  Acknowledge("stopped");
  std::_Exit(0);
}

}  // namespace
}  // namespace brannic::testing

int main(int argc, char** argv) { return brannic::testing::Run(argc, argv); }
