// The audio control pipe writer of hwprobe and sndcheck on a real FIFO: a command waits for room
// in a full pipe and goes out once the service reads; a service that never reads costs a bounded
// wait, not a spin.
#include <chrono>
#include <condition_variable>
#include <errno.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "boardcheck/audio_pipe.h"
#include "testing/files/TempDir.h"

namespace {

struct Recorded {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> retries;
  std::vector<int> failures;
};
Recorded* recorded;

void onRetry(int error, int) {
  std::lock_guard<std::mutex> lock(recorded->mutex);
  recorded->retries.push_back(error);
  recorded->changed.notify_all();
}
void onFailure(int error, int) { recorded->failures.push_back(error); }
const struct audio_pipe_log kLog = {onRetry, onFailure};

class AudioPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fifo_ = folder_ + "/mmi.audio.ctrl";
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    reader_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader_, 0);
    // Fill the pipe so the next write finds no room.
    const int filler = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'x');
    for (ssize_t n; (n = write(filler, block.data(), block.size())) > 0;) filled_ += n;
    for (ssize_t n; (n = write(filler, "x", 1)) > 0;) filled_ += n;
    close(filler);
    recorded = &log_;
  }
  void TearDown() override {
    close(reader_);
    recorded = nullptr;
  }

  testsupport::TempDir dir_{"audiopipe"};
  std::string folder_ = dir_.path();
  std::string fifo_;
  int reader_ = -1;
  ssize_t filled_ = 0;
  Recorded log_;
};

// The writer blocks in its wait while the pipe stays full, using no CPU, and sends the command
// once the service has read what filled the pipe.
TEST_F(AudioPipeTest, FullPipeIsWaitedForUntilTheServiceReads) {
  const std::string command = "test_stream_route=8;test_in_stream_route=0x80000004;skd_test=3;";
  const char* paths[] = {"/nonexistent/mmi.audio.ctrl", fifo_.c_str(), nullptr};
  int sent = 0;
  std::thread writer(
      [&] { sent = audio_pipe_write_to(paths, command.data(), command.size(), &kLog); });
  {
    std::unique_lock<std::mutex> lock(log_.mutex);
    log_.changed.wait(lock, [&] { return !log_.retries.empty(); });
  }
  clockid_t clock;
  ASSERT_EQ(pthread_getcpuclockid(writer.native_handle(), &clock), 0);
  const auto cpuNanos = [&] {
    timespec now;
    clock_gettime(clock, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
  };
  const long long before = cpuNanos();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LT(cpuNanos() - before, 30000000LL);  // a spinning writer would use all of the 300 ms

  std::vector<char> filler(static_cast<size_t>(filled_));
  for (ssize_t taken = 0; taken < filled_;) {
    const ssize_t n = read(reader_, filler.data() + taken, static_cast<size_t>(filled_ - taken));
    ASSERT_GT(n, 0);
    taken += n;
  }
  writer.join();
  EXPECT_EQ(sent, static_cast<int>(command.size()));
  EXPECT_EQ(log_.retries, std::vector<int>{EAGAIN});
  EXPECT_TRUE(log_.failures.empty());
  std::string received(command.size(), '\0');
  EXPECT_EQ(read(reader_, received.data(), received.size()), static_cast<ssize_t>(command.size()));
  EXPECT_EQ(received, command);
}

TEST_F(AudioPipeTest, ServiceThatNeverReadsEndsTheCommand) {
  const char* paths[] = {fifo_.c_str(), nullptr};
  EXPECT_EQ(audio_pipe_write_to(paths, "dsp_loop=0;", 11, &kLog), -1);
  EXPECT_EQ(log_.retries, std::vector<int>{EAGAIN});
  EXPECT_EQ(log_.failures, std::vector<int>{ETIMEDOUT});
}

TEST_F(AudioPipeTest, NoPipeSendsNothing) {
  const char* paths[] = {"/nonexistent/a", "/nonexistent/b", nullptr};
  EXPECT_EQ(audio_pipe_write_to(paths, "dsp_loop=0;", 11, &kLog), -1);
  EXPECT_TRUE(log_.retries.empty());
}

}  // namespace
