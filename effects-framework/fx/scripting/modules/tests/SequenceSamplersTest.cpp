// Sequences, keyframes, knots, polylines and polybeziers over native option objects (plain
// records standing in for script objects), evaluated at chosen progress values; and option
// objects that lie about their length or hold random contents.
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/animsamplers/SequenceSampler.h"
#include "effects-framework/fx/scripting/modules/animation/Polysamplers.h"
#include "effects-framework/fx/scripting/modules/animation/SamplerValues.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx::scripting::api::animation_module {
namespace {

using reflection::IDynamic;

// A script object as the options reader sees it: named properties, absent ones null.
class Record : public IDynamic {
 public:
  Record() = default;
  Record(std::initializer_list<std::pair<const std::string, Value>> properties)
      : properties_(properties) {}

  // An absent name and a property set to null look the same to the reader. The lookup uses find,
  // because operator[] would insert the missing name and does not compile in a const method.
  Value get(const std::string& name) const override {
    // Each call counts, whether or not the name exists, so a test can bound how many elements a
    // maker asked for.
    ++reads;
    auto found = properties_.find(name);
    return found == properties_.end() ? Value(nullptr) : found->second;
  }
  void set(const std::string& name, const Value& value) override { properties_[name] = value; }
  Value call(const std::string&, const std::vector<Value>&) override { return nullptr; }
  Value callAsFunction(const std::vector<Value>&) override { return nullptr; }
  std::vector<std::string> keys() override { return {}; }
  std::shared_ptr<IScriptingObject> moveToScript(IScriptObjectCreator&) override { return nullptr; }
  bool isNative() override { return false; }
  std::string describe() override { return "record"; }

  // Mutable because get is const and still has to count. The count is never reset, so a record
  // passed to two makers holds the sum of both.
  mutable long reads = 0;

