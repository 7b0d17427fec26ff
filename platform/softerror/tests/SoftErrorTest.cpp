#include <gtest/gtest.h>

#include "omnil/SoftError.h"
#include "testing/recorders/LogRecorder.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace velkor::omnil::softerror {
namespace {

TEST(SoftErrorTest, SourcePathDropsExtensionOnly) {
  const struct {
    const char* file;
    const char* expected;
  } cases[] = {
      {"effects-framework/fx/RenderSession.cpp", "effects-framework/fx/RenderSession"},
      {"omnil/ImmersiveCapture/capture/ImmersiveCapturePresenter",
       "omnil/ImmersiveCapture/capture/ImmersiveCapturePresenter"},
      {"./GraphStore/NodeStore/BufferedNodeStore.cpp", "GraphStore/NodeStore/BufferedNodeStore"},
      {"a.b/c", "a.b/c"},
      {"dir/.hidden", "dir/.hidden"},
      {"x.tar.gz", "x.tar"},
  };
  for (const auto& c : cases) EXPECT_EQ(sourcePath(c.file), c.expected) << c.file;
}

TEST(SoftErrorTest, PrintSoftErrorNamesThisFileAndFormats) {
  testsupport::SoftErrorRecorder recorder;
  printSoftError(__FILE__, __PRETTY_FUNCTION__, 7, Severity::Error, "app",
                 "Assert triggered on line: %d, in file: %s", 7, "f");
  const auto reports = recorder.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].file, "platform/softerror/tests/SoftErrorTest");
  EXPECT_NE(reports[0].function.find("TestBody"), std::string::npos);
  EXPECT_EQ(static_cast<int>(reports[0].severity), 2);
  EXPECT_EQ(reports[0].category, "app");
  EXPECT_EQ(reports[0].message, "Assert triggered on line: 7, in file: f");
}

TEST(SoftErrorTest, ReportSoftErrorKeepsMessageAndFrequency) {
  testsupport::SoftErrorRecorder recorder;
  reportSoftError("a/B.cpp", "void f()", 57, Severity::Warning, "cat", "100%s literal", 1000);
  const auto reports = recorder.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "100%s literal");
  EXPECT_EQ(reports[0].samplingFrequency, 1000u);
  EXPECT_EQ(reports[0].file, "a/B");
}

TEST(SoftErrorTest, DefaultSinkWritesTheAndroidLog) {
  testsupport::LogRecorder log;
  printSoftError("x/Y.cpp", "int g()", 3, Severity::Error, "app", "broken %d", 1);
  EXPECT_TRUE(log.contains("SoftError", "x/Y:3 int g() [app]"));
  EXPECT_TRUE(log.contains("SoftError", "broken 1"));
}

}  // namespace
}  // namespace velkor::omnil::softerror
