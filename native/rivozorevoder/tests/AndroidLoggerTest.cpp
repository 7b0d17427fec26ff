/*
 * Logs one formatted message at each of six level values and checks the tag, priority and text
 * recorded. Levels 1 to 4 log without a soft error, while 0 and 5 raise one and still log, at
 * priority 4.
 */
#include <gtest/gtest.h>

#include "effects-framework/GraphicsEngineUtil/android/Logger.h"
#include "testing/recorders/LogRecorder.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::platform {
namespace {

TEST(AndroidLoggerTest, LevelsMapToAndroidPrioritiesUnderOneTag) {
  struct Case {
    int level;
    int priority;
    size_t softErrors;
  };
  const Case cases[] = {{1, 6, 0}, {2, 5, 0}, {3, 4, 0}, {4, 2, 0}, {0, 4, 1}, {5, 4, 1}};
  AndroidLogger logger;
  for (const Case& c : cases) {
    // New recorders for each case keep its lines and soft errors apart from those of the cases
    // before it.
    testsupport::LogRecorder log;
    testsupport::SoftErrorRecorder softErrors;
    logger.log(static_cast<LogLevel>(c.level), "value %d of %s", c.level, "six");
    std::vector<testsupport::LogLine> lines;
    for (const auto& line : log.lines()) {
      if (line.tag == "plimo-graphics-engine") lines.push_back(line);
    }
    // A fatal check, because lines[0] below needs an element.
    ASSERT_EQ(lines.size(), 1u) << c.level;
    EXPECT_EQ(lines[0].priority, c.priority) << c.level;
    EXPECT_EQ(lines[0].text, "value " + std::to_string(c.level) + " of six");
    ASSERT_EQ(softErrors.count(), c.softErrors) << c.level;
    if (c.softErrors == 1) {
      auto report = softErrors.reports()[0];
      EXPECT_EQ(report.function, "int plimo::convertLogLevel(plimo::platform::LogLevel)");
      // This is the line of the assert in the logger's own source, so moving that assert changes
      // both this value and the message below.
      EXPECT_EQ(report.line, 29);
      EXPECT_EQ(report.file, "effects-framework/GraphicsEngineUtil/android/Logger");
      EXPECT_EQ(report.category, "app");
      EXPECT_EQ(static_cast<int>(report.severity), 2);
      EXPECT_EQ(report.message,
                "Assert triggered on line: 29, in file: "
                "effects-framework/GraphicsEngineUtil/android/Logger");
    }
  }
}

}  // namespace
}  // namespace plimo::platform
