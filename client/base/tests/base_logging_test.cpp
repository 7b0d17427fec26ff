/*
 * Checks the logging macros, single-use callbacks, printf strings and the ostra string helpers
 * against exact expected text. Log output is observed in two ways, through a recorder for tagged
 * lines and through captured stderr, while fatal paths run as death tests whose child process dies
 * in place of the test. The number tests compare with std::to_string or with literals, and centre
 * on the edges of the 32-bit and 64-bit ranges.
 */
#include "syncbase/base_logging.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "client/base/ostra/strings.h"
#include "client/base/string_printf.h"
#include "syncbase/callback.h"
#include "testing/recorders/LogRecorder.h"

namespace {

using base_logging::LogMessage;

TEST(BaseLoggingTest, WritesBaseNameLineAndTextUnderNative) {
  testsupport::LogRecorder recorder;
  ::testing::internal::CaptureStderr();
  // The temporary message is destroyed at the end of this statement, so its line has to be written
  // before stderr is read back.
  LogMessage("a/b/c.cc", 7, base_logging::WARNING).stream() << "x";
  std::string err = ::testing::internal::GetCapturedStderr();
  auto lines = recorder.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().tag, "native");
  EXPECT_EQ(lines.back().priority, 5);
  // rfind with start 0 can match at the front alone, which makes this a prefix test that tolerates
  // whatever follows the text.
  EXPECT_EQ(lines.back().text.rfind("c.cc:7 x", 0), 0u);
  EXPECT_NE(err.find("native : c.cc:7 x\n"), std::string::npos);
}

TEST(BaseLoggingTest, PriorityBySeverity) {
  // Pairs of severity and priority. From -2 to 3 the priority is the severity plus 4; beyond that
  // it is clamped, so -9 gives 2 and 5 gives 7.
  const std::pair<int, int> cases[] = {{3, 7},  {2, 6},  {1, 5},  {0, 4},
                                       {-1, 3}, {-2, 2}, {-9, 2}, {5, 7}};
  for (auto [severity, priority] : cases) {
    EXPECT_EQ(base_logging::AndroidPriority(severity), priority) << severity;
  }
}

TEST(BaseLoggingTest, HexadecimalWithPrefixAndTargets) {
  std::vector<std::string> list;
  LogMessage("f.cc", 1, base_logging::INFO, &list).stream() << std::hex << 255;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], "0xff");

  std::string copy;
  LogMessage("f.cc", 1, base_logging::INFO, &copy).stream() << "copied";
  EXPECT_EQ(copy, "copied");
}

TEST(BaseLoggingTest, ErrnoFormEndsWithSystemMessageAndNumber) {
  testsupport::LogRecorder recorder;
  errno = ENOENT;
  BASE_PLOG(ERROR) << "open failed";
  EXPECT_TRUE(
      recorder.contains("native", std::string("open failed: ") + std::strerror(ENOENT) + " [2]"));
  // Logging must leave errno as it found it, so that the caller can still act on the error.
  EXPECT_EQ(errno, ENOENT);
}

TEST(BaseLoggingDeathTest, FatalAndChecksAbort) {
  EXPECT_DEATH(BASE_LOG(FATAL) << "boom", "boom");
  int a = 1, b = 2;
  // The expected text is a regular expression, hence the escaped parentheses around the two
  // values.
  EXPECT_DEATH(BASE_CHECK_EQ(a, b), "Check failed: a == b \\(1 vs. 2\\)");
  EXPECT_DEATH(BASE_CHECK(a > b), "Check failed: a > b");
}

TEST(BaseLoggingTest, PassingChecksDoNothing) {
  int a = 1;
  BASE_CHECK(a == 1);
  BASE_CHECK_EQ(a, 1);
  BASE_CHECK_LT(a, 2);
  BASE_CHECK_GE(a, 1);
}

TEST(CallbackDeathTest, SingleUseCallbackRunTwiceIsFatal) {
  int runs = 0;
  auto callback = brannic::base::NewCallback([&runs] { ++runs; });
  callback->Run();
  EXPECT_EQ(runs, 1);
  // The death test runs this second call in a child process, so runs stays 1 here and the two
  // permanent runs below bring it to 3.
  EXPECT_DEATH(callback->Run(),
               "A Closure made with NewCallback\\(\\) is not a repeatable callback!");
  auto permanent = brannic::base::NewPermanentCallback([&runs] { ++runs; });
  permanent->Run();
  permanent->Run();
  EXPECT_EQ(runs, 3);
}

TEST(StringPrintfTest, LongResultsArriveWhole) {
  // 3000 characters exceed the 1024-byte stack buffer of StringAppendV, so this takes its second,
  // heap-allocated pass.
  std::string long_text(3000, 'q');
  EXPECT_EQ(brannic::StringPrintf("%s", long_text.c_str()), long_text);
  std::string target = "a";
  brannic::StringAppendF(&target, "%d-%s", 5, "b");
  EXPECT_EQ(target, "a5-b");
}

