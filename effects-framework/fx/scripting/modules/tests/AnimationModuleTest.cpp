// The Animation module through scripts: time and value drivers on a hand-set frame clock,
// samplers and their wrappers, `animate` with each kind of sampler, and the argument errors.
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/fx/scripting/modules/tests/DocumentModuleFixture.h"

namespace plimo::fx::testing {
namespace {

using ::testing::HasSubstr;

// The text in front of an error raised by native code. Some tests look for it alone and some
// compare it joined with the exact message.
constexpr char kNative[] = "Exception in native code while calling a function: ";

// Runs scripts over a document with one colour texture. The tests share the script names `p` (the
// animated signal progressAt reads) and `done` (the completions counted by `driven`), so a test
// that uses progressAt must assign `p` first.
class AnimationModuleTest : public DocumentModuleTest {
 protected:
  void SetUp() override { prepare(); }
  // May be called again within a test: it loads a new document and starts a new executor, so
  // script variables and drivers of the earlier one are left behind.
  void prepare(std::optional<manifest::ScriptApiFeatureFlags> features = std::nullopt) {
    load(R"({"modelName": "textures", "children": [
               {"modelName": "colorTexture", "identifier": "c", "name": "paint"}]})",
         features);
    // `driven` subscribes to the completion before it animates, so a completion cannot fall before
    // the subscription. It counts an event only if its value is exactly true.
    exec(
        "var done = 0;"
        "function driven(d) {"
        "  d.onCompleted().subscribe(function (e) { if (e === true) done++; });"
        "  return A.animate(d, S.linear(0, 1));"
        "}"
        // The progress a constant value driver holds: samplers at any t in [0, 1].
        "function at(sampler, t) { return A.animate(A.valueDriver(t, 0, 1), sampler); }");
  }
  // Ticks first and reads afterwards, so the value belongs to the frame at the given time.
  double progressAt(double milliseconds) {
    tickAt(milliseconds);
    return execNumber("p.lastValue");
  }
};

TEST_F(AnimationModuleTest, OnceDriverRunsItsDurationAndCompletesOnce) {
  tickAt(0);
  exec("var d = A.timeDriver(1000); var p = driven(d); d.start();");
  EXPECT_DOUBLE_EQ(progressAt(500), 0.5);
  EXPECT_EQ(execNumber("done"), 0);
  EXPECT_DOUBLE_EQ(progressAt(1000), 1.0);
  EXPECT_EQ(execNumber("done"), 1);
  EXPECT_DOUBLE_EQ(progressAt(1500), 1.0);
  EXPECT_EQ(execNumber("done"), 1);
  // Several ticks and reads later there is still one component of each kind: reading the signal
  // again must not build another.
  EXPECT_EQ(componentCount("Progress"), 1u);
  EXPECT_EQ(componentCount("OnCompleted"), 1u);
}

// Fault: a completion source nothing subscribed to saw no frames, so one subscribed after its
// driver had completed reported that completion late.
TEST_F(AnimationModuleTest, ACompletionSubscribedLateReportsOnlyLaterCompletions) {
  tickAt(0);
  // The completion source is made here, but nothing subscribes to it until after the driver has
  // ended at 1000 ms.
  exec("var d = A.timeDriver(1000); d.start(); var c = d.onCompleted();");
  tickAt(500);
  tickAt(1000);
  tickAt(1500);
  exec("c.subscribe(function (e) { done++; });");
  // The earlier end must not be reported in this first tick after the subscription.
  tickAt(2000);
  EXPECT_EQ(execNumber("done"), 0);
  // The clock stands at 2000 ms, so the second run ends at 3000 ms and gives the one completion
  // expected.
  exec("d.reset(); d.start();");
  tickAt(2500);
  tickAt(3000);
  EXPECT_EQ(execNumber("done"), 1);
}

