/*
 * Checks that the store never exposes a half-written entry, first with several threads storing one
 * key at once and then with a writer that throws midway. Writer callbacks put bytes at the path
 * the store hands them, and small helpers turn the callback-based futures into plain results that
 * the assertions can compare. Each test works in its own temporary directory, and counting the
 * files left there shows whether the store cleaned up after itself.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "packvault/PersistentKeyValueStore.h"
#include "testing/files/TempDir.h"

namespace velkor::mobile::omnil::packvault {
namespace {

constexpr int kWriters = 4;
constexpr int kRounds = 100;
constexpr std::size_t kPieces = 16;
constexpr std::size_t kPieceSize = 4096;

// Writes `value` in pieces, flushing each, so that concurrent writers interleave on the disk.
PersistentKeyValueStore::Writer writerOf(const std::string& value) {
  return [value](const std::string& path) -> uint32_t {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t at = 0; at < value.size(); at += kPieceSize) {
      // Each pass writes a full piece, so the value's length must be a multiple of kPieceSize; the
      // tests use 65536 and 4096 bytes.
      out.write(value.data() + at, static_cast<std::streamsize>(kPieceSize));
      out.flush();
      std::this_thread::yield();
    }
    // Stream errors stick, so one check after the loop catches a failure in any piece.
    if (!out) throw std::runtime_error("cannot write " + path);
    return static_cast<uint32_t>(value.size());
  };
}

// The entry's bytes; "(none)" when there is no entry, "(failed)" when the fetch failed.
std::string read(PersistentKeyValueStore& store, const std::string& key) {
  std::string content = "(none)";
  auto reader = [&content](const std::string& path) -> wemble::Optional<FileUtils::BinaryData> {
    std::ifstream in(path, std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), {});
    return FileUtils::BinaryData();
  };
  // The callback writes to a local, so the result counts only if the callback has run by the time
  // setCallback returns.
  store.fetch(key, reader, wemble::none).setCallback([&content](auto done) {
    try {
      done.get();
    } catch (...) {
      content = "(failed)";
    }
  });
  return content;
}

bool stored(Future<void> future) {
  bool ok = false;
  future.setCallback([&ok](std::future<void> done) {
    try {
      done.get();
      ok = true;
    } catch (...) {
    }
  });
  return ok;
}

std::vector<std::string> directoryEntries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(PersistentKeyValueStoreTest, ConcurrentStoresOfOneKeyLeaveOneWholeValue) {
  testsupport::TempDir dir("packvault");
  PersistentKeyValueStore store(dir.path());
  std::set<std::string> written;
  std::vector<std::string> values;
  for (int writer = 0; writer < kWriters; ++writer) {
    values.push_back(std::string(kPieces * kPieceSize, static_cast<char>('a' + writer)));
    written.insert(values.back());
  }
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> ready{0};
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < kWriters; ++writer) {
      threads.emplace_back([&, writer] {
        // Start gate: each thread counts itself in and spins until all four have arrived, so that
        // the stores overlap.
        ++ready;
        while (ready.load() < kWriters) std::this_thread::yield();
        if (stored(store.store("key", writerOf(values[writer]), {}))) ++succeeded;
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(succeeded.load(), kWriters) << "round " << round;
    // Each written value repeats one letter, so a mix of two writers' pieces matches nothing in
    // the set, and neither do "(none)" and "(failed)".
    ASSERT_EQ(written.count(read(store, "key")), 1u) << "round " << round;
  }
  // Only the entry itself is left: no writer's temporary file stays behind.
  EXPECT_EQ(directoryEntries(dir.path()).size(), 1u);
}

TEST(PersistentKeyValueStoreTest, AFailedStoreKeepsThePreviousEntryAndLeavesNoTemporaryFile) {
  testsupport::TempDir dir("packvault");
  PersistentKeyValueStore store(dir.path(), [] { return 1700000000; });
  ASSERT_TRUE(stored(store.store("key", writerOf(std::string(kPieceSize, 'x')), {})));
  auto failing = [](const std::string& path) -> uint32_t {
    // The temporary stream closes at the end of this statement, so a partial file is on disk
    // before the throw.
    std::ofstream(path, std::ios::binary) << "half";
    throw std::runtime_error("writer gave up");
  };
  EXPECT_FALSE(stored(store.store("key", failing, {})));
  EXPECT_EQ(read(store, "key"), std::string(kPieceSize, 'x'));
  EXPECT_EQ(directoryEntries(dir.path()).size(), 1u);
  EXPECT_EQ(read(store, "other"), "(none)");
}

}  // namespace
}  // namespace velkor::mobile::omnil::packvault