TEST(OstraStringsTest, ConcatenatesPiecesAndNumbers) {
  EXPECT_EQ(ostra::StrCat("a", std::string("b")), "ab");
  EXPECT_EQ(ostra::StrCat("n=", int32_t{-12}, ", m=", uint64_t{18446744073709551615ULL}),
            "n=-12, m=18446744073709551615");
  EXPECT_EQ(ostra::StrCat({"x", "", "yz"}), "xyz");
  std::string target = "start";
  // The first dash is the appended piece and the second is the number's sign. INT64_MIN has no
  // positive counterpart in int64_t, so code that merely negates it would overflow.
  ostra::StrAppend(&target, "-", int64_t{INT64_MIN});
  EXPECT_EQ(target, "start--9223372036854775808");
  ostra::StrAppend(&target, {"!", "?"});
  EXPECT_EQ(target, "start--9223372036854775808!?");
}

TEST(OstraStringsTest, DecimalFormsMatchPrintf) {
  // Covers changes in digit count (99 to 100), inner zeros (1000000001) and both sides of the
  // 32-bit limits.
  const int64_t values[] = {0,
                            7,
                            10,
                            99,
                            100,
                            -1,
                            INT32_MAX,
                            INT32_MIN,
                            4294967295LL,
                            4294967296LL,
                            1000000000,
                            1000000001,
                            12345678901234LL,
                            INT64_MAX,
                            INT64_MIN};
  for (int64_t value : values) {
    char buffer[ostra::numbers_internal::kFastToBufferSize];
    char* end = ostra::numbers_internal::Int64ToDecimal(value, buffer);
    EXPECT_EQ(std::string(buffer), std::to_string(value));
    EXPECT_EQ(*end, '\0');
    // The returned pointer marks the terminating zero, so its distance from the buffer is the text
    // length.
    EXPECT_EQ(end - buffer, static_cast<ptrdiff_t>(std::to_string(value).size()));
    if (value >= INT32_MIN && value <= INT32_MAX) {
      ostra::numbers_internal::Int32ToDecimal(static_cast<int32_t>(value), buffer);
      EXPECT_EQ(std::string(buffer), std::to_string(value));
    }
    if (value >= 0) {
      ostra::numbers_internal::Uint64ToDecimal(static_cast<uint64_t>(value), buffer);
      EXPECT_EQ(std::string(buffer), std::to_string(value));
    }
  }
  char buffer[ostra::numbers_internal::kFastToBufferSize];
  ostra::numbers_internal::Uint32ToDecimal(4294967295u, buffer);
  EXPECT_STREQ(buffer, "4294967295");
}

// Even a refused text leaves a defined value: overflow gives the nearest limit, "-12a" keeps the
// -12 read before the stray letter, and empty input or an unusable base gives 0. Base 0 takes the
// base from the prefix, so "017" is octal, 1 * 8 + 7 = 15.
TEST(OstraStringsTest, ParsesIntegersWithOverflowDetection) {
  struct Case {
    const char* text;
    int base;
    bool ok;
    int32_t value;
  } cases[] = {
      {" 0x1f ", 0, true, 31},
      {"2147483648", 10, false, INT32_MAX},
      {"-12a", 10, false, -12},
      {"-2147483648", 10, true, INT32_MIN},
      {"-2147483649", 10, false, INT32_MIN},
      {"017", 0, true, 15},
      {"ff", 16, true, 255},
      {"0xff", 16, true, 255},
      {"", 10, false, 0},
      {"   ", 10, false, 0},
      {"-", 10, false, 0},
      {"+7", 10, true, 7},
      {"z", 36, true, 35},
      {"10", 37, false, 0},
      {"12", 1, false, 0},
      {"9", 8, false, 0},
  };
  for (const Case& c : cases) {
    // 99 is no case's expected value, so a parse that leaves its output untouched fails the
    // comparison.
    int32_t value = 99;
    EXPECT_EQ(ostra::safe_strto32_base(c.text, &value, c.base), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  int64_t big = 0;
  EXPECT_TRUE(ostra::safe_strto64_base("9223372036854775807", &big, 10));
  EXPECT_EQ(big, INT64_MAX);
  EXPECT_FALSE(ostra::safe_strto64_base("9223372036854775808", &big, 10));
  EXPECT_EQ(big, INT64_MAX);
}

TEST(OstraStringsTest, FindsFromAStart) {
  // Positions count from the front of the text, not from the start argument: searching from 2
  // finds the second "bc" at 4.
  EXPECT_EQ(ostra::Find("abcabc", "bc", 0), 1);
  EXPECT_EQ(ostra::Find("abcabc", "bc", 2), 4);
  EXPECT_EQ(ostra::Find("abc", "x", 0), -1);
  EXPECT_EQ(ostra::Find("", "", 0), 0);
}

}  // namespace
