#include "client/base/logging.h"

#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "client/base/android_log_sink.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/recorders/LogRecorder.h"

namespace brannic {
namespace {

using testing::ScopedLogCapture;

constexpr char kLogPath[] = "client/base/tests/logging_test";

std::string Prefix(int line, const char* function) {
  return "[" + std::to_string(GetCurrentThreadId()) + "] logging_test:" + std::to_string(line) +
         ":" + function + " ";
}

TEST(LoggerTest, LineCarriesThreadFileLineAndFunction) {
  ScopedLogCapture capture;
  int line = __LINE__ + 1;
  BRANNIC_LOG_SITE(INFO, kLogPath, "RunSomething", line, "hello %d", 42);
  auto lines = capture.sink().lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, INFO);
  EXPECT_EQ(lines[0].text, Prefix(line, "RunSomething") + "hello 42");
}

TEST(LoggerTest, PrefixFormsWithoutLineOrLocation) {
  ScopedLogCapture capture;
  Location no_line("Close", "noslash", 0);
  LogPrintf(ERROR, &no_line, "x");
  LogPrintf(INFO, nullptr, "y");
  auto lines = capture.sink().lines();
  ASSERT_EQ(lines.size(), 2u);
  std::string tid = "[" + std::to_string(GetCurrentThreadId()) + "] ";
  EXPECT_EQ(lines[0].text, tid + "noslash:Close x");
  EXPECT_EQ(lines[0].level, ERROR);
  EXPECT_EQ(lines[1].text, tid + "y");
}

TEST(LoggerTest, ThresholdIsFixedWhenTheSiteIsFirstReached) {
  ScopedLogCapture capture(ERROR);
  auto site_reached_at_error = [] {
    BRANNIC_LOG_SITE(INFO, kLogPath, "FirstSite", __LINE__, "first site");
  };
  site_reached_at_error();
  Logger::Get()->SetLevel(FINE);
  site_reached_at_error();  // still silent: its Location kept the ERROR threshold
  BRANNIC_LOG(INFO, "second site");
  BRANNIC_LOG(FINE, "fine site");
  auto lines = capture.sink().lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].text.find("second site"), std::string::npos);
  EXPECT_NE(lines[1].text.find("fine site"), std::string::npos);
  EXPECT_EQ(lines[1].level, FINE);
}

TEST(LoggerTest, ThresholdNoneSilencesNewSites) {
  ScopedLogCapture capture(NONE);
  BRANNIC_LOG(ERROR, "never");
  EXPECT_TRUE(capture.sink().lines().empty());
}

TEST(LoggerTest, LongMessageArrivesWhole) {
  ScopedLogCapture capture;
  std::string message(5000, 'm');
  message += "end";
  BRANNIC_LOG(INFO, "%s", message.c_str());
  auto lines = capture.sink().lines();
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_GT(lines[0].text.size(), message.size());
  EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - message.size()), message);
}

TEST(LoggerTest, WithoutSinkLinesGoToStandardError) {
  Logger::SetSink(std::weak_ptr<LogSink>());
  Logger::Get()->SetLevel(INFO);
  ::testing::internal::CaptureStderr();
  BRANNIC_LOG(INFO, "to stderr");
  {
    // A sink that has gone is the same as none.
    auto sink = std::make_shared<testing::CapturingLogSink>();
    Logger::SetSink(sink);
  }
  BRANNIC_LOG(INFO, "after sink gone");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("to stderr\n"), std::string::npos);
  EXPECT_NE(err.find("after sink gone\n"), std::string::npos);
}

TEST(LoggerTest, ConcurrentLoggingDeliversEveryLine) {
  ScopedLogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) {
        BRANNIC_LOG_SITE(INFO, kLogPath, "LogLines", __LINE__, "line %d", i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(capture.sink().lines().size(), 400u);
}

TEST(ThreadIdTest, IsTheKernelThreadIdAlsoInAForkedChild) {
  EXPECT_EQ(GetCurrentThreadId(), static_cast<uint64_t>(syscall(SYS_gettid)));
  uint64_t other = 0;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, GetCurrentThreadId());
  ::testing::FLAGS_gtest_death_test_style = "fast";
  EXPECT_EXIT(_exit(GetCurrentThreadId() == static_cast<uint64_t>(syscall(SYS_gettid)) ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

TEST(AndroidLogSinkTest, WritesUnderBrannicWithPriorityByLevel) {
  testsupport::LogRecorder recorder;
  auto sink = std::make_shared<AndroidLogSink>();
  Logger::SetSink(sink);
  Logger::Get()->SetLevel(FINE);
  BRANNIC_LOG(FINE, "fine line");
  BRANNIC_LOG(INFO, "info line");
  BRANNIC_LOG(ERROR, "error line");
  Logger::SetSink(std::weak_ptr<LogSink>());
  Logger::Get()->SetLevel(INFO);
  std::vector<int> priorities;
  for (const auto& line : recorder.lines()) {
    if (line.tag == "Brannic") priorities.push_back(line.priority);
  }
  EXPECT_EQ(priorities, (std::vector<int>{3, 4, 6}));
  EXPECT_TRUE(recorder.contains("Brannic", "logging_test:"));
}

}  // namespace
}  // namespace brannic
