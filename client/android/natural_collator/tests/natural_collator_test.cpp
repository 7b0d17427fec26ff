// The comparator choice and the comparisons without a JVM. The choice is made once per process;
// ctest runs every case in a process of its own.
#include "client/android/natural_collator/natural_collator.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/recorders/LogRecorder.h"

namespace brannic {
namespace {

// A second selection test in one process would only see the first one's choice.
bool ClaimProcess() {
  static bool claimed = false;
  const bool first = !claimed;
  claimed = true;
  return first;
}

int CountLines(const testsupport::LogRecorder& log, const std::string& tag,
               const std::string& text) {
  int count = 0;
  for (const auto& line : log.lines()) count += line.tag == tag && line.text == text;
  return count;
}

int Sign(int value) { return (value > 0) - (value < 0); }

// Exact-size heap copies, so a read past either length is caught by the sanitizers.
std::unique_ptr<char[]> Exact(const std::string& bytes) {
  std::unique_ptr<char[]> copy(new char[bytes.size() ? bytes.size() : 1]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return copy;
}

void UseDebianIcu() { SetIcuLibrariesForTesting("libicuuc.so.72", "libicui18n.so.72", 72); }

TEST(NaturalCollatorTest, DebianIcuIsChosenAndOrdersNumbersByValue) {
  if (!ClaimProcess()) GTEST_SKIP() << "needs a process of its own";
  UseDebianIcu();
  testsupport::LogRecorder log;
  EXPECT_LT(NaturalCompare("File 2", "File 11"), 0);
  EXPECT_LT(NaturalCompare("File 11", "File 20"), 0);
  EXPECT_GT(NaturalCompare("File 20", "File 2"), 0);
  EXPECT_TRUE(log.contains("brannic.collator", "Checking system icu"));
  EXPECT_EQ(CountLines(log, "brannic.collator", "Using ICU collator"), 1);
  EXPECT_TRUE(log.contains("brannic.android", "Lookup: u_init_72"));
  EXPECT_FALSE(log.contains("SortRes", ""));

  struct Case {
    std::string a, b;
    bool equivalent;
  };
  for (const Case& c : {Case{"File", "File", true}, Case{"a", "A", true}, Case{"ab", "abc", false},
                        Case{"a", "b", false}, Case{"\xc3\xa9", "e\xcc\x81", true}}) {
    EXPECT_EQ(NaturalCollationEquivalent(c.a, c.b), c.equivalent) << c.a << " " << c.b;
  }
}

TEST(NaturalCollatorTest, WithoutIcuOrJavaTheLocaleCollationStaysAndIsReportedOnce) {
  if (!ClaimProcess()) GTEST_SKIP() << "needs a process of its own";
  SetIcuLibrariesForTesting("/nonexistent/libicuuc.so", "/nonexistent/libicui18n.so", 72);
  testsupport::LogRecorder log;
  for (int i = 0; i < 3; ++i) NaturalCompare("a", "b");
  EXPECT_TRUE(log.contains("brannic.android", "No ICU UC library."));
  EXPECT_TRUE(log.contains("brannic.android", "NaturalCollator JNI not set up"));
  EXPECT_EQ(CountLines(log, "brannic.collator", "Comparator does not implement natural ordering."),
            1);
  int sort_lines = 0;
  for (const auto& line : log.lines()) sort_lines += line.tag == "SortRes";
  EXPECT_EQ(sort_lines, 23);
  // The locale's order is still an order.
  EXPECT_LT(NaturalCompare("apple", "banana"), 0);
}

TEST(NaturalCollatorTest, BadBytesNeverReadPastEitherLength) {
  if (!ClaimProcess()) GTEST_SKIP() << "needs a process of its own";
  UseDebianIcu();
  std::vector<std::string> samples = {
      "",         std::string("a\0b", 3), std::string("\0", 1), "\xff\xfe\xfd", "\xc3",
      "\xe2\x82", "\xf0\x9f\x98",         "\xed\xa0\x80",       "\xc0\xaf",     "File 2",
      "File 11",  std::string("x\0", 2)};
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    std::string bytes(random() % 12, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    samples.push_back(bytes);
  }
  for (const std::string& a : samples) {
    for (const std::string& b : samples) {
      auto x = Exact(a), y = Exact(b);
      const int ab =
          NaturalCompare(x.get(), static_cast<int>(a.size()), y.get(), static_cast<int>(b.size()));
      const int ba =
          NaturalCompare(y.get(), static_cast<int>(b.size()), x.get(), static_cast<int>(a.size()));
      EXPECT_EQ(Sign(ab), -Sign(ba));
      NaturalByteCompare(x.get(), static_cast<int>(a.size()), y.get(), static_cast<int>(b.size()));
    }
  }
  // The byte fallback stops at the first zero byte and treats b's end as one.
  EXPECT_EQ(NaturalByteCompare("ab", 2, "a", 1), 1);
  EXPECT_EQ(NaturalByteCompare("a\0x", 3, "a\0y", 3), 0);
  EXPECT_EQ(NaturalByteCompare("a", 1, "b", 1), -1);
}

}  // namespace
}  // namespace brannic