// Fault: a driver's clock moved only when one of its signals was read, and `animate` read it
// only when read itself, so a driver stopped, started again or ended unread stood where its last
// read had left it.
TEST_F(AnimationModuleTest, ADriverMovesWithTimeWhetherOrNotItIsRead) {
  struct Case {
    const char* maker;
    // Pairs of a tick time in milliseconds and the driver method called right after that tick.
    std::vector<std::pair<int, const char*>> calls;
    int readAt;
    double progress;
    bool running;
  };
  // Progress runs from 0 to 100 over 1000 ms. Stopped at 304 and started at 608, a driver read at
  // 800 has run 304 + 192 = 496 ms, which gives 49.6. Started again after its end without a reset
  // it stays at 100 and does not run; with a reset at 1200 it has run 96 ms by 1296, which gives
  // 9.6.
  const Case cases[] = {
      {"timeDriver", {{288, "stop"}}, 496, 28.8, false},
      {"timeDriver", {{304, "stop"}, {608, "start"}}, 800, 49.6, true},
      {"loopTimeDriver", {{304, "stop"}, {608, "start"}}, 800, 49.6, true},
      {"timeDriver", {{1200, "start"}}, 1296, 100, false},
      {"timeDriver", {{1200, "reset"}, {1200, "start"}}, 1296, 9.6, true},
  };
  for (const Case& c : cases) {
    // A fresh executor for each row, so that no driver of an earlier row is left in the graph.
    prepare();
    tickAt(0);
    exec(std::string("var d = A.") + c.maker +
         "(1000), p = A.animate(d, S.linear(0, 100)), r = d.isRunning(); d.start();");
    // Nothing is read inside this loop, which is the point of the test. Call times must be
    // multiples of 16 no later than readAt, or the call is not made.
    for (int ms = 16; ms <= c.readAt; ms += 16) {
      tickAt(ms);
      for (const auto& [at, call] : c.calls) {
        if (at == ms) exec(std::string("d.") + call + "();");
      }
    }
    EXPECT_NEAR(execNumber("p.lastValue"), c.progress, 1e-9) << c.maker << " read at " << c.readAt;
    EXPECT_EQ(execString("String(r.lastValue)"), c.running ? "true" : "false")
        << c.maker << " read at " << c.readAt;
  }
}

TEST_F(AnimationModuleTest, DurationsAreWholeNonNegativeMilliseconds) {
  struct Case {
    const char* maker;
    double duration;
    double at;
    double progress;
  };
  // A duration is cut to whole milliseconds: 2.9 becomes 2, so 1 ms is half of it and 2 ms the
  // end. A negative one acts as 0. The loop at 2500 ms is 500 ms into its third round, and the
  // yoyo at 1500 ms is half way back.
  const std::vector<Case> cases = {
      {"timeDriver", 0, 0, 1.0},           {"loopTimeDriver", 0, 0, 0.0},
      {"yoyoTimeDriver", 0, 0, 1.0},       {"timeDriver", -5, 0, 1.0},
      {"timeDriver", 2.9, 1, 0.5},         {"timeDriver", 2.9, 2, 1.0},
      {"loopTimeDriver", 1000, 2500, 0.5}, {"yoyoTimeDriver", 1000, 500, 0.5},
      {"yoyoTimeDriver", 1000, 1000, 1.0}, {"yoyoTimeDriver", 1000, 1500, 0.5},
      {"yoyoTimeDriver", 1000, 2000, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.maker) + " " + std::to_string(c.duration) + " at " +
                 std::to_string(c.at));
    // Puts the clock back to the common start, since the row before may have left it as late as
    // 12000 or 12500 ms.
    tickAt(10000);
    exec("var d = A." + std::string(c.maker) + "(" + std::to_string(c.duration) +
         "); var p = driven(d); d.start();");
    EXPECT_DOUBLE_EQ(progressAt(10000 + c.at), c.progress);
  }
  // Once with duration 0 starts and stops within its first evaluation: no tick sees it running,
  // so no completion fires, and it stays at 1.
  tickAt(20000);
  // The rows above counted completions of their own, so the counter starts again from 0.
  exec("done = 0; var d = A.timeDriver(0); var p = driven(d); d.start();");
  progressAt(20001);
  EXPECT_DOUBLE_EQ(progressAt(20002), 1.0);
  EXPECT_EQ(execNumber("done"), 0);
}

TEST_F(AnimationModuleTest, StopFreezesAndStartResumesFromTheSameProgress) {
  tickAt(0);
  exec("var d = A.timeDriver(1000); var p = driven(d); d.start();");
  EXPECT_DOUBLE_EQ(progressAt(300), 0.3);
  exec("d.stop();");
  // The 2000 ms that pass while the driver is stopped add nothing.
  EXPECT_DOUBLE_EQ(progressAt(2300), 0.3);
  EXPECT_EQ(execNumber("done"), 1);  // running to stopped is a completion
  // The second start meets a running driver and must not move its start: 100 ms later progress is
  // 0.4, not less.
  exec("d.start(); d.start();");
  EXPECT_DOUBLE_EQ(progressAt(2300), 0.3);
  EXPECT_DOUBLE_EQ(progressAt(2400), 0.4);
  // All three calls fall between two ticks, and their order counts: the reset clears the 0.4
  // reached before, so the new run begins at 2400 ms.
  exec("d.stop(); d.reset(); d.start();");
  EXPECT_DOUBLE_EQ(progressAt(2400), 0.0);
  EXPECT_DOUBLE_EQ(progressAt(2900), 0.5);
}