 private:
  std::map<std::string, Value> properties_;
};

// The explicit step to the interface pointer makes the value hold an object. The record is shared
// and not copied, so a test that keeps its own pointer can read the counter afterwards.
Value object(std::shared_ptr<Record> record) {
  return std::shared_ptr<IDynamic>(std::move(record));
}

// Imitates a script array through plain properties: a numeric length and the elements under the
// names "0", "1" and so on. For example, array({0.0, 5.0}) has length 2, "0" and "1"; an empty
// vector gives just a length of 0.
Value array(const std::vector<Value>& elements) {
  auto record = std::make_shared<Record>();
  record->set("length", static_cast<double>(elements.size()));
  for (size_t i = 0; i < elements.size(); ++i) record->set(std::to_string(i), elements[i]);
  return object(record);
}

Value numbers(const std::vector<double>& values) {
  std::vector<Value> elements(values.begin(), values.end());
  return array(elements);
}

std::shared_ptr<Record> options(std::initializer_list<std::pair<const std::string, Value>> p) {
  return std::make_shared<Record>(p);
}

Sampler linear(double from, double to) { return animsamplers::SamplerFactory().linear(from, to); }

// The scalar sampler of a variant, or the sampler of one component.
double at(const SamplerVariant& sampler, double t, size_t component = 0) {
  // A scalar sampler ignores the component. For a map, at() throws std::out_of_range when the
  // component does not exist, so a wrong dimension ends in an exception and not in a stray read.
  if (const auto* scalar = std::get_if<Sampler>(&sampler)) return (*scalar)(t);
  return std::get<SamplerMapWrapper>(sampler).samplers.at(component)(t);
}

// The two ranges do not overlap, so one result tells both which segment ran and how far it was.
// With durations 1 and 1, t = 0.75 is 1.5 of 2 in, that is 0.5 into the second segment, and gives
// 100 + 0.5 * 10 = 105.
SamplerVariant twoSegments(double first, double second) {
  SequenceSamplerBuilder builder;
  builder.addSegment(first, linear(0, 10));
  builder.addSegment(second, linear(100, 110));
  return builder.build();
}

// Runs the construction and throws away its result. The text "no error" stands for success, so an
// expected message that never came shows up as a plain string mismatch. Only std::exception and
// its subclasses are caught; anything else passes through to the test runner.
std::string messageOf(const std::function<SamplerVariant()>& make) {
  try {
    make();
    return "no error";
  } catch (const std::exception& error) {
    return error.what();
  }
}

// What the variant library says when a length is no number.
std::string failedAccessText() {
  // A null value holds no double, so std::get throws std::bad_variant_access. Its text is up to
  // the standard library, which is why it is fetched at run time and not written out as a literal.
  try {
    return std::to_string(std::get<double>(Value(nullptr)));
  } catch (const std::bad_variant_access& error) {
    return error.what();
  }
}

// An aggregate filled by position, so the order of the members is part of every table row. Rows
// that expect a message stop after it and leave the last two members at their defaults.
struct Case {
  const char* what;
  std::function<SamplerVariant()> make;
  // Used only by rows that expect a value, since a failed construction leaves nothing to evaluate.
  double t;
  // A message when the construction fails; else the value expected at t.
  std::string message;
  double value = 0;
  // The exact number of soft errors expected from the evaluation. The default of 0 makes each
  // ordinary row also check that nothing was reported.
  int softErrors = 0;
};

TEST(SequenceSamplersTest, ConstructionsGiveTheirValuesOrTheirMessages) {
  const std::vector<Case> cases = {
      {"durations 1, 1 at 0.5: first at 1", [] { return twoSegments(1, 1); }, 0.5, "", 10},
      {"durations 1, 1 at 0.75: second at 0.5", [] { return twoSegments(1, 1); }, 0.75, "", 105},
      {"durations 1, 1 at 1: second at 1", [] { return twoSegments(1, 1); }, 1, "", 110},
      {"t 1.5: last at 1, reported", [] { return twoSegments(1, 1); }, 1.5, "", 110, 1},
      // Local time -0.5 * 2 / 1 on the first segment; the linear sampler reports it too.
      {"t -0.5: first at -1, reported", [] { return twoSegments(1, 1); }, -0.5, "", -10, 2},
      {"all zero-length: last at 1", [] { return twoSegments(0, 0); }, 0.3, "", 110},
      {"zero-length first skipped at 0", [] { return twoSegments(0, 1); }, 0, "", 100},
      {"sequence of no samplers",
       [] {
         return makeSequenceSampler(*options({{"samplers", array({})}}));
       },
       0.5, "A sequence sampler must have at least one segment"},
      {"polyline [0, 10, 20] at 0.25",
       [] {
         // Without knots the two segments share t equally, half each. At 0.25 the first one is
         // halfway from 0 to 10, which gives 5.
         return makePolylineSampler(*options({{"keyframes", numbers({0, 10, 20})}}));
       },
       0.25, "", 5},
      {"polyline [0, 10, 20] at 0.5 (end of the first segment)",
       [] {
         // At 0.5 the first segment ends and the second begins. Both give 10 there, so the row
         // checks that the curve is continuous, not which segment answers.
         return makePolylineSampler(*options({{"keyframes", numbers({0, 10, 20})}}));
       },
       0.5, "", 10},
      {"polyline [0, 10, 20] at 0.75",
       [] {
         return makePolylineSampler(*options({{"keyframes", numbers({0, 10, 20})}}));
       },
       0.75, "", 15},
      {"polyline [0, 10] knots [0, 4] at 0.5",
       [] {
         // Knots are scaled by the last one, so only their proportions matter: 0.5 * 4 = 2 is half
         // of the single segment.
         return makePolylineSampler(
             *options({{"keyframes", numbers({0, 10})}, {"knots", numbers({0, 4})}}));
       },
       0.5, "", 5},
      {"polyline knots [0, 3, 4] at 0.5",
       [] {
         // Here 0.5 * 4 = 2 lies two thirds into the first segment, whose length is 3, so the
         // value is 10 * 2 / 3.
         return makePolylineSampler(
             *options({{"keyframes", numbers({0, 10, 20})}, {"knots", numbers({0, 3, 4})}}));
       },
       0.5, "", 20.0 / 3},
      {"polyline knots [0, 3, 4] at 0.875",
       [] {
         // Here 0.875 * 4 = 3.5 is halfway between knots 3 and 4, so the value is halfway between
         // 10 and 20.
         return makePolylineSampler(
             *options({{"keyframes", numbers({0, 10, 20})}, {"knots", numbers({0, 3, 4})}}));
       },
       0.875, "", 15},
      {"knots [0, 0, 1] at 0: the second keyframe",
       [] {
         // Equal neighbouring knots are allowed and make a segment of length zero. It is passed
         // over even at t = 0, so the curve starts at 10 and the keyframe 0 never appears.
         return makePolylineSampler(
             *options({{"keyframes", numbers({0, 10, 20})}, {"knots", numbers({0, 0, 1})}}));
       },
       0, "", 10},
      {"knots [0, 0]: always the last keyframe",
       [] {
         // The whole is zero long, so no share of it can be computed. The last segment at its end
         // decides, and t has no influence.
         return makePolylineSampler(
             *options({{"keyframes", numbers({0, 10})}, {"knots", numbers({0, 0})}}));
       },
       0.2, "", 10},
      {"knots [0, 2, 1]",
       [] {
         return makePolylineSampler(
             *options({{"keyframes", numbers({0, 10, 20})}, {"knots", numbers({0, 2, 1})}}));
       },
       0, "Knots for polyline/polybezier have to be in ascending order."},
      {"NaN knot",
       [] {
         // NaN makes every ordered comparison false, so a test for a descending pair alone would
         // let it through. The row requires it to be refused like a descending knot.
         return makePolylineSampler(*options(
             {{"keyframes", numbers({0, 10, 20})}, {"knots", numbers({0, std::nan(""), 1})}}));
       },
       0, "Knots for polyline/polybezier have to be in ascending order."},
      {"knots [1, 2, 3]",
       [] {
         // These knots do ascend; the only rule they break is the start at zero.
         return makePolylineSampler(
             *options({{"keyframes", numbers({0, 10, 20})}, {"knots", numbers({1, 2, 3})}}));
       },
       0, "First knot has to be zero."},
      {"two knots for three keyframes",
       [] {
         return makePolylineSampler(
             *options({{"keyframes", numbers({0, 10, 20})}, {"knots", numbers({0, 1})}}));
       },
       0,
       "Wrong number of knots specified for polyline/polybezier. Please specify one knot per "
       "keyframe."},
      {"knots not an array",
       [] {
         return makePolylineSampler(*options({{"keyframes", numbers({0, 10})}, {"knots", 3.0}}));
       },
       0, "Invalid knots specified for polyline/polybezier"},
      {"knots holding a string",
       [] {
         // A string that reads as a number is still not a number: nothing is converted, and one
         // such element refuses the whole knot array.
         return makePolylineSampler(*options(
             {{"keyframes", numbers({0, 10})}, {"knots", array({0.0, std::string("1")})}}));
       },
       0, "Invalid knots specified for polyline/polybezier"},
      {"no keyframes", [] { return makePolylineSampler(*options({})); }, 0,
       "Please specify keyframes for polyline/polybezier"},
      {"keyframes not an array",
       [] {
         return makePolylineSampler(*options({{"keyframes", std::string("x")}}));
       },
       0, "Invalid keyframes argument to polyline/polybezier"},
      {"one keyframe",
       [] {
         return makePolylineSampler(*options({{"keyframes", numbers({1})}}));
       },
       0, "Polyline/Polybezier needs at least two keyframes"},
      {"array keyframes [[0, 0], [1, 2]]: component 1 at 0.5",
       [] {
         // Each inner array is one keyframe with two components. Component 1 runs from 0 to 2 and
         // gives 1 at 0.5, while component 0 would give 0.5, so a mix-up of the two is noticed.
         return makePolylineSampler(
             *options({{"keyframes", array({numbers({0, 0}), numbers({1, 2})})}}));
       },
       0.5, "", 1},
      {"array keyframes of two lengths",
       [] {
         return makePolylineSampler(
             *options({{"keyframes", array({numbers({0, 0}), numbers({1, 2, 3})})}}));
       },
       0, "All sampler input keyframes must have the same dimension"},
      {"an array and a number",
       [] {
         return makePolylineSampler(*options({{"keyframes", array({numbers({0, 0}), 1.0})}}));
       },
       0, "Invalid sampler arguments"},
      {"polybezier [0, 1] at 0.5",
       [] {
         // At 0.5 a cubic Bezier weighs its four points by 0.125, 0.375, 0.375 and 0.125. The end
         // points are 0 and 1, and the expected value puts the inner points at 1/7 and 4/7 when no
         // tangents are given, about 0.392857 in all.
         return makePolybezierSampler(*options({{"keyframes", numbers({0, 1})}}));
       },
       0.5, "", 0.375 / 7 + 0.375 * 4 / 7 + 0.125},
      {"polybezier [0, 1] tangents [1, 1] at 0.5",
       [] {
         // With given tangents the curve is symmetric: inner points that add up to 1 yield 0.375 *
         // 1 + 0.125 = 0.5.
         return makePolybezierSampler(
             *options({{"keyframes", numbers({0, 1})}, {"tangents", numbers({1, 1})}}));
       },
       0.5, "", 0.5},
      {"polybezier [0, [1, 1]]",
       [] {
         // The polybezier has its own wording for mixed keyframes; a polyline given a number and
         // an array says "Invalid sampler arguments".
         return makePolybezierSampler(*options({{"keyframes", array({0.0, numbers({1, 1})})}}));
       },
       0, "Invalid argument"},
      {"polybezier arrays of two lengths",
       [] {
         return makePolybezierSampler(
             *options({{"keyframes", array({numbers({0, 1}), numbers({1, 1, 1})})}}));
       },
       0, "Keyframes must have same dimension"},
      {"polybezier with three tangents for two keyframes",
       [] {
         return makePolybezierSampler(
             *options({{"keyframes", numbers({0, 1})}, {"tangents", numbers({1, 1, 1})}}));
       },
       0, "Please specify a tangent for each keyframe of a polybezier"},
      {"polybezier tangents not an array",
       [] {
         return makePolybezierSampler(
             *options({{"keyframes", numbers({0, 1})}, {"tangents", true}}));
       },
       0, "Invalid tangents argument for polybezier"},
      {"sequence without samplers", [] { return makeSequenceSampler(*options({})); }, 0,
       "Please specify samplers for sequence"},
      {"sequence samplers not an object",
       [] {
         return makeSequenceSampler(*options({{"samplers", 2.0}}));
       },
       0, "Expected an array for samplers"},
      {"sequence samplers holding a number",
       [] {
         return makeSequenceSampler(*options({{"samplers", numbers({1})}}));
       },
       0, "Expected: an instance of Animation.samplers in sequence array"},
      {"sequence samplers without a numeric length",
       [] {
         // The record has no length property, so the reader gets null where it wants a double. The
         // text of the variant library's exception reaches the caller unchanged.
         return makeSequenceSampler(*options({{"samplers", object(options({}))}}));
       },
       0, failedAccessText()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.message.empty()) {
      EXPECT_EQ(messageOf(c.make), c.message);
      continue;
    }
    // The sampler is built before the recorder exists, so the expected count refers to the
    // evaluation alone.
    const SamplerVariant sampler = c.make();
    testsupport::SoftErrorRecorder softErrors;
    // Array results are read at component 1, so a table row with array keyframes must have at
    // least two components and state the value of the second.
    const size_t component = std::holds_alternative<SamplerMapWrapper>(sampler) ? 1 : 0;
    EXPECT_NEAR(at(sampler, c.t, component), c.value, 1e-12);
    EXPECT_EQ(softErrors.count(), static_cast<size_t>(c.softErrors));
  }
}

TEST(SequenceSamplersTest, BuilderCopiesShareSegmentsAndKeepOneDimension) {
  SequenceSamplerBuilder builder;
  EXPECT_EQ(messageOf([&] { return builder.build(); }),
            "A sequence sampler must have at least one segment");
  builder.addSegment(1, SamplerMapWrapper{{linear(0, 1), linear(0, 2)}});
  // The copy is made after the first segment was added, and from then on both builders work on the
  // same store of segments.
  SequenceSamplerBuilder copy = builder;
  copy.addSegment(1, SamplerMapWrapper{{linear(5, 6), linear(7, 8)}});
  // The original builds what the copy added.
  EXPECT_DOUBLE_EQ(at(builder.build(), 1.0, 1), 8);
  // The lambda has to return a sampler variant, so it ends in build(); the message is the same
  // whether the add or the build throws. This one mixes a scalar with a store of two-component
  // segments, the next one a component count of 1 with 2.
  EXPECT_EQ(messageOf([&] {
              builder.addSegment(1, linear(0, 1));
              return builder.build();
            }),
            "All segments in a sequence sampler must have the same dimension");
  EXPECT_EQ(messageOf([&] {
              builder.addSegment(1, SamplerMapWrapper{{linear(0, 1)}});
              return builder.build();
            }),
            "All segments in a sequence sampler must have the same dimension");
  // Refused segments left it as it was.
  EXPECT_DOUBLE_EQ(at(builder.build(), 0.25, 0), 0.5);
  // A copy made before the first segment gets a store of its own.
  SequenceSamplerBuilder empty;
  // Nothing has been added yet, so there is no common store. The segment added through the copy
  // must therefore not turn up in the builder it was copied from.
  SequenceSamplerBuilder early = empty;
  early.addSegment(1, linear(0, 1));
  EXPECT_EQ(messageOf([&] { return empty.build(); }),
            "A sequence sampler must have at least one segment");
  try {
    // Goes past the builder straight to the sampler class, which has a check and a wording of its
    // own for an empty list.
    animsamplers::SequenceSampler<double> none(
        std::vector<animsamplers::SequenceSegment<double>>{});
    ADD_FAILURE() << "made without segments";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Sequence sampler has to have at least one segment.");
  }
}

TEST(SequenceSamplersTest, LiftedMakersTakeNumbersOrArraysOfOneLength) {
  // The maker is called once per component and gets that component of each keyframe in turn: a[0]
  // from the first keyframe, a[1] from the second.
  const NumberMaker maker = [](const std::vector<double>& a) { return linear(a[0], a[1]); };
  auto lift = [&](Value a, Value b) {
    return liftSamplerMaker(maker, {readKeyframe(a), readKeyframe(b)});
  };
  // The arrays are paired by index: component 0 runs from 0 to 2 and component 1 from 1 to 3, so
  // component 1 gives 2 at 0.5.
  const SamplerVariant pair = lift(numbers({0, 1}), numbers({2, 3}));
  ASSERT_EQ(std::get<SamplerMapWrapper>(pair).samplers.size(), 2u);
  EXPECT_DOUBLE_EQ(at(pair, 0.5, 1), 2);
  EXPECT_EQ(messageOf([&] { return lift(numbers({0, 1}), 2.0); }), "Invalid sampler arguments");
  EXPECT_EQ(messageOf([&] {
              return lift(numbers({0, 1}), numbers({2}));
            }),
            "All sampler input keyframes must have the same dimension");
  // Two empty arrays agree in length, so this is no error: the result is a map without any
  // component.
  EXPECT_TRUE(std::get<SamplerMapWrapper>(lift(numbers({}), numbers({}))).samplers.empty());
  EXPECT_EQ(messageOf([&] { return lift(std::string("1"), 2.0); }), "Invalid sampler arguments");
}

// At each knot's share of t, a polyline over ascending knots gives that knot's keyframe.
TEST(SequenceSamplersTest, PolylineHitsEveryKeyframeAtItsKnot) {
  // A fixed seed, so a failing round can be run again with the same build.
  std::mt19937 random(26);
  // Knot steps and values of effect-sized animations; a step a thousand times shorter than the
  // whole magnifies the rounding of t * total beyond 1e-9.
  std::uniform_real_distribution<double> step(0.5, 10);
  std::uniform_real_distribution<double> value(-100, 100);
  for (int round = 0; round < 200; ++round) {
    // Between 2 and 31 keyframes; two is the least a polyline accepts.
    const size_t count = 2 + random() % 30;
    std::vector<double> knots{0};
    std::vector<double> keyframes{value(random)};
    for (size_t i = 1; i < count; ++i) {
      // Each step is at least 0.5, so the knots rise strictly and no segment has length zero. With
      // equal knots a keyframe could be skipped, and the check below would not hold.
      knots.push_back(knots.back() + step(random));
      keyframes.push_back(value(random));
    }
    const SamplerVariant polyline = makePolylineSampler(
        *options({{"keyframes", numbers(keyframes)}, {"knots", numbers(knots)}}));
    for (size_t i = 0; i < count; ++i) {
      // The first knot gives t = 0 and the last exactly 1. In between, rounding may put t just to
      // either side of the knot; both neighbouring segments meet in the keyframe, so the result
      // stays close. Values differ by up to 200 over a step of 0.5 or more, so an error in knot
      // time grows at most 400 times.
      EXPECT_NEAR(at(polyline, knots[i] / knots.back()), keyframes[i], 1e-9)
          << "round " << round << " knot " << i;
    }
  }
}

// An object that claims a length it does not have, counting what is read from it.
std::shared_ptr<Record> claiming(double length) {
  auto record = std::make_shared<Record>();
  // Only "0" and "1" exist below; any higher index would read as null.
  record->set("length", length);
  record->set("0", 1.0);
  record->set("1", 2.0);
  return record;
}

TEST(SequenceSamplersTest, LengthClaimsAreNeitherTrustedNorReserved) {
  // The middle value is 2^24 + 1, one more than the largest length still accepted; the other two
  // are far beyond it. All must be refused from the length alone.
  for (double length : {4e9, 16777217.0, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(length);
    auto keyframes = claiming(length);
    EXPECT_EQ(messageOf([&] {
                return makePolylineSampler(*options({{"keyframes", object(keyframes)}}));
              }),
              "Invalid keyframes argument to polyline/polybezier");
    // The keyframes are valid here, so the message can only come from the knots.
    EXPECT_EQ(messageOf([&] {
                return makePolylineSampler(*options(
                    {{"keyframes", numbers({0, 1})}, {"knots", object(claiming(length))}}));
              }),
              "Invalid knots specified for polyline/polybezier");
    EXPECT_EQ(messageOf([&] {
                return makeSequenceSampler(*options({{"samplers", object(claiming(length))}}));
              }),
              "Expected an array for samplers");
    // One read is the length itself, so no element was touched before the refusal.
    EXPECT_LE(keyframes->reads, 1);
  }
  // Fault: a claim within bounds read every claimed element before any was checked, 2^24 of
  // them in 11 s. Reading stops at the first element that fails its reader's test; the
  // messages stay.
  {
    // The length is exactly at the limit and passes, but there are no elements: index 0 already
    // reads as null, which none of the readers accepts.
    auto hollow = std::make_shared<Record>();
    hollow->set("length", 16777216.0);
    EXPECT_EQ(messageOf([&] {
                return makePolylineSampler(*options({{"keyframes", object(hollow)}}));
              }),
              "Invalid sampler arguments");
    EXPECT_EQ(messageOf([&] {
                return makePolybezierSampler(*options({{"keyframes", object(hollow)}}));
              }),
              "Invalid argument");
    auto hollowKnots = std::make_shared<Record>();
    hollowKnots->set("length", 16777216.0);
    EXPECT_EQ(messageOf([&] {
                return makePolylineSampler(
                    *options({{"keyframes", numbers({0, 1})}, {"knots", object(hollowKnots)}}));
              }),
              "Invalid knots specified for polyline/polybezier");
    auto hollowSamplers = std::make_shared<Record>();
    hollowSamplers->set("length", 16777216.0);
    EXPECT_EQ(messageOf([&] {
                return makeSequenceSampler(*options({{"samplers", object(hollowSamplers)}}));
              }),
              "Expected: an instance of Animation.samplers in sequence array");
    // The first record went through two makers, so its limit of 6 covers both calls together. The
    // other two were read by one maker each.
    for (const auto* record : {hollow.get(), hollowKnots.get(), hollowSamplers.get()}) {
      EXPECT_LE(record->reads, 6) << "the length and the first elements only";
    }
  }
  // NaN and negative lengths count no element.
  for (double length : {std::nan(""), -1.0}) {
    // The object does hold two numbers, yet its length decides and none of them counts. Converting
    // NaN or -1 straight to an unsigned size is undefined in C++, so such lengths have to be
    // sorted out before any conversion.
    EXPECT_EQ(messageOf([&] {
                return makePolylineSampler(*options({{"keyframes", object(claiming(length))}}));
              }),
              "Polyline/Polybezier needs at least two keyframes");
  }
  // A million keyframes are a real array: read, built and evaluated.
  std::vector<double> many(1000000);
  // Each keyframe equals its index, so the polyline is a straight line from 0 to 999999 and its
  // middle is 999999 / 2 = 499999.5.
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i);
  const SamplerVariant polyline = makePolylineSampler(*options({{"keyframes", numbers(many)}}));
  EXPECT_NEAR(at(polyline, 0.5), 499999.5, 1e-6);
}

// Random and mutated option objects: every call either builds a sampler that evaluates or
// throws one of the documented errors; nothing else escapes and nothing hangs.
TEST(SequenceSamplersTest, HostileOptionsFailWithTheirMessages) {
  std::mt19937 random(2026);
  // Gives 0 to n - 1; n must be positive, as it is the divisor.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Held in a std::function because the lambda calls itself for nested arrays.
  std::function<Value(int)> randomValue = [&](int depth) -> Value {
    // The first six cases are plain values, the last three arrays or objects. Below depth 2 only
    // plain values are drawn, which ends the recursion.
    switch (pick(depth > 2 ? 6 : 9)) {
      case 0:
        return nullptr;
      case 1:
        return pick(2) == 0;
      case 2:
        // Whole numbers from -2 to 4, so negative, zero and repeated values all turn up as knots
        // or tangents.
        return static_cast<double>(pick(7)) - 2;
      case 3:
        return std::nan("");
      case 4:
        return std::string("7");
      case 5:
        return std::numeric_limits<double>::infinity();
      case 6: {
        std::vector<Value> elements;
        for (int i = pick(5); i > 0; --i) elements.push_back(randomValue(depth + 1));
        return array(elements);
      }
      case 7:
        // One length is above the limit, the other negative; both contradict the two elements the
        // object really has.
        return object(claiming(pick(2) == 0 ? 4e9 : -3));
      default: {
        std::vector<double> values;
        for (int i = pick(5); i > 0; --i) values.push_back(pick(10));
        return numbers(values);
      }
    }
  };
  const std::vector<std::string> names = {"keyframes", "knots", "tangents", "samplers"};
  int built = 0;
  for (int round = 0; round < 3000; ++round) {
    auto given = std::make_shared<Record>();
    // Start from a valid polyline and mutate some of it, or make everything up.
    if (pick(2) == 0) {
      given->set("keyframes", numbers({0, 10, 20}));
      given->set("knots", numbers({0, 1, 2}));
    }
    // Up to three changes, which may hit the same name twice, the later one winning. With none,
    // half of the rounds keep their valid polyline and the others stay empty.
    for (int i = pick(4); i > 0; --i) given->set(names[pick(4)], randomValue(0));
    // All three makers get the same object, so each also meets properties meant for another.
    for (const auto& make : {makePolylineSampler, makePolybezierSampler, makeSequenceSampler}) {
      // Only std::runtime_error counts as a documented failure. Types outside that family, such as
      // std::bad_alloc, std::length_error or std::bad_variant_access, leave the loop and fail the
      // test.
      try {
        const SamplerVariant sampler = make(*given);
        testsupport::SoftErrorRecorder quiet;
        if (const auto* scalar = std::get_if<Sampler>(&sampler)) {
          (*scalar)(0.5);
        } else {
          // A map without components passes too: there is nothing to evaluate and it counts as
          // built.
          for (const Sampler& s : std::get<SamplerMapWrapper>(sampler).samplers) s(0.5);
        }
        // Reached only after the evaluation, so a sampler that throws when called is not counted.
        ++built;
      } catch (const std::runtime_error&) {
      }
    }
  }
  // Without this the test would also pass if every construction were refused. The unchanged
  // polylines make sure that some succeed.
  EXPECT_GT(built, 0);
}

}  // namespace
}  // namespace plimo::fx::scripting::api::animation_module
