/*
 * Checks the time drivers against a clock that the tests set by hand: a test sets the time, ticks
 * the context and looks at what a sink received in that tick. The fixture owns the context, the
 * clock and a probe that joins a driver's progress signal to such a sink. Starting a driver takes
 * the clock's present reading as its anchor, so the order of setting the clock, starting and
 * ticking decides the expected numbers.
 */
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/animsamplers/SamplerFactory.h"
#include "effects-framework/fx/reactive/NativeSinks.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/reactive/TimeDriver.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx::reactive::animation {
namespace {

// Clock units in one millisecond. Clock readings and durations both use that unit, so 1000 * kMs
// is one second.
constexpr int64_t kMs = 1000000;

// The frame clock is set explicitly before every tick; nothing waits.
class TimeDriverTest : public ::testing::Test {
 protected:
  // A sink on a new progress signal of the driver, recording the last value it received.
  struct Probe {
    // The sink's lambda captures this, so a Probe must stay at its address; probe() therefore
    // hands it out on the heap.
    Probe(ReactiveContext& context, TimeDriver& driver)
        : signal(driver.progress()),
          input(createScalarSink(
              context, [this](double v) { last = v; }, "Probe")) {
      input.connect(signal.impl());
    }
    double last = -1;
    Signal<Scalar> signal;
    details::ScalarInput input;
  };

  std::unique_ptr<Probe> probe(TimeDriver& driver) {
    return std::make_unique<Probe>(*context_, driver);
  }

  // Progress of the driver as a sink reads it in the tick at `ms`.
  double progressAt(TimeDriver& driver, double ms) {
    // The probe is made on the first call and kept for the rest of the test, so later calls read
    // that first driver whatever is passed. A test with a second driver makes its own probe.
    if (!probe_) probe_ = probe(driver);
    tickAt(ms);
    return probe_->last;
  }

  void tickAt(double ms) {
    clock_->setNow(static_cast<int64_t>(ms * kMs));
    context_->tick();
  }

  // An event source that emits one event in the ticks where `fire` is set.
  EventSource pulse(bool& fire) {
    return createEventSource(
        *context_,
        [&fire] {
          EventQueue queue;
          if (fire) queue.events.push_back(ScriptingValue(true));
          return queue;
        },
        "Pulse");
  }