// A clock that steps back behind the start counts as no time, not as 49.7 days.
TEST_F(AnimationModuleTest, ClockSteppingBackGivesNoElapsedTime) {
  tickAt(5000);
  exec("var d = A.loopTimeDriver(1000); var p = driven(d); d.start();");
  EXPECT_DOUBLE_EQ(progressAt(5250), 0.25);
  // 4000 ms lies before the start at 5000 ms, so the elapsed time is taken as zero.
  EXPECT_DOUBLE_EQ(progressAt(4000), 0.0);
  // 50 days and 750 ms after the start. That is 4320000750 ms, more than 32 bits can count: a
  // wrapped count would leave 25033454 ms and a progress of 0.454. The whole days are a multiple
  // of the 1000 ms loop, so 0.75 remains.
  tickAtNanoseconds(5000000000LL + 50LL * 24 * 3600 * 1000000000LL + 750000000LL);
  EXPECT_DOUBLE_EQ(execNumber("p.lastValue"), 0.75);
}

TEST_F(AnimationModuleTest, TriggerMethodsExistOnlyWithTheSecondFeatureByte) {
  EXPECT_EQ(execString("typeof A.timeDriver(1).setStartTrigger"), "undefined");
  // The feature flags are read at start, so the executor has to be made anew to get the trigger
  // methods.
  prepare(featureByte(1));
  EXPECT_EQ(execString("[typeof A.timeDriver(1).setStartTrigger,"
                       " typeof A.timeDriver(1).setStopTrigger,"
                       " typeof A.timeDriver(1).setResetTrigger].join()"),
            "function,function,function");
  // A number is no event source, and the refusal comes from native code.
  EXPECT_THAT(errorOf("A.timeDriver(1).setStartTrigger(5)"), HasSubstr(kNative));
  // A gate that fires when a 100 ms driver ends starts the second driver; its own end stops a
  // loop, whose completion then fires once.
  tickAt(0);
  // gateDriver reaches 1 at 100 ms and the gate starts `d`. The tick at 600 ms is the first to see
  // `d` at 0.3 or above, and that stops the loop. Only the loop goes through `driven`, so `done`
  // counts its completion alone.
  exec(
      "var gateDriver = A.timeDriver(100);"
      "var gate = A.animate(gateDriver, S.linear(0, 1)).ge(1).onOn();"
      "var d = A.timeDriver(1000); var p = A.animate(d, S.linear(0, 1)); d.setStartTrigger(gate);"
      "var loop = A.loopTimeDriver(50); var lp = driven(loop); loop.start();"
      "loop.setStopTrigger(A.animate(d, S.linear(0, 1)).ge(0.3).onOn());"
      "gateDriver.start();");
  EXPECT_DOUBLE_EQ(progressAt(50), 0.0);
  progressAt(100);
  // Started in the tick the gate fired, at 100 ms: half way at 600 ms.
  EXPECT_DOUBLE_EQ(progressAt(600), 0.5);
  progressAt(1000);
  EXPECT_EQ(execNumber("done"), 1);
  EXPECT_EQ(componentCount("StartTrigger"), 1u);
  EXPECT_EQ(componentCount("StopTrigger"), 1u);
}

TEST_F(AnimationModuleTest, ValueDriverMapsItsRangeOntoProgress) {
  struct Case {
    double value, min, max, progress;
  };
  // Progress is (value - min) / (max - min), held within 0 and 1. A reversed range works the same
  // way: 12 in 20..10 gives -8 / -10 = 0.8. In an empty range a value at the bound gives 0 and one
  // above it gives 1.
  const std::vector<Case> cases = {{15, 10, 20, 0.5}, {5, 10, 20, 0},    {25, 10, 20, 1},
                                   {12, 20, 10, 0.8}, {15, 20, 10, 0.5}, {3, 3, 3, 0},
                                   {4, 3, 3, 1}};
  for (const Case& c : cases) {
    exec("var p = A.animate(A.valueDriver(" + std::to_string(c.value) + ", " +
         std::to_string(c.min) + ", " + std::to_string(c.max) + "), S.linear(0, 1));");
    tickAt(1);
    EXPECT_DOUBLE_EQ(execNumber("p.lastValue"), c.progress)
        << c.value << " in " << c.min << ".." << c.max;
  }
  EXPECT_THAT(errorOf("A.valueDriver('x', 0, 1)"), HasSubstr("Type mismatch. Expected: double"));
}

