#include "client/common/structured_logger.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "client/base/tests/test_support.h"
#include "client/proto/structured_log_records.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {
namespace {

using testing::FakeClock;
using testing::ScopedLogCapture;

std::vector<StructuredLogEntry> ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::vector<StructuredLogEntry> entries;
  EXPECT_TRUE(ReadStructuredLogRecords(bytes.str(), &entries));
  return entries;
}

// Whether a thread of this process carries `name` as the kernel keeps it (15 characters).
bool HasThreadNamed(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name.substr(0, 15)) return true;
  }
  return false;
}

// Counts the openings of one file and waits for its closings, through inotify.
class FileWatch {
 public:
  explicit FileWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK)) {
    EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE_WRITE), 0);
  }
  ~FileWatch() { close(fd_); }

  // Reads events until a written file was closed (or ten seconds passed).
  bool WaitForClose() {
    for (int rounds = 0; rounds < 100; ++rounds) {
      pollfd poller{fd_, POLLIN, 0};
      if (poll(&poller, 1, 100) > 0) Drain();
      if (closes_ > 0) return true;
    }
    return false;
  }
  int opens() {
    Drain();
    return opens_;
  }

 private:
  void Drain() {
    alignas(inotify_event) char buffer[4096];
    ssize_t length;
    while ((length = read(fd_, buffer, sizeof(buffer))) > 0) {
      for (char* at = buffer; at < buffer + length;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if (event->mask & IN_OPEN) ++opens_;
        if (event->mask & IN_CLOSE_WRITE) ++closes_;
        at += sizeof(inotify_event) + event->len;
      }
    }
  }

  int fd_;
  int opens_ = 0;
  int closes_ = 0;
};

TEST(StructuredLoggerTest, TenEntriesGoOutInOneBatchStampedAtLog) {
  testing::TempDir dir;
  const std::string path = dir.File("structured.log");
  std::ofstream(path).close();
  FileWatch watch(path);
  FakeClock clock;
  StructuredLogger logger(path, 20, &clock);
  std::vector<int64_t> stamps;
  for (int i = 0; i < 10; ++i) {
    StructuredLogEntry entry;
    entry.set_value(i);
    entry.set_timestamp_micros(-1);  // replaced by the logger
    clock.SetWallMicros(1700000000000000 + i * 1000);
    stamps.push_back(clock.WallMicros());
    logger.Log(entry);
  }
  EXPECT_EQ(watch.opens(), 0);  // the fake clock has not reached the flush delay
  clock.AdvanceMillis(20);
  ASSERT_TRUE(watch.WaitForClose());
  EXPECT_EQ(watch.opens(), 1);
  std::vector<StructuredLogEntry> entries = ReadBack(path);
  ASSERT_EQ(entries.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(entries[i].value(), i);
    EXPECT_EQ(entries[i].timestamp_micros(), stamps[i]);
  }
}

TEST(StructuredLoggerTest, AnUnopenableFileLosesTheBatchAndTheNextLogTriesAgain) {
  ScopedLogCapture capture;
  testing::TempDir dir;
  const std::string path = dir.File("missing/structured.log");
  FakeClock clock;
  StructuredLogger logger(path, 5, &clock);
  auto failures = [&] {
    int count = 0;
    for (const auto& line : capture.sink().lines()) {
      if (line.text.find(":WriteLogsToDisk Unable to open structured log file " + path) !=
          std::string::npos) {
        ++count;
      }
    }
    return count;
  };
  logger.Log(StructuredLogEntry());
  clock.AdvanceMillis(5);
  ASSERT_TRUE(testing::WaitFor([&] { return failures() == 1; }));
  logger.Log(StructuredLogEntry());
  // The failed write may not have ended yet: then it posts the retry itself, a flush delay after
  // the time it reads then, so the clock moves on until the retry has run.
  ASSERT_TRUE(testing::WaitFor([&] {
    clock.AdvanceMillis(5);
    return failures() == 2;
  }));
}

