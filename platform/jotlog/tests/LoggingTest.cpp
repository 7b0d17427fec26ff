/*
 * Checks the logging macros from the call site to the sink: the fields of a record, the Android
 * priority, the verbosity filter, and the checks that pass or abort. Recorders capture the lines,
 * while failing checks run as death tests because they end the process.
 */
#include <gtest/gtest.h>

#include "jotlog/Logging.h"
#include "testing/recorders/JotlogRecorder.h"
#include "testing/recorders/LogRecorder.h"

namespace {

TEST(JotlogTest, LogLineCarriesSeverityFileAndText) {
  testsupport::JotlogRecorder recorder;
  LOG(ERROR) << "Exception while flushing buffer: " << 42;
  LOG(INFO) << "fine";
  const auto records = recorder.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].severity, jotlog::ERROR);
  EXPECT_EQ(records[0].file, "platform/jotlog/tests/LoggingTest.cpp");
  EXPECT_EQ(records[0].message, "Exception while flushing buffer: 42");
  EXPECT_EQ(records[1].severity, jotlog::INFO);
}

TEST(JotlogTest, DefaultSinkMapsSeverityToAndroidPriority) {
  testsupport::LogRecorder log;
  LOG(WARNING) << "careful";
  ASSERT_EQ(log.lines().size(), 1u);
  // 5 is the value of ANDROID_LOG_WARN.
  EXPECT_EQ(log.lines()[0].priority, 5);
  EXPECT_EQ(log.lines()[0].tag, "jotlog");
  EXPECT_NE(log.lines()[0].text.find("] careful"), std::string::npos);
}

TEST(JotlogTest, VlogFollowsVerbosity) {
  testsupport::JotlogRecorder recorder;
  jotlog::setVerbosity(1);
  VLOG(1) << "shown";
  VLOG(2) << "hidden";
  // The verbosity is shared by the whole process, so it is put back to its default for later
  // tests.
  jotlog::setVerbosity(0);
  ASSERT_EQ(recorder.records().size(), 1u);
  EXPECT_EQ(recorder.records()[0].message, "shown");
}

TEST(JotlogTest, PassingChecksEvaluateOnceAndLogNothing) {
  testsupport::JotlogRecorder recorder;
  int calls = 0;
  auto next = [&] { return ++calls; };
  CHECK(next() == 1);
  CHECK_EQ(next(), 2);
  // A passing check never evaluates what is streamed into it.
  CHECK_LT(1, 2) << "never";
  // Two calls in all: the macros use each argument once as a value and otherwise only as text.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(recorder.records().empty());
}

TEST(JotlogDeathTest, FailedChecksAbortWithTheirText) {
  EXPECT_DEATH(CHECK(1 + 1 == 3) << "math", "Check failed: 1 \\+ 1 == 3 math");
  // The pattern is the operand text, then both values, then the streamed message; the parentheses
  // are escaped because it is a regular expression.
  EXPECT_DEATH(CHECK_EQ(2, 3) << "x", "Check failed: 2 == 3 \\(2 vs. 3\\) x");
  EXPECT_DEATH(CHECK_GE(1, 5), "1 >= 5 \\(1 vs. 5\\)");
  EXPECT_DEATH(LOG(FATAL) << "stop", "stop");
}

}  // namespace