TEST_F(AnimationModuleTest, AnimateTakesEachKindOfSampler) {
  // At progress 0.5 the three channels of `map` lie half way between their ends: 0 and 2 give 1,
  // 10 and 12 give 11, 20 and 22 give 21.
  exec(
      "var d = A.valueDriver(0.5, 0, 1);"
      "var one = A.animate(d, S.linear(0, 10));"
      "var map = A.animate(d, S.linear([0, 10, 20], [2, 12, 22]));"
      "var m0 = map.get(0), m1 = map.get(1), m2 = map.get(2);"
      "T.get('paint').color = A.animate(d, S.RGBA(S.linear([1, 0, 0, 1], [1, 1, 0, 1])));");
  tickAt(1);
  EXPECT_DOUBLE_EQ(execNumber("one.lastValue"), 5);
  EXPECT_EQ(execString("[m0.lastValue, m1.lastValue, m2.lastValue].join()"), "1,11,21");
  // One component per channel: one for the scalar, three for the map and four for the colour.
  EXPECT_EQ(componentCount("AnimationContext"), 1u + 3u + 4u);
  // Half green: 0.5 * 255 truncates to 127.
  const auto& paint = static_cast<const model::ColorTexture&>(*document_->textures[0]);
  EXPECT_EQ(paint.color, 0xFFFF7F00);
  // Arguments in the wrong order, a number in place of a sampler, and no sampler: none of them
  // matches an overload.
  for (const char* call : {"A.animate(S.linear(0, 1), d)", "A.animate(d, 5)", "A.animate(d)"}) {
    EXPECT_THAT(errorOf(call), HasSubstr("Matching method overload not found")) << call;
  }
}

TEST_F(AnimationModuleTest, WrappersAndFactoryCheckTheirArguments) {
  exec("var w = S.constant([1, 2]);");
  EXPECT_EQ(execString("[S.constant(3) instanceof Object, typeof w.get].join()"), "true,function");
  // Indices outside 0 and 1 are reported as a missing component, even one too large for 32 bits.
  for (const char* call : {"w.get(2)", "w.get(-1)", "w.get(1e10)"}) {
    EXPECT_EQ(errorOf(call), std::string(kNative) + "Sampler for this component not found") << call;
  }
  EXPECT_THAT(errorOf("w.get('1')"), HasSubstr("Type mismatch. Expected: int64_t"));
  EXPECT_THAT(errorOf("w.get(NaN)"), HasSubstr("Type mismatch. Expected: int64_t"));
  // A fractional index is cut towards zero: 1.9 picks component 1, whose constant is 2, and -0.5
  // picks component 0, whose constant is 1. NaN cannot become an integer and is refused above as a
  // type mismatch.
  exec("var second = at(w.get(1.9), 0.5); var first = at(w.get(-0.5), 0.5);");
  exec("var sig = A.animate(A.valueDriver(0.5, 0, 1), S.linear([0, 0], [1, 1])).get(1);");
  EXPECT_THAT(errorOf("A.animate(A.valueDriver(0.5, 0, 1), S.linear([0], [1])).get(3)"),
              HasSubstr("Signal for this component not found"));
  tickAt(1);
  EXPECT_EQ(execString("[second.lastValue, first.lastValue, sig.lastValue].join()"), "2,1,0.5");
  EXPECT_THAT(errorOf("S.RGBA(S.constant([1, 2, 3]))"),
              HasSubstr("Need exactly 4 color components"));
  EXPECT_THAT(errorOf("S.frame()"), HasSubstr("Matching method overload not found"));
  EXPECT_THAT(errorOf("S.frame(1, 2, 3)"), HasSubstr("Matching method overload not found"));
  EXPECT_THAT(errorOf("A.samplers = 1"),
              HasSubstr("Attempting to set a read-only property: samplers"));
  // Each read of `samplers` gives a new object, so two reads are not identical.
  EXPECT_EQ(execString("String(A.samplers === A.samplers)"), "false");
  // Both ends of a linear sampler must have the same shape, either two arrays or two numbers.
  EXPECT_THAT(errorOf("S.linear([0, 1], 2)"), HasSubstr("Invalid sampler arguments"));
}

