/*
 * Checks how signals and inputs hold on to components, how connections are replaced or refused,
 * and how port bindings are verified. A component stays in the graph as long as a signal, a sink
 * or a downstream connection holds it, so scopes and resets in these tests decide what is still
 * there. Refused connections are observed through exceptions and through a recorder that counts
 * soft errors.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "effects-framework/common/composer/Exception.h"
#include "effects-framework/fx/reactive/NativeSinks.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx::reactive {
namespace {

// Looks by name among the direct children of the root only, which is where the create functions
// put their components.
bool hasChild(const ReactiveContext& context, const std::string& name) {
  for (const auto& child : context.graph()->root()->getChildren()) {
    if (child->getName() == name) return true;
  }
  return false;
}

TEST(SignalsTest, ReconnectingAnInputReplacesTheConnectionAndReleasesTheOldSource) {
  ReactiveContext context;
  double last = -1;
  auto sink = createScalarSink(
      context, [&](double v) { last = v; }, "Sink");
  {
    Signal<Scalar> first = createScalarSignal(
        context, [] { return 1.0; }, "First");
    sink.connect(first.impl());
    sink.connect(first.impl());  // the same signal twice: still one connection
    EXPECT_EQ(context.graph()->root()->getConnections().size(), 1u);
  }
  context.tick();
  EXPECT_EQ(last, 1.0);
  Signal<Scalar> second = createScalarSignal(
      context, [] { return 2.0; }, "Second");
  // Since the scope above ended, the sink's connection was all that held "First". Replacing it
  // drops that component at once, because no tick is running.
  sink.connect(second.impl());
  EXPECT_FALSE(hasChild(context, "First"));
  EXPECT_EQ(context.graph()->root()->getConnections().size(), 1u);
  context.tick();
  EXPECT_EQ(last, 2.0);
}

TEST(SignalsTest, ClonesShareTheComponentUntilAllAreGone) {
  ReactiveContext context;
  std::optional<Signal<Scalar>> original(createScalarSignal(
      context, [] { return 1.0; }, "S"));
  std::optional<Signal<Scalar>> copy(original->clone());
  // The clone refers to the same component, so dropping the original must not remove it; dropping
  // the last holder does.
  original.reset();
  EXPECT_TRUE(hasChild(context, "S"));
  copy.reset();
  EXPECT_FALSE(hasChild(context, "S"));
}

TEST(SignalsTest, AHeldSinkKeepsTheWholeUpstreamChainPerforming) {
  ReactiveContext context;
  double last = 0;
  auto sink = createScalarSink(
      context, [&](double v) { last = v; }, "Sink");
  int calls = 0;
  {
    Signal<Scalar> source = createScalarSignal(
        context, [&] { return ++calls; }, "Source");
    Signal<Scalar> doubled = createScalarMapSignal(
        context, source.impl(), [](double x) { return x * 2; }, "Double");
    sink.connect(doubled.impl());
  }
  context.tick();
  context.tick();
  // The source returns 2 in the second tick and the map doubles it to 4.
  EXPECT_EQ(last, 4.0);
  // Both signals left scope above, yet all three components remain: the sink's connection holds
  // the map, and the map's input holds the source.
  EXPECT_EQ(context.graph()->root()->getChildren().size(), 3u);
}

TEST(SignalsTest, BindingsCheckThePortType) {
  ReactiveContext context;
  Signal<Boolean> flag = createBooleanSignal(
      context, [] { return true; }, "Flag");
  const auto holder = flag.impl()->getSignal(context.graph()).holder;
  try {
    details::checkedOutput(holder, 0, 0, composer::baseTypes::kScalar, 1);
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "Can't create a signal from a a component output port of different type.");
  }
  // A wrong type gives runtime_error and a missing index out_of_range. Neither standard class
  // derives from the other, so callers can tell the two cases apart.
  EXPECT_THROW(details::makeScalarSignal(holder, 0), std::runtime_error);
  EXPECT_THROW(details::makeBooleanSignal(holder, 1), std::out_of_range);

  auto events = createEventSink(
      context, [](EventQueue) {}, "Events");
  try {
    details::checkedScalarInput(events.holder(), 0);
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "Can't create a sink from a a component input port of different type.");
  }
  EXPECT_THROW(details::checkedEventInput(events.holder(), 1), std::out_of_range);
  EXPECT_EQ(details::inputPortType(events.holder(), 0),
            (composer::PortType{0, composer::baseTypes::kEventQueue, 1}));
}

TEST(SignalsTest, OutputsReadBeforeAnyTickAreEvaluated) {
  ReactiveContext context;
  Signal<Scalar> scalar = createScalarSignal(
      context, [] { return 5.0; }, "Scalar");
  EXPECT_EQ(scalar.value(), 5.0);
  auto action = details::makeAction<ComposerActionAdapter_<Inputs<>, Outputs<TransformMatrix>>>(
      [] { return TransformMatrix(2.0f); });
  auto matrix = details::addComponent<Inputs<>, Outputs<TransformMatrix>>(
      context.graph(), std::move(action), "Matrix");
  // There is no typed wrapper here: the output is bound with base type 7, the one whose ports hold
  // a matrix, and the untyped value is unpacked with boost::get.
  details::RealSignalImpl signal(details::checkedOutput(matrix->holder(), 0, 0, 7, 1));
  // The expected matrix differs from the identity a matrix port starts with, so a read that did
  // not evaluate the component would fail here.
  EXPECT_EQ(boost::get<TransformMatrix>(signal.getValue()), TransformMatrix(2.0f));
}

TEST(SignalsTest, SignalsOfAnotherGraphAreRefused) {
  testsupport::SoftErrorRecorder softErrors;
  ReactiveContext here;
  ReactiveContext there;
  double last = 0;
  auto sink = createScalarSink(
      here, [&](double v) { last = v; }, "Sink");
  Signal<Scalar> local = createScalarSignal(
      here, [] { return 1.0; }, "Local");
  sink.connect(local.impl());
  Signal<Scalar> foreign = createScalarSignal(
      there, [] { return 9.0; }, "Foreign");
  // The refusal both throws and records one soft error. It has to come before the old connection
  // is dropped, or the sink would be left without a source.
  EXPECT_THROW(sink.connect(foreign.impl()), composer::Exception);
  EXPECT_EQ(softErrors.count(), 1u);
  here.tick();
  EXPECT_EQ(last, 1.0);  // the previous connection stays
}

TEST(SignalsTest, AnEmptySignalIsReportedAndConnectsNothing) {
  testsupport::SoftErrorRecorder softErrors;
  ReactiveContext context;
  auto sink = createScalarSink(
      context, [](double) {}, "Sink");
  Signal<Scalar> source = createScalarSignal(
      context, [] { return 1.0; }, "Source");
  // Moving leaves the old signal empty but keeps the component alive through the new one, so the
  // missing connection below comes from the empty signal and not from a removed source.
  Signal<Scalar> moved(std::move(source));
  // Unlike a signal of another graph, an empty one does not throw; it is only reported as a soft
  // error.
  sink.connect(source.impl());
  EXPECT_GE(softErrors.count(), 1u);
  EXPECT_TRUE(context.graph()->root()->getConnections().empty());
}

}  // namespace
}  // namespace plimo::fx::reactive
