// The soak test's child: runs the whole client on the parent's files and makes the soak's
// random local mutations (soak_mutator.h), writing their lines to the report pipe; after `count`
// mutations "done", and it keeps running its client until the parent kills it.
//   soak_child <database> <cloud url> <ca path> <report fd> <first number> <seed> <count>
//              [<mutations, comma-separated>]
// With SOAK_CACHE_FOLDER set, the client keeps content in the package's disk cache in that folder.
// With SOAK_KILL_IN_CLOSE=<write>:<statement> as well, the child stops inside the cut and close of
// its <write>-th write (from 1): at the disk cache's truncate when <statement> is 0, else at that
// store statement after the truncate, or at the close of the entry's handle when fewer come; it
// reports "at close" there and waits for the parent to kill it. It reports "disk full" for each
// write the cache refused for want of room (the folder may be on a small disk).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

#include "client/base/file_stream.h"
#include "client/common/disk_content_cache.h"
#include "client/common/sqlite_api.h"
#include "client/common/tests/soak_mutator.h"
#include "testing/filesync/forwarding_content_cache.h"
#include "testing/filesync/small_disk.h"

namespace brannic::testing {
namespace {

int report_fd = -1;

void Report(const std::string& line) {
  const std::string text = line + "\n";
  if (write(report_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::_Exit(3);
  }
}

// Where inside a write's cut and close the child stops (SOAK_KILL_IN_CLOSE).
std::atomic<int> stop_write{0};
std::atomic<int> stop_statement{0};
// The count of write mutations asked so far, and whether the one under way has cut its content.
std::atomic<int> writes{0};
std::atomic<bool> writing{false};
std::atomic<int> statements_after_cut{-1};
std::atomic<bool> stopped{false};

bool InStoppedWrite() { return writing.load() && writes.load() == stop_write.load(); }

void StopInClose() {
  if (stopped.exchange(true)) return;
  Report("at close");
  for (;;) pause();  // until the parent's kill
}

// Reports the line, and follows the write mutations it names.
void ReportAndFollow(const std::string& line) {
  const SoakLine parsed = ParseSoakLine(line);
  if (parsed.word == "intent" && parsed.mutation == "write") {
    ++writes;
    statements_after_cut = -1;
    writing = true;
  } else if (parsed.word == "ack" || parsed.word == "failed") {
    writing = false;
  }
  Report(line);
}

// Called on the store's thread.
void OnUpdateStep(sqlite3*, const std::string&) {
  if (!InStoppedWrite() || statements_after_cut.load() < 0) return;
  if (++statements_after_cut == stop_statement.load()) StopInClose();
}

// The package's disk cache, stopping where SOAK_KILL_IN_CLOSE says.
class StoppingCache : public ForwardingContentCache {
 public:
  using ForwardingContentCache::ForwardingContentCache;

  void Truncate(int64_t length, Handle handle, StatusCallback done) override {
    if (InStoppedWrite()) {
      if (stop_statement.load() == 0) StopInClose();
      statements_after_cut = 0;
    }
    ForwardingContentCache::Truncate(length, handle, std::move(done));
  }
  void CloseReader(Handle handle, StatusCallback done) override {
    if (InStoppedWrite() && statements_after_cut.load() >= 0) StopInClose();
    ForwardingContentCache::CloseReader(handle, std::move(done));
  }
  void Write(DataBufferList chunks, int64_t offset, Handle handle, StatusCallback done) override {
    ForwardingContentCache::Write(std::move(chunks), offset, handle,
                                  [done = std::move(done)](Status status) {
                                    if (status == kNoSpaceLeft) Report("disk full");
                                    done(status);
                                  });
  }
};

int Run(int argc, char** argv) {
  if (argc != 8 && argc != 9) {
    std::fprintf(stderr, "usage: %s database url ca report_fd first_number seed count [kinds]\n",
                 argv[0]);
    return 1;
  }
  report_fd = std::atoi(argv[4]);
  int64_t number = std::atoll(argv[5]);
  std::mt19937 random(static_cast<uint32_t>(std::stoul(argv[6])));
  const int count = std::atoi(argv[7]);
  EndToEndClient client({argv[1], argv[2], argv[3]}, TuneSoakClient);
  if (const char* folder = std::getenv("SOAK_CACHE_FOLDER")) {
    client.set_content_cache(std::make_shared<StoppingCache>(DiskContentCache::Create(folder)));
    if (const char* where = std::getenv("SOAK_KILL_IN_CLOSE")) {
      const std::string point = where;
      stop_write = std::atoi(point.c_str());
      stop_statement = std::atoi(point.substr(point.find(':') + 1).c_str());
      SetUpdateStepHookForTesting(OnUpdateStep);
    }
  }
  const Status started = client.Start();
  if (started != SUCCESS) {
    Report("start-failed " + std::to_string(started));
    return 2;
  }
  Report("started");
  MakeSoakMutations(client, random, &number, count, argc == 9 ? argv[8] : "", ReportAndFollow);
  Report("done");
  // Pushes go on until the parent kills the child.
  client.RunUntil([] { return false; }, 24 * 3600 * 1000LL);
  return 0;
}

}  // namespace
}  // namespace brannic::testing

int main(int argc, char** argv) { return brannic::testing::Run(argc, argv); }
