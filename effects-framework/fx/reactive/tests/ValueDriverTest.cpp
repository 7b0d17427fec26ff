/*
 * Checks that a value driver turns a source signal into progress between two bounds. The fixture's
 * source reads input_ during a tick, so a test sets input_, ticks the context and looks at what a
 * sink received. Further tests cover two signals from one driver, signals that outlive it, and an
 * empty source.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/reactive/NativeSinks.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/reactive/ValueDriver.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx::reactive::animation {
namespace {

class ValueDriverTest : public ::testing::Test {
 protected:
  double progressOf(ValueDriver& driver, double value) {
    input_ = value;
    // The signal and the sink are made anew for each call and gone on return, so one case leaves
    // no sink connected for the next.
    Signal<Scalar> progress = driver.progress();
    double last = -1;
    auto sink = createScalarSink(
        *context_, [&](double v) { last = v; }, "P");
    sink.connect(progress.impl());
    context_->tick();
    return last;
  }

  std::shared_ptr<ReactiveContext> context_ = std::make_shared<ReactiveContext>();
  double input_ = 0;
  // Needs context_ to be initialised already, so it must stay declared after it.
  Signal<Scalar> source_ = createScalarSignal(
      *context_, [this] { return input_; }, "Source");
};

TEST_F(ValueDriverTest, NormalisesTheValueBetweenTheBounds) {
  struct Case {
    double from, to, value, progress;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With the bounds reversed, (2.5 - 10) / (0 - 10) = 0.75. Equal bounds have no span: a value
  // above them gives 1, otherwise 0. NaN gives 0.
  const std::vector<Case> cases = {
      {0, 10, 5, 0.5}, {0, 10, -1, 0.0}, {0, 10, 12, 1.0}, {10, 0, 2.5, 0.75},
      {3, 3, 3, 0.0},  {3, 3, 4, 1.0},   {3, 3, 2, 0.0},   {0, 10, nan, 0.0},
  };
  for (const Case& c : cases) {
    ValueDriver driver = makeValueDriver(context_, source_.impl(), c.from, c.to);
    EXPECT_EQ(progressOf(driver, c.value), c.progress)
        << c.from << ".." << c.to << " at " << c.value;
  }
}

TEST_F(ValueDriverTest, TwoProgressSignalsFollowTheSameSourceAndOutliveTheDriver) {
  std::optional<ValueDriver> driver(makeValueDriver(context_, source_.impl(), 0, 4));
  Signal<Scalar> a = driver->progress();
  Signal<Scalar> b = driver->progress();
  driver.reset();
  std::vector<double> seen;
  auto sinkA = createScalarSink(
      *context_, [&](double v) { seen.push_back(v); }, "A");
  auto sinkB = createScalarSink(
      *context_, [&](double v) { seen.push_back(v); }, "B");
  sinkA.connect(a.impl());
  sinkB.connect(b.impl());
  input_ = 1;
  context_->tick();
  EXPECT_EQ(seen, (std::vector<double>{0.25, 0.25}));
}

TEST_F(ValueDriverTest, AnEmptySourceIsReportedAndGivesZero) {
  testsupport::SoftErrorRecorder softErrors;
  Signal<Scalar> moved(source_.clone());
  unique_ref<details::ISignalImpl> empty(source_.clone().impl()->clone());
  // Takes the implementation out of empty, which is then passed on as the source without one.
  unique_ref<details::ISignalImpl> taken(std::move(empty));
  ValueDriver driver = makeValueDriver(context_, empty, 0, 1);
  EXPECT_GE(softErrors.count(), 1u);
  EXPECT_EQ(progressOf(driver, 0.5), 0.0);
}

}  // namespace
}  // namespace plimo::fx::reactive::animation
