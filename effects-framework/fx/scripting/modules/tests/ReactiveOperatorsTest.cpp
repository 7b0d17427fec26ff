/*
 * Checks the scalar and event operators by calling them directly from C++, with no script in
 * between. The scalar ones are plain functions, so each expectation stands alone. interval, take,
 * skip and merge are factories: the callable they return keeps state between calls, so the order
 * of calls within a test is part of what is checked. Events travel in an EventQueue, a list of
 * values with a completed flag.
 */
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/scripting/modules/reactive/Operators.h"

namespace plimo::fx::scripting::api::reactive_module::ops {
namespace {

// formatScalar reports failure in the text it returns, so this string is the sole sign of an error
// and must match exactly.
constexpr char kError[] = "FORMAT ERROR";

// Worked by hand from the brace syntax: "{}" the value, "{{"/"}}" one brace, a specification
// after the colon, argument 0 only.
TEST(ScalarFormatTest, FormatsByTheBraceSyntax) {
  // Integer literals in the value column become double, which is why "{:d}" is an error while "{}"
  // prints 5 without a fraction. The pairs 4096 and 4097 pin the width limit from both sides.
  const struct {
    const char* format;
    double value;
    const char* expected;
  } rows[] = {
      {"{:.2f}", 3.14159, "3.14"},
      {"{}", 5, "5"},
      {"{}", 0.5, "0.5"},
      {"{0}", 5, "5"},
      {"{}}}", 5, "5}"},
      {"{{{}}}", 5, "{5}"},
      {"{{}}", 5, "{}"},
      {"score: {:>4}", 7, "score:    7"},
      {"{:+.1f}", 2, "+2.0"},
      {"{:e}", 1500, "1.500000e+03"},
      {"{:.0f}%", 99.5, "100%"},
      {"", 1, ""},
      {"plain 100000 text", 1, "plain 100000 text"},
      {"{:4096}", 1, nullptr},  // the largest width allowed: 4095 spaces and "1"
      {"{", 1, kError},
      {"}", 1, kError},
      {"a}b", 1, kError},
      {"{}{", 1, kError},
      {"{1}", 1, kError},
      {"{:d}", 1, kError},
      {"{:s}", 1, kError},
      {"{:2147483647}", 1, kError},
      {"{:4097}", 1, kError},
      {"{:.4097f}", 1, kError},
      {"{:99999999999999999999}", 1, kError},
      {"{:.{}f}", 1, kError},
  };
  for (const auto& row : rows) {
    const std::string result = formatScalar(row.format, row.value);
    // A null marks the row whose answer is built here instead of written out. Numbers align right
    // by default, so the padding comes first.
    if (row.expected == nullptr) {
      EXPECT_EQ(result, std::string(4095, ' ') + "1") << row.format;
    } else {
      EXPECT_EQ(result, row.expected) << row.format;
    }
  }
}

// Random and mutated texts: every one gives a text or "FORMAT ERROR", never a crash, a hang or
// an unbounded allocation. The sanitizer build runs this too.
TEST(ScalarFormatTest, HostileFormatTextsGiveTextOrFormatError) {
  // Valid and malformed seeds are mixed, so a few edits can cross the border in either direction.
  const std::vector<std::string> corpus = {"{:2147483647}",
                                           "{:.2147483647f}",
                                           "{:<4096.4096f}",
                                           "{:{}}",
                                           "{0:{0}}",
                                           "{:%}",
                                           "{:#x}",
                                           "{:L}",
                                           "{:^}",
                                           "{:.}",
                                           "{:.-1f}",
                                           "{}}",
                                           "{{}",
                                           "{:.2f}",
                                           "{:>10}",
                                           "{:0>8.3}",
                                           "{0:.1e}"};
  // Each brace stands here four times among 40 characters, so one draw in five is a brace.
  const char alphabet[] = "{}:.0123456789fFeEgGaA%+-# <>^=xLs{}{}{}";
  // The fixed seed draws the same texts on each run, so a failure repeats and the error bounds at
  // the end do not depend on luck.
  std::mt19937 random(20240601);
  auto mutate = [&](std::string text) {
    const int edits = 1 + random() % 4;
    for (int i = 0; i < edits; ++i) {
      const char c = alphabet[random() % (sizeof(alphabet) - 1)];
      // The position may equal the size, which lets an insert append. Erase and replace must skip
      // that position.
      const size_t at = text.empty() ? 0 : random() % (text.size() + 1);
      switch (random() % 3) {
        case 0:
          text.insert(at, 1, c);
          break;
        case 1:
          if (!text.empty() && at < text.size()) text.erase(at, 1);
          break;
        default:
          if (!text.empty() && at < text.size()) text[at] = c;
      }
    }
    return text;
  };
  const double values[] = {
      0.0, -0.0, 1e308, -1e-308, std::nan(""), std::numeric_limits<double>::infinity(), 3.14159};
  size_t errors = 0;
  for (int i = 0; i < 10000; ++i) {
    std::string format;
    // Even rounds edit a seed; odd rounds build a text of 0 to 23 characters.
    if (i % 2 == 0) {
      format = mutate(corpus[random() % corpus.size()]);
    } else {
      const int length = random() % 24;
      for (int j = 0; j < length; ++j) format += alphabet[random() % (sizeof(alphabet) - 1)];
    }
    const std::string result = formatScalar(format, values[random() % std::size(values)]);
    // The alphabet has no O, R, M or T, so a valid text cannot print the error string and be
    // miscounted.
    if (result == kError) ++errors;
    // At most a few fields of the bounded width, each with a double's digits.
    ASSERT_LT(result.size(), 64u * 1024u) << format;
  }
  // Both outcomes occur: the generator reaches valid and malformed texts.
  EXPECT_GT(errors, 100u);
  EXPECT_LT(errors, 9900u);
}

// A comparison with NaN is false, and the second operand is then the result. clamp(5, 3, 1) raises
// 5 against 3, keeps 5, then limits it to 1, so the upper bound wins when the bounds are crossed.
TEST(ScalarOperatorsTest, UnorderedPairsGiveTheSecondOperand) {
  const double nan = std::nan("");
  EXPECT_EQ(minimum(nan, 1), 1);
  EXPECT_TRUE(std::isnan(minimum(1, nan)));
  EXPECT_EQ(maximum(nan, 1), 1);
  EXPECT_TRUE(std::isnan(maximum(1, nan)));
  EXPECT_EQ(clamp(5, 3, 1), 1);
  EXPECT_EQ(clamp(nan, 0, 1), 0);
  EXPECT_TRUE(std::isnan(clamp(0.5, 0, nan)));
  // The root of the whole sum.
  EXPECT_EQ(pointDistance(1, 2, 3, 4, 6, 15), 13);
  // Above, the differences 3, 4 and 12 give 9 + 16 + 144 = 169, whose root is 13. Here the third
  // axis alone differs.
  EXPECT_EQ(pointDistance(0, 0, 0, 0, 0, 2), 2);
}

TEST(ScalarOperatorsTest, SmoothingWeightCountsWholeMicrosecondsAndNeverGoesBack) {
  EXPECT_EQ(smoothingWeight(999, 0, 1), 1);
  // A negative step counts as no time passed. Taken as it stands, it would give exp(5), a weight
  // far above 1.
  EXPECT_EQ(smoothingWeight(-5000000, 0, 1), 1);
  // The odd 999 is dropped: 100000 whole microseconds are 100 milliseconds, and 100 / 100 gives
  // exp(-1).
  EXPECT_DOUBLE_EQ(smoothingWeight(100000999, 0, 100), std::exp(-1.0));
  EXPECT_DOUBLE_EQ(smoothingWeight(1000, 0, 1), std::exp(-0.001));
}

TEST(EventOperatorsTest, IntervalStepsAndStaysBounded) {
  auto every100 = interval(100);
  EXPECT_TRUE(every100(0).events.empty());
  EXPECT_TRUE(every100(50).events.empty());
  // The steps at 100 and 200 are due, and the remaining 50 waits for a later input.
  EXPECT_EQ(every100(250).events.size(), 2u);
  for (double period : {0.0, -1.0, std::nan("")}) {
    auto stuck = interval(period);
    EXPECT_TRUE(stuck(1e9).events.empty()) << period;
  }
  // A period too small to move a large `last` must still end.
  auto tiny = interval(1e-9);
  // Doubles near 1e20 lie 16384 apart, so adding 1e-9 changes nothing and the event cap has to end
  // the loop. The first call already gives events, so counting starts from zero, not from the
  // first input.
  EXPECT_EQ(tiny(1e20).events.size(), static_cast<size_t>(kMaxIntervalEvents));
  EXPECT_EQ(tiny(1e20 * 2).events.size(), static_cast<size_t>(kMaxIntervalEvents));
  // Periods whose count in the input overflows a double: the interval goes on.
  struct Case {
    double period;
    std::vector<double> inputs;
  };
  // For example, 1e300 / 1e-10 would be 1e310, beyond the largest double of about 1.8e308.
  const Case overflowing[] = {
      {std::numeric_limits<double>::denorm_min() * 2000, {1, 2, 3}},
      {1e-10, {1e300, 2e300}},
  };
  for (const Case& c : overflowing) {
    auto stepping = interval(c.period);
    EXPECT_TRUE(stepping(0).events.empty());
    for (double x : c.inputs) {
      const EventQueue queue = stepping(x);
      EXPECT_EQ(queue.events.size(), static_cast<size_t>(kMaxIntervalEvents))
          << c.period << " at " << x;
      // back() on an empty vector is undefined, so the test must stop here if there are no events.
      ASSERT_FALSE(queue.events.empty());
      EXPECT_TRUE(std::isfinite(std::get<double>(queue.events.back())));
    }
  }
}

TEST(EventOperatorsTest, TakeSkipAndMergeFollowTheirCounts) {
  auto events = [](int n) {
    EventQueue queue;
    for (int i = 0; i < n; ++i) queue.events.emplace_back(static_cast<double>(i));
    return queue;
  };
  auto skipTwo = skip(2);
  EXPECT_TRUE(skipTwo(events(1)).events.empty());
  // The first call used up one of the two skips, so one of these three events is dropped.
  EXPECT_EQ(skipTwo(events(3)).events.size(), 2u);
  auto takeTwo = take(2);
  EventQueue first = takeTwo(events(1));
  EXPECT_EQ(first.events.size(), 1u);
  EXPECT_FALSE(first.completed);
  EventQueue second = takeTwo(events(3));
  // One place is left of two, and completion comes in the same queue as the last event taken.
  EXPECT_EQ(second.events.size(), 1u);
  EXPECT_TRUE(second.completed);
  EXPECT_TRUE(takeTwo(events(0)).completed);
  EXPECT_TRUE(take(0)(events(2)).completed);
  EXPECT_EQ(skip(0)(events(2)).events.size(), 2u);

  auto merged = merge();
  EventQueue a = events(1);
  a.completed = true;
  // One completed input is not enough. The merge remembers it, so the next call, which completes
  // the second input, completes the whole.
  EXPECT_FALSE(merged(a, events(0)).completed);
  EventQueue b;
  b.completed = true;
  EXPECT_TRUE(merged(EventQueue(), b).completed);
  EXPECT_TRUE(merged(EventQueue(), EventQueue()).completed);
}

}  // namespace
}  // namespace plimo::fx::scripting::api::reactive_module::ops
