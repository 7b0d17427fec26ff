// The audio control pipe writer of hwprobe and sndcheck on a real FIFO: a command waits for room
// in a full pipe and goes out once the service reads; a service that never reads costs a bounded
// wait, not a spin.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "boardcheck/audio_pipe.h"

namespace {

struct Recorded {
  std::vector<int> retries;
  std::vector<int> failures;
  int drain_fd = -1;  // when set, the first retry reads the pipe empty, as a service would
};
Recorded* recorded;

void onRetry(int error, int) {
  recorded->retries.push_back(error);
  if (recorded->drain_fd < 0) return;
  char buffer[4096];
  while (read(recorded->drain_fd, buffer, sizeof(buffer)) > 0) {
  }
  recorded->drain_fd = -1;
}
void onFailure(int error, int) { recorded->failures.push_back(error); }
const struct audio_pipe_log kLog = {onRetry, onFailure};

class AudioPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/audiopipe.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    fifo_ = folder_ + "/mmi.audio.ctrl";
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    reader_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader_, 0);
    // Fill the pipe so the next write finds no room.
    const int filler = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'x');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    while (write(filler, "x", 1) > 0) {
    }
    close(filler);
    recorded = &log_;
  }
  void TearDown() override {
    close(reader_);
    unlink(fifo_.c_str());
    rmdir(folder_.c_str());
    recorded = nullptr;
  }

  std::string folder_;
  std::string fifo_;
  int reader_ = -1;
  Recorded log_;
};

TEST_F(AudioPipeTest, FullPipeIsWaitedForUntilTheServiceReads) {
  log_.drain_fd = reader_;
  const std::string command = "test_stream_route=8;test_in_stream_route=0x80000004;skd_test=3;";
  const char* paths[] = {"/nonexistent/mmi.audio.ctrl", fifo_.c_str(), nullptr};
  EXPECT_EQ(audio_pipe_write_to(paths, command.data(), command.size(), &kLog),
            static_cast<int>(command.size()));
  EXPECT_EQ(log_.retries, std::vector<int>{EAGAIN});
  EXPECT_TRUE(log_.failures.empty());
  std::string sent(command.size(), '\0');
  EXPECT_EQ(read(reader_, sent.data(), sent.size()), static_cast<ssize_t>(command.size()));
  EXPECT_EQ(sent, command);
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