// The log file is a FIFO so the test can hold a write in the middle: the first batch is larger
// than the pipe, so its write waits for the reader. An entry logged then is not in that batch;
// the running write posts the next one, which writes it after the flush delay.
TEST(StructuredLoggerTest, AnEntryLoggedDuringAWriteGoesOutWithTheNextBatch) {
  testing::TempDir dir;
  const std::string path = dir.File("structured.fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Opened first and without blocking, so that the logger's opens succeed at once.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int capacity = fcntl(reader, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  std::string bytes;
  // Reads what is there now; true when the writer has closed its end.
  auto drain = [&] {
    char buffer[4096];
    for (;;) {
      ssize_t length = read(reader, buffer, sizeof(buffer));
      if (length > 0) {
        bytes.append(buffer, static_cast<size_t>(length));
        continue;
      }
      return length == 0;
    }
  };
  FakeClock clock;
  {
    StructuredLogger logger(path, 5, &clock);
    const int first_batch = capacity / 4;  // records of five bytes and more
    for (int i = 0; i < first_batch; ++i) {
      StructuredLogEntry entry;
      entry.set_value(i);
      logger.Log(entry);
    }
    clock.AdvanceMillis(5);
    ASSERT_TRUE(testing::WaitFor([&] {
      int queued = 0;
      return ioctl(reader, FIONREAD, &queued) == 0 && queued == capacity;
    }));
    StructuredLogEntry late;
    late.set_value(-1);
    logger.Log(late);  // the write is running: the pipe is full and the batch is not all out

    ASSERT_TRUE(testing::WaitFor([&] { return drain() && !bytes.empty(); }));
    std::vector<StructuredLogEntry> entries;
    ASSERT_TRUE(ReadStructuredLogRecords(bytes, &entries));
    ASSERT_EQ(entries.size(), static_cast<size_t>(first_batch));
    EXPECT_EQ(entries.back().value(), first_batch - 1);

    bytes.clear();
    clock.AdvanceMillis(5);
    ASSERT_TRUE(testing::WaitFor([&] {
      drain();
      entries.clear();
      return !bytes.empty() && ReadStructuredLogRecords(bytes, &entries);
    }));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].value(), -1);
  }
  close(reader);
}

TEST(StructuredLoggerTest, PendingEntriesAreWrittenWhenTheLoggerGoes) {
  testing::TempDir dir;
  const std::string path = dir.File("structured.log");
  FakeClock clock;
  {
    StructuredLogger logger(path, 60000, &clock);
    EXPECT_TRUE(testing::WaitFor([] { return HasThreadNamed("StructureLoggerThread"); }));
    for (int i = 0; i < 3; ++i) {
      StructuredLogEntry entry;
      entry.set_value(i);
      logger.Log(entry);
    }
  }
  // Stopped with the logger; a joined thread stays listed while the kernel finishes its exit.
  EXPECT_TRUE(testing::WaitFor([] { return !HasThreadNamed("StructureLoggerThread"); }));
  std::vector<StructuredLogEntry> entries = ReadBack(path);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].value(), 2);
}

TEST(StructuredLoggerTest, ManyThreadsLoggingLoseNothing) {
  testing::TempDir dir;
  const std::string path = dir.File("structured.log");
  {
    StructuredLogger logger(path, 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&logger, t] {
        for (int i = 0; i < 250; ++i) {
          StructuredLogEntry entry;
          entry.set_value(t * 1000 + i);
          logger.Log(entry);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  std::vector<StructuredLogEntry> entries = ReadBack(path);
  ASSERT_EQ(entries.size(), 1000u);
  std::vector<int> next(4, 0);
  for (const StructuredLogEntry& entry : entries) {  // each thread's entries keep their order
    int t = static_cast<int>(entry.value() / 1000);
    EXPECT_EQ(entry.value() % 1000, next[t]++);
  }
}

}  // namespace
}  // namespace brannic
