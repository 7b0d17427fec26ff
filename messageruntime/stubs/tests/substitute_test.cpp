/*
 * Runs the formatter on good, empty and malformed formats, comparing both the text and the log.
 * Outputs start with some content, which shows that results are appended and that failures change
 * nothing.
 */
#include "messageruntime/stubs/substitute.h"

#include <string>

#include <gtest/gtest.h>

#include "testing/recorders/RuntimeLogRecorder.h"

namespace morrin {
namespace protobuf {
namespace strings {
namespace {

TEST(SubstituteTest, FillsNumberedArguments) {
  EXPECT_EQ(Substitute("$0 to $1", 3, 7), "3 to 7");
  EXPECT_EQ(Substitute("$$"), "$");
  // Arguments may be used out of order and repeatedly; each use adds its size to the measured
  // total.
  EXPECT_EQ(Substitute("$1$0$1", "a", std::string("bc")),
            "bca"
            "bc");
  EXPECT_EQ(Substitute("$9", 0, 1, 2, 3, 4, 5, 6, 7, 8, -9), "-9");
  // Arguments after the last one used need not be present; unused ones are no error.
  EXPECT_EQ(Substitute("only $0", "x", "unused"), "only x");
  std::string output = "kept:";
  SubstituteAndAppend(&output, "$0=$1", "k", 42);
  EXPECT_EQ(output, "kept:k=42");
}

TEST(SubstituteTest, EmptyResultsLeaveTheOutputAlone) {
  testsupport::RuntimeLogRecorder recorder;
  std::string output = "kept";
  SubstituteAndAppend(&output, "");
  // Both arguments are present with size 0, so this is an empty result and no error.
  SubstituteAndAppend(&output, "$0$1", "", std::string());
  EXPECT_EQ(output, "kept");
  EXPECT_TRUE(recorder.records().empty());
}

TEST(SubstituteTest, BadFormatsAreLoggedAndWriteNothing) {
  struct Case {
    const char* format;
    std::string log;
  };
  // One case each for an argument not given, a '$' at the end and a '$' before a letter.
  const Case cases[] = {
      {"$0 and $2",
       "strings::Substitute format string invalid: asked for \"$2\", but only 2 args were given.  "
       "Full format string was: \"$0 and $2\"."},
      {"cost: $", "Invalid strings::Substitute() format string: \"cost: $\"."},
      {"$x\n", "Invalid strings::Substitute() format string: \"$x\\n\"."},
  };
  for (const Case& c : cases) {
    testsupport::RuntimeLogRecorder recorder;
    std::string output = "kept";
    SubstituteAndAppend(&output, c.format, "a", "b");
    EXPECT_EQ(output, "kept") << c.format;
    // Fails a second time on the same format, hence the two records expected below.
    EXPECT_EQ(Substitute(c.format, "a", "b"), "");
    auto records = recorder.records();
    ASSERT_EQ(records.size(), 2u) << c.format;
    EXPECT_EQ(records[0].level, LOGLEVEL_ERROR);
    EXPECT_EQ(records[0].file, "protobuf/stubs/substitute");
    EXPECT_EQ(records[0].text, c.log);
  }
}

}  // namespace
}  // namespace strings
}  // namespace protobuf
}  // namespace morrin