  std::shared_ptr<ReactiveContext> context_ = std::make_shared<ReactiveContext>();
  std::shared_ptr<platform::TimeProvider> clock_ = std::make_shared<platform::TimeProvider>();
  // Declared last, so it is destroyed before the clock and the context it works with.
  std::unique_ptr<Probe> probe_;
};

struct Sample {
  double ms;
  double progress;
};

TEST_F(TimeDriverTest, KindsMapElapsedMillisecondsToProgress) {
  struct Case {
    TimeDriver (*make)(std::shared_ptr<ReactiveContext>, std::shared_ptr<platform::TimeProvider>,
                       int64_t);
    std::vector<Sample> samples;
  };
  // With a duration of 1000 ms, 999.9 ms counts as 999 and gives 0.999. Loop keeps the remainder,
  // so 2250 gives 0.25; yoyo runs back on every second round, so 1500 gives 0.5 on the way down.
  // The loop row also steps the clock back from 1500 to 1000, which is still after the anchor at
  // 0.
  const std::vector<Case> cases = {
      {makeTimeDriver, {{500, 0.5}, {999.9, 0.999}, {1000, 1.0}, {1200, 1.0}}},
      {makeLoopTimeDriver, {{1500, 0.5}, {1000, 0.0}, {2250, 0.25}}},
      {makeYoyoTimeDriver, {{500, 0.5}, {1000, 1.0}, {1500, 0.5}, {2000, 0.0}, {2500, 0.5}}},
  };
  for (const Case& c : cases) {
    TimeDriver driver = c.make(context_, clock_, 1000 * kMs);
    const auto progress = probe(driver);
    // The case before left the clock at its last sample. Without going back to 0 first, start
    // would anchor there and the samples would be off.
    clock_->setNow(0);
    driver.start();
    for (const Sample& s : c.samples) {
      tickAt(s.ms);
      EXPECT_NEAR(progress->last, s.progress, 1e-12) << "at " << s.ms << " ms";
    }
  }
}

TEST_F(TimeDriverTest, OnceKindStopsAtItsEnd) {
  TimeDriver driver = makeTimeDriver(context_, clock_, 1000 * kMs);
  Signal<Boolean> running = driver.isRunning();
  // Starts at true so that the later false can only have come from the signal.
  bool lastRunning = true;
  auto action = details::makeAction<ComposerActionAdapter_<Inputs<Boolean>, Outputs<>>>(
      [&](bool v) { lastRunning = v; });
  auto reader = details::addComponent<Inputs<Boolean>, Outputs<>>(context_->graph(),
                                                                  std::move(action), "Reader");
  details::TypedInput(reader->holder(), 0).connect(running.impl());
  driver.start();
  EXPECT_EQ(progressAt(driver, 400), 0.4);
  EXPECT_TRUE(lastRunning);
  EXPECT_EQ(progressAt(driver, 1000), 1.0);
  EXPECT_FALSE(lastRunning);
  // Started again without reset it ends at once; with reset it plays from 0.
  driver.start();
  EXPECT_EQ(progressAt(driver, 1500), 1.0);
  driver.reset();
  driver.start();
  EXPECT_EQ(progressAt(driver, 1750), 0.25);
}

TEST_F(TimeDriverTest, StartResumesFromTheLastEvaluatedProgress) {
  TimeDriver driver = makeTimeDriver(context_, clock_, 1000 * kMs);
  driver.start();
  EXPECT_EQ(progressAt(driver, 400), 0.4);
  driver.stop();
  // Stopped: the progress holds while the clock runs on.
  EXPECT_EQ(progressAt(driver, 5000), 0.4);
  // Set without a tick, so that start anchors at 10000. At 10100 the progress is the held 0.4 plus
  // 100 / 1000.
  clock_->setNow(10000 * kMs);
  driver.start();
  EXPECT_EQ(progressAt(driver, 10100), 0.5);
  // reset on a running driver has no lasting effect.
  driver.reset();
  EXPECT_EQ(progressAt(driver, 10200), 0.6);
}

TEST_F(TimeDriverTest, ElapsedTimeCountsWholeMilliseconds) {
  TimeDriver driver = makeTimeDriver(context_, clock_, 1 * kMs);
  driver.start();
  EXPECT_EQ(progressAt(driver, 0.9), 0.0);
  EXPECT_EQ(progressAt(driver, 1.0), 1.0);

  // A clock behind the anchor counts as no time: the once kind neither ends nor jumps, and goes
  // on once the clock has caught up.
  TimeDriver behind = makeTimeDriver(context_, clock_, 1000 * kMs);
  const auto progress = probe(behind);
  clock_->setNow(5000 * kMs);
  behind.start();
  tickAt(4000);
  EXPECT_EQ(progress->last, 0.0);
  tickAt(5500);
  EXPECT_EQ(progress->last, 0.5);
}

TEST_F(TimeDriverTest, ZeroDurationGivesRatioOne) {
  // The ratio 1 is the end for the once kind and the top for yoyo, while loop wraps it to 0. From
  // the second row on, start and tick both fall at 7 ms, so the result does not need time to have
  // passed.
  for (auto [make, expected] : std::vector<std::pair<decltype(&makeTimeDriver), double>>{
           {makeTimeDriver, 1.0}, {makeLoopTimeDriver, 0.0}, {makeYoyoTimeDriver, 1.0}}) {
    TimeDriver driver = make(context_, clock_, 999999);  // under 1 ms counts as 0
    driver.start();
    const auto progress = probe(driver);
    tickAt(7);
    EXPECT_EQ(progress->last, expected);
  }
}

TEST_F(TimeDriverTest, OnCompletedFiresOnceInTheTickAfterStop) {
  TimeDriver driver = makeLoopTimeDriver(context_, clock_, 1000 * kMs);
  driver.start();
  EventSource first = driver.onCompleted();
  EventSource second = driver.onCompleted();
  std::vector<int> fired;
  subscribe(*context_, first.impl(), [&](const ScriptingValue& v) {
    EXPECT_TRUE(std::get<bool>(v));
    fired.push_back(1);
  });
  subscribe(*context_, second.impl(), [&](const ScriptingValue&) { fired.push_back(2); });
  tickAt(100);
  tickAt(1500);  // the loop kind never completes by itself
  EXPECT_TRUE(fired.empty());
  driver.stop();
  tickAt(1600);
  // Each call of onCompleted gave a source of its own and both get the event, hence two entries
  // per stop.
  EXPECT_EQ(fired.size(), 2u);
  tickAt(1700);
  EXPECT_EQ(fired.size(), 2u);
  driver.start();
  tickAt(1800);
  driver.stop();
  tickAt(1900);
  EXPECT_EQ(fired.size(), 4u);
  EXPECT_EQ(context_->subscriptionCount(), 2u);  // completion events do not complete the queue
}

TEST_F(TimeDriverTest, OnCompletedFiresWhenTheOnceKindEnds) {
  TimeDriver driver = makeTimeDriver(context_, clock_, 300 * kMs);
  driver.start();
  EventSource completed = driver.onCompleted();
  std::vector<double> ticks;
  double now = 0;
  subscribe(*context_, completed.impl(), [&](const ScriptingValue&) { ticks.push_back(now); });
  // Assigns the outer variable that the callback captured, so ticks records the time of the tick
  // that fired. With 300 ms only the third tick does.
  for (now = 100; now <= 600; now += 100) tickAt(now);
  EXPECT_EQ(ticks, std::vector<double>{300});
}

TEST_F(TimeDriverTest, TriggersRunTheirOperationOncePerTickWithEvents) {
  TimeDriver driver = makeTimeDriver(context_, clock_, 1000 * kMs);
  bool fireStart = false, fireStop = false, fireReset = false, fireOther = false;
  EventSource start = pulse(fireStart);
  EventSource stop = pulse(fireStop);
  EventSource reset = pulse(fireReset);
  EventSource other = pulse(fireOther);
  driver.setStartTrigger(start.impl());
  driver.setStopTrigger(stop.impl());
  driver.setResetTrigger(reset.impl());

  EXPECT_EQ(progressAt(driver, 0), 0.0);
  fireStart = true;
  progressAt(driver, 100);  // started in this tick, after the progress was read
  fireStart = false;
  // The trigger set the anchor at 100, so 300 gives 200 / 1000.
  EXPECT_EQ(progressAt(driver, 300), 0.2);
  // Whether the stop lands before or after the progress is read in its tick, that tick's
  // reading is the value that holds.
  fireStop = true;
  const double stoppedAt = progressAt(driver, 400);
  fireStop = false;
  // It is 0.3 if the progress was read first, and 0.2, the reading from the tick at 300, if the
  // stop ran first.
  EXPECT_TRUE(stoppedAt == 0.2 || stoppedAt == 0.3) << stoppedAt;
  EXPECT_EQ(progressAt(driver, 900), stoppedAt);
  fireReset = true;
  progressAt(driver, 950);
  fireReset = false;
  EXPECT_EQ(progressAt(driver, 990), 0.0);

  // A second start trigger replaces the first.
  driver.setStartTrigger(other.impl());
  fireStart = true;
  progressAt(driver, 1000);
  EXPECT_EQ(progressAt(driver, 1500), 0.0);
  fireStart = false;
  fireOther = true;
  progressAt(driver, 2000);
  fireOther = false;
  EXPECT_NEAR(progressAt(driver, 2500), 0.5, 1e-12);
}

TEST_F(TimeDriverTest, AnEmptyTriggerSourceIsReported) {
  testsupport::SoftErrorRecorder softErrors;
  TimeDriver driver = makeTimeDriver(context_, clock_, 1000 * kMs);
  bool fire = true;
  EventSource source = pulse(fire);
  // The move leaves source without an implementation, which is the case under test. It is reported
  // as a soft error and the driver stays unstarted, though the pulse flag is set.
  EventSource moved(std::move(source));
  driver.setStartTrigger(source.impl());
  EXPECT_GE(softErrors.count(), 1u);
  tickAt(10);
  EXPECT_EQ(progressAt(driver, 500), 0.0);
}

TEST_F(TimeDriverTest, SignalsOutliveTheDriverAndItsTriggersLeave) {
  // Held in an optional so that the test can end its lifetime; driver.reset() below is the
  // optional's and destroys the driver, unlike TimeDriver's own reset.
  std::optional<TimeDriver> driver(makeTimeDriver(context_, clock_, 1000 * kMs));
  bool fire = false;
  EventSource start = pulse(fire);
  driver->setStartTrigger(start.impl());
  const auto progress = probe(*driver);
  driver->start();
  const size_t children = context_->graph()->root()->getChildren().size();
  driver.reset();
  // Its start trigger and its clock.
  EXPECT_EQ(context_->graph()->root()->getChildren().size(), children - 2);
  tickAt(250);
  EXPECT_EQ(progress->last, 0.25);
}

TEST_F(TimeDriverTest, ProgressDrivesAnEasingSampler) {
  const animsamplers::SamplerFactory samplers;
  TimeDriver driver = makeTimeDriver(context_, clock_, 1000 * kMs);
  Signal<Scalar> progress = driver.progress();
  // Ease-in squares the progress: at 0.5 it gives 10 + 10 * 0.25 = 12.5.
  Signal<Scalar> eased =
      createScalarMapSignal(*context_, progress.impl(), samplers.easeInQuad(10, 20), "Sampler");
  std::vector<double> values;
  auto sink = createScalarSink(
      *context_, [&](double v) { values.push_back(v); }, "Value");
  sink.connect(eased.impl());
  driver.start();
  for (double ms : {0.0, 500.0, 1000.0, 1100.0}) tickAt(ms);
  // An assertion, since the indexing below needs four values. Each tick delivers one, even when it
  // equals the last.
  ASSERT_EQ(values.size(), 4u);
  EXPECT_DOUBLE_EQ(values[0], 10.0);
  EXPECT_DOUBLE_EQ(values[1], 12.5);
  EXPECT_DOUBLE_EQ(values[2], 20.0);
  EXPECT_DOUBLE_EQ(values[3], 20.0);
}

}  // namespace
}  // namespace plimo::fx::reactive::animation