TEST_F(AnimationModuleTest, HsvaColoursConvertBeforeTheChannelsLeave) {
  // Hue 1/3 at full saturation and value is pure green.
  exec(
      "T.get('paint').color = A.animate(A.valueDriver(0.5, 0, 1),"
      "    S.HSVA(S.constant([1 / 3, 1, 1, 1])));");
  tickAt(1);
  EXPECT_EQ(static_cast<const model::ColorTexture&>(*document_->textures[0]).color, 0xFF00FF00);
  EXPECT_THAT(errorOf("S.HSVA(S.constant([1, 1]))"), HasSubstr("Need exactly 4 color components"));
}

TEST_F(AnimationModuleTest, FrameWithOneCountStartsAtZero) {
  // The frame is progress times the count, cut to a whole number: 0.3 * 5 = 1.5 gives 1 and 0.99 *
  // 5 = 4.95 gives 4. A second argument of 0 or -3.5 must give the same frames as none at all.
  exec(
      "var probes = [];"
      "[0, 0.3, 0.5, 0.99].forEach(function (t) {"
      "  probes.push([at(S.frame(5), t), at(S.frame(5, 0), t), at(S.frame(5, -3.5), t)]);"
      "});");
  tickAt(1);
  EXPECT_EQ(execString("probes.map(function (p) {"
                       "  return p.map(function (s) { return s.lastValue; }).join('/');"
                       "}).join()"),
            "0/0/0,1/1/1,2/2/2,4/4/4");
}

TEST_F(AnimationModuleTest, SequencesAndKeyframesThroughScripts) {
  // For `seq` the knots span 4, so progress 0.5 stands at 2, two thirds into the first segment:
  // 20. `shared` is built from b2 after a second segment was added through `b`, and it has both:
  // 0.75 of a length of 2 is half way through the second, 105.
  exec(
      "var s1 = S.linear(0, 30), s2 = S.linear(100, 110);"
      "var seq = S.sequence({samplers: [s1, s2], knots: [0, 3, 4]});"
      "var b = S.sequence(); var b2 = b.addSegment(1, s1); b.addSegment(1, s2);"
      "var shared = b2.build();"
      "var line = S.polyline({keyframes: [0, 10, 20]});"
      "var bez = S.polybezier({keyframes: [0, 1]});"
      "var probes = [at(seq, 0.5), at(shared, 0.75), at(line, 0.25), at(line, 0.75),"
      "              at(bez, 0.5)];");
  tickAt(1);
  EXPECT_EQ(execString("probes.map(function (p) { return p.lastValue.toFixed(6); }).join()"),
            "20.000000,105.000000,5.000000,15.000000,0.392857");
  EXPECT_THAT(errorOf("S.sequence().build()"),
              HasSubstr("A sequence sampler must have at least one segment"));
  // Two samplers need three knots, one at each end and one between them.
  EXPECT_THAT(errorOf("S.sequence({samplers: [s1, s2], knots: [0, 1]})"),
              HasSubstr("Wrong number of knots specified for polyline/polybezier."));
  EXPECT_THAT(errorOf("S.sequence({samplers: [s1, 3]})"),
              HasSubstr("Expected: an instance of Animation.samplers in sequence array"));
  EXPECT_THAT(errorOf("S.sequence().addSegment(1, S.constant([1, 2])).addSegment(1, s1)"),
              HasSubstr("All segments in a sequence sampler must have the same dimension"));
  EXPECT_THAT(errorOf("S.sequence().addSegment(s1, 1)"),
              HasSubstr("Matching method overload not found"));
  EXPECT_THAT(errorOf("S.polyline(3)"), HasSubstr("Type mismatch. Expected: object reference"));
  // The first keyframe has one component and the second has two, so no curve can join them.
  EXPECT_THAT(errorOf("S.polybezier({keyframes: [0, [1, 1]]})"), HasSubstr("Invalid argument"));
  // Script objects that lie about their length are not arrays.
  EXPECT_THAT(errorOf("S.polyline({keyframes: {length: 4e9}})"),
              HasSubstr("Invalid keyframes argument to polyline/polybezier"));
  EXPECT_THAT(errorOf("S.sequence({samplers: {length: 4e9}})"),
              HasSubstr("Expected an array for samplers"));
}

}  // namespace
}  // namespace plimo::fx::testing
