/*
 * Drives the Time, Random, Diagnostics and DeviceMotion modules from small scripts and checks
 * which modules the engine makes for a given manifest and set of services. A test sets flags and
 * services first, because start() builds the modules and runs the script; tickAt() then advances
 * one frame at a given time in milliseconds. Results come back through execString() and
 * execNumber(), through takeSeen(), which returns what the script passed to record() and empties
 * that list, or through errorOf(), which gives the error's text. Random is also tested without a
 * script, by calling two modules made from a fixed clock.
 */
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/fx/scripting/modules/random/RandomModule.h"
#include "effects-framework/fx/scripting/modules/tests/ModuleTestSupport.h"

namespace plimo::fx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

}  // namespace
}  // namespace plimo::fx::testing

namespace plimo::services {
// A capture-event service that registers nothing; enough for the module list's test.
class CaptureEventDispatcherStub : public ICaptureEventService {
 public:
  void addListener(const std::weak_ptr<ICaptureEventListener>&) override {}
  void removeListener(const std::weak_ptr<ICaptureEventListener>&) override {}
  std::shared_ptr<CaptureInfoSource> getCaptureInfoSource() override { return nullptr; }
};
}  // namespace plimo::services

namespace plimo::fx::testing {
namespace {

class TimeModuleTest : public ModuleTest {};

// The first tick sets the origin, so the tick at 100 still reads 0. The next one comes at
// 250.999999 ms, which is 150.999999 ms later, and reads 150: the fraction is dropped, not
// rounded.
TEST_F(TimeModuleTest, MillisecondsCountFromTheFirstUpdate) {
  // Read through a consumer and directly: the value is the same either way.
  start(
      "var T = require('Time'); var ms = T.ms.add(0), direct = T.ms;"
      "function both() { return [ms.lastValue, direct.lastValue, T.ms.lastValue].join(); }");
  EXPECT_EQ(execString("both()"), "0,0,0");
  tickAt(100);
  EXPECT_EQ(execString("both()"), "0,0,0");
  tickAtNanoseconds(250999999);
  EXPECT_EQ(execString("both()"), "150,150,150");
  EXPECT_EQ(componentCount("ReactiveTimeModule"), 1u) << "every read shares the one signal";
}

// Timers that are due run in the order they were set, not by delay: 0 comes before -5. The
// callback receives the delay as the script passed it, so -5 is not clamped to 0.
TEST_F(TimeModuleTest, TimersFireOnceInTheFirstDueTick) {
  start(
      "var T = require('Time');"
      "T.setTimeout(function (d) { record(['zero', d]); }, 0);"
      "T.setTimeout(function (d) { record(['late', d]); }, 16.5);"
      "T.setTimeout(function (d) { record(['nan', d]); }, NaN);"
      "T.setTimeout(function (d) { record(['past', d]); }, -5);");
  tickAt(10);
  EXPECT_THAT(takeSeen(), ElementsAre("[\"zero\",0]", "[\"past\",-5]"));
  // The 16.5 ms timer is due here although just 10 ms lie between the two ticks, so its delay does
  // not run from the first tick as `ms` does.
  tickAt(20);
  EXPECT_THAT(takeSeen(), ElementsAre("[\"late\",16.5]"));
  // Neither the fired timers nor the NaN one may run, even at a time far past any finite delay set
  // above.
  for (double t : {30.0, 1e6}) {
    tickAt(t);
    EXPECT_THAT(takeSeen(), IsEmpty());
  }
}

// Fault: `ms` read directly stayed 0, in a timer's callback too.
TEST_F(TimeModuleTest, ATimerCallbackReadsTheCurrentTime) {
  start(
      "var T = require('Time'), at = [];"
      "T.setTimeout(function () { at.push(T.ms.lastValue); }, 500);");
  // The 500 ms timer is not due at 300 and fires at 600. The clock starts at 0 here, so the
  // callback must see 600, the time of its own tick, not the 300 of the tick before.
  for (double t : {0.0, 300.0, 600.0}) tickAt(t);
  EXPECT_EQ(execString("at.join() + '|' + T.ms.lastValue"), "600|600");
}

// Fault: a fired timer stayed in the graph for ever, so a timer re-armed from its own callback
// grew the graph and the subscriptions by one every frame.
TEST_F(TimeModuleTest, FiredTimersLeaveTheGraph) {
  start(
      "var T = require('Time'), fired = 0;"
      "function again() { fired++; T.setTimeout(again, 0); } again();");
  tickAt(0);
  // The baseline is taken after one tick, when one timer has already fired and re-armed itself, so
  // the later counts compare the same steady state.
  const size_t components = componentCount();
  const size_t subscriptions = executor_->reactiveContext()->subscriptionCount();
  for (int frame = 1; frame <= 300; ++frame) tickAt(frame);
  // One direct call, one firing in the tick at 0 and 300 in the loop make 302. A timer re-armed
  // with delay 0 inside its callback therefore waits for the next tick; firing in the same tick
  // would never end.
  EXPECT_EQ(execNumber("fired"), 302);
  EXPECT_EQ(componentCount(), components);
  EXPECT_EQ(executor_->reactiveContext()->subscriptionCount(), subscriptions);
  // The one subscription left is the timer now pending.
  EXPECT_EQ(subscriptions, 1u);
}

TEST_F(TimeModuleTest, ClearTimeoutBeforeAfterAndTwice) {
  start(
      "var T = require('Time');"
      "var early = T.setTimeout(function () { record('early'); }, 5);"
      "var due = T.setTimeout(function () { record('due'); }, 0);");
  exec("T.clearTimeout(early);");
  tickAt(10);
  EXPECT_THAT(takeSeen(), ElementsAre("\"due\""));
  // Clearing a timer that has fired, clearing it again and clearing one that was cancelled before
  // it was due are all silent no-ops.
  EXPECT_EQ(errorOf("T.clearTimeout(due); T.clearTimeout(due); T.clearTimeout(early)"), "no error");
  tickAt(20);
  EXPECT_THAT(takeSeen(), IsEmpty());
  EXPECT_EQ(executor_->reactiveContext()->subscriptionCount(), 0u);
}

TEST_F(TimeModuleTest, ScriptArgumentsGetExactErrors) {
  start("var T = require('Time'); var f = function () {};");
  // Each statement breaks one rule. A missing argument is reported by count, a wrong one by the
  // type expected, and a signal passed as a subscription by its class name. Calling the method
  // through a plain object fails on `this`, even though the arguments are valid.
  const std::pair<const char*, const char*> cases[] = {
      {"T.setTimeout(f)", "Wrong number of arguments: expected 2, received 1"},
      {"T.setTimeout(1, 2)", "Type mismatch. Expected: object reference"},
      {"T.setTimeout(f, '2')", "Type mismatch. Expected: double"},
      {"T.clearTimeout()", "Wrong number of arguments: expected 1, received 0"},
      {"T.clearTimeout(T.ms)",
       "Wrong native object reference. Expected: subclass of Subscription; got: ScalarSignal"},
      {"var o = { s: T.setTimeout }; o.s(f, 1)",
       "Detected method call with 'this' which is not a reflected native object"},
      {"T.ms = 3", "ms error: Attempting to set a read-only property: ms"},
  };
  for (const auto& [statement, message] : cases) EXPECT_EQ(errorOf(statement), message);
}

class RandomModuleTest : public ModuleTest {
 protected:
  // The engine's list with Random seeded from a wall clock at `nanoseconds`.
  static std::vector<scripting::api::ModuleListEntry> listAt(int64_t nanoseconds) {
    std::vector<scripting::api::ModuleListEntry> list = scripting::api::engineModuleList();
    for (auto& entry : list) {
      // Just the Random entry gets a new factory; the other entries keep their place and their
      // conditions. The lambdas copy `nanoseconds`, since they run after this function has
      // returned.
      if (entry.name != "Random") continue;
      entry.createFactory = [nanoseconds](const scripting::api::ModuleListInputs& inputs) {
        return scripting::api::random_module::createRandomModuleFactory(
            inputs.reactiveContext, inputs.version, [nanoseconds] { return nanoseconds; });
      };
    }
    return list;
  }
};

TEST_F(RandomModuleTest, DrawsMatchATwisterSeededWithTheMillisecond) {
  // The seed is the low 32 bits of the millisecond count.
  const int64_t millisecond = (int64_t{7} << 32) + 123456789;
  // The clock stands one nanosecond before the next millisecond, so the division must round down.
  // The count is 7 * 2^32 + 123456789, whose low 32 bits are 123456789, the seed given to the
  // reference below.
  start("var R = require('Random');", listAt(millisecond * 1000000 + 999999));
  std::mt19937 reference(123456789u);
  for (int i = 0; i < 20; ++i) {
    // One double takes two 32-bit draws, the low word first, divided by 2^64. They are separate
    // statements because C++ does not fix the order of two calls within one sum.
    const double low = reference();
    const double high = reference();
    const double expected = (low + high * 4294967296.0) / 18446744073709551616.0;
    EXPECT_EQ(execNumber("R.random()"), expected) << i;
  }
  EXPECT_EQ(errorOf("R.random(1)"), "Wrong number of arguments: expected 0, received 1");
}

TEST_F(RandomModuleTest, ModulesOfTheSameMillisecondDrawTheSameNumbers) {
  auto clock = [] { return int64_t{1700000000123} * 1000000; };
  auto first =
      scripting::api::random_module::createRandomModuleFactory(nullptr, version_, clock)->create();
  auto second =
      scripting::api::random_module::createRandomModuleFactory(nullptr, version_, clock)->create();
  auto& a = static_cast<scripting::api::random_module::RandomModule&>(*first);
  auto& b = static_cast<scripting::api::random_module::RandomModule&>(*second);
  for (int i = 0; i < 1000; ++i) {
    const double value = a.random();
    EXPECT_EQ(value, b.random());
    EXPECT_GE(value, 0.0);
    // The bound includes 1.0 because two draws of 4294967295 sum to 2^64 - 1, which a double
    // rounds up to 2^64, making the quotient exactly 1.
    EXPECT_LE(value, 1.0);
  }
}

TEST_F(ModuleTest, DiagnosticsLogsTheTextOfOneValue) {
  start("var D = require('Diagnostics');");
  // The percent signs must come out unchanged, which shows that the text is not used as a format
  // string. Null gets a fixed text of its own.
  exec("D.log('100%s %d'); D.log(true); D.log(1.5); D.log(null); D.log('x')");
  EXPECT_THAT(scriptLog_.lines,
              ElementsAre("3:100%s %d", "3:true", "3:1.5", "3:null/undefined", "3:x"));
  EXPECT_EQ(errorOf("D.log()"), "Wrong number of arguments. Expected: 1");
  EXPECT_EQ(errorOf("D.log(1, 2)"), "Wrong number of arguments. Expected: 1");
}

TEST_F(ModuleTest, DeviceMotionKeepsTheLastTransformInOneComponent) {
  // The flag has to be set before start(), or require('DeviceMotion') gives undefined.
  manifest_.deviceMotion = true;
  start(
      "var M = require('DeviceMotion'); var a = M.transform; var b = M.transform;"
      "var ax = a.x, ay = a.y, az = a.z, by = b.y, sx = a.scaleX;");
  EXPECT_EQ(componentCount("DeviceTransform"), 1u);
  tickAt(1);
  EXPECT_EQ(execString("[ax.lastValue, sx.lastValue].join()"), "0,1") << "identity";
  services::EffectDataSnapshot moved;
  // The matrix is stored column by column, so the translation 4, 5, 6 sits in elements 12 to 14.
  moved.deviceRotation = std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
  tickAt(2, moved);
  EXPECT_EQ(execString("[ax.lastValue, by.lastValue, az.lastValue].join()"), "4,5,6");
  // A frame without a device rotation keeps the last transform rather than going back to identity.
  tickAt(3);
  EXPECT_EQ(execString("[ax.lastValue, by.lastValue].join()"), "4,5");
  EXPECT_EQ(errorOf("M.transform = 1"),
            "transform error: Attempting to set a read-only property: transform");
}

TEST_F(ModuleTest, ConditionalModulesFollowTheManifestAndServices) {
  start("");
  for (const char* name : {"DeviceMotion", "CameraInfo"}) {
    // A module that was not made gives undefined from require() instead of an error, so scripts
    // can test for it.
    EXPECT_EQ(execString(std::string("typeof require('") + name + "')"), "undefined") << name;
  }
  for (const char* name : {"Diagnostics", "Time", "Random", "Reactive"}) {
    EXPECT_EQ(execString(std::string("typeof require('") + name + "')"), "function") << name;
  }
}

// Always made first and last, the others by manifest flags and services, in one fixed order.
TEST(ModuleListTest, ConditionsAndOrder) {
  auto namesFor = madeModuleNames;
  manifest::Manifest none;
  EXPECT_THAT(
      namesFor(none, std::make_shared<services::EffectServiceProvider>()),
      ElementsAre("Diagnostics", "Reactive", "Time", "FaceTracking", "HandTracking", "Animation",
                  "Materials", "Textures", "Scene", "Random", "Audio", "FaceGestures"));
  class World : public services::IWorldTrackingService {
    void trackPoint(int, int) override {}
  };
  manifest::Manifest all;
  // With these flags TouchGestures and DeviceMotion are made without a service of their own, while
  // CameraInfo comes with its service. They take their places between Random and Audio, so Audio
  // and FaceGestures stay last.
  all.touch = all.deviceMotion = all.worldTracking = true;
  auto services = std::make_shared<services::EffectServiceProvider>();
  services->worldTrackingService = std::make_shared<World>();
  services->cameraInfoService = std::make_shared<services::CaptureEventDispatcherStub>();
  EXPECT_THAT(namesFor(all, services),
              ElementsAre("Diagnostics", "Reactive", "Time", "FaceTracking", "HandTracking",
                          "Animation", "Materials", "Textures", "Scene", "Random", "TouchGestures",
                          "DeviceMotion", "WorldTracking", "CameraInfo", "Audio", "FaceGestures"));
  // World tracking needs the flag and the service.
  services->worldTrackingService.reset();
  EXPECT_THAT(namesFor(all, services), ::testing::Not(::testing::Contains("WorldTracking")));
}

}  // namespace
}  // namespace plimo::fx::testing
