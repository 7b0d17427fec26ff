/*
 * Sends lines through the Android log calls and compares what the recorder hands back with what
 * was logged. The cases cover formatting, priority and tag, a text far longer than a usual line,
 * and null arguments.
 */
#include <string>

#include <android/log.h>
#include <gtest/gtest.h>

#include "testing/recorders/LogRecorder.h"

namespace {

TEST(AndroidLogTest, PrintFormatsAndKeepsPriorityAndTag) {
  testsupport::LogRecorder recorder;
  __android_log_print(ANDROID_LOG_ERROR, "FACTORY", "open %s failed [%d]", "/dev/x", 2);
  __android_log_write(ANDROID_LOG_VERBOSE, "Brannic", "plain");
  const auto lines = recorder.lines();
  // Stops the test here on a wrong count, before the lines are indexed.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[0].tag, "FACTORY");
  EXPECT_EQ(lines[0].text, "open /dev/x failed [2]");
  EXPECT_EQ(lines[1].priority, 2);
  EXPECT_EQ(lines[1].text, "plain");
}

TEST(AndroidLogTest, LongLineIsNotCut) {
  testsupport::LogRecorder recorder;
  // The formatting buffer is sized by measuring, here 5001 bytes, so no fixed limit applies.
  const std::string longText(5000, 'x');
  __android_log_print(ANDROID_LOG_INFO, "t", "%s", longText.c_str());
  EXPECT_EQ(recorder.lines().at(0).text, longText);
}

TEST(AndroidLogTest, NullTagAndTextAreEmpty) {
  testsupport::LogRecorder recorder;
  __android_log_write(ANDROID_LOG_WARN, nullptr, nullptr);
  ASSERT_EQ(recorder.lines().size(), 1u);
  EXPECT_EQ(recorder.lines()[0].tag, "");
  EXPECT_EQ(recorder.lines()[0].text, "");
}

}  // namespace
