#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/composer/Exception.h"
#include "effects-framework/fx/reactive/NativeSinks.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx::reactive {
namespace {

size_t childCount(const ReactiveContext& context) {
  return context.graph()->root()->getChildren().size();
}

bool hasChild(const ReactiveContext& context, const std::string& name) {
  for (const auto& child : context.graph()->root()->getChildren()) {
    if (child->getName() == name) return true;
  }
  return false;
}

// A source nothing is connected to costs nothing per tick and is current when read: it runs at
// the read, at most once per tick, also before the first tick.
TEST(ReactiveGraphTest, AnUnconnectedSourceRunsWhenReadAndAtMostOncePerTick) {
  testsupport::SoftErrorRecorder softErrors;
  ReactiveContext context;
  int calls = 0;
  Signal<Scalar> unconnected = createScalarSignal(
      context, [&] { return ++calls; }, "Unconnected");
  EXPECT_EQ(unconnected.value(), 1.0) << "read before the first tick";
  context.tick();
  context.tick();
  EXPECT_EQ(calls, 1) << "ticks nobody reads in cost nothing";
  EXPECT_EQ(unconnected.value(), 2.0);
  EXPECT_EQ(unconnected.clone().value(), 2.0) << "a second read in the same tick";
  context.tick();
  EXPECT_EQ(unconnected.value(), 3.0);
  EXPECT_FALSE(context.graph()->isLocked());
  EXPECT_EQ(softErrors.count(), 0u);
}

// Fault: a chain made inside a callback first ran at the next tick, so a value read through it
// there was its port default.
TEST(ReactiveGraphTest, AChainMadeInACallbackIsCurrentWhenReadThere) {
  ReactiveContext context;
  int frame = 0;
  Signal<Scalar> time = createScalarSignal(
      context, [&] { return frame * 10.0; }, "Time");
  EventSource everyTick = createEventSource(
      context,
      [] {
        return EventQueue{{ScriptingValue(true)}, false};
      },
      "EveryTick");
  std::vector<double> seen;
  int timeMapped = 0;
  subscribe(context, everyTick.impl(), [&](const ScriptingValue&) {
    // Made and dropped here: a source, and maps over a held and over a new source.
    Signal<Scalar> late = createScalarSignal(
        context, [&] { return frame * 1.0; }, "Late");
    Signal<Scalar> sum = createScalarMapSignal(
        context, late.impl(), [](double x) { return x + 0.5; }, "Sum");
    Signal<Scalar> scaled = createScalarMapSignal(
        context, time.impl(),
        [&](double x) {
          ++timeMapped;
          return x * 2;
        },
        "Scaled");
    seen.insert(seen.end(), {late.value(), sum.value(), scaled.value(), scaled.value()});
  });
  for (frame = 1; frame <= 3; ++frame) context.tick();
  EXPECT_EQ(seen, (std::vector<double>{1, 1.5, 20, 20, 2, 2.5, 40, 40, 3, 3.5, 60, 60}));
  EXPECT_EQ(timeMapped, 3) << "each read component runs once in its tick";
}

// A source made in a callback and subscribed there first runs with its sink in the next tick,
// so its first events reach the subscription and none is lost to a read.
TEST(ReactiveGraphTest, AnEventSourceSubscribedInACallbackEmitsInTheNextTick) {
  ReactiveContext context;
  EventSource start = createEventSource(
      context,
      [fired = false]() mutable {
        EventQueue queue;
        if (!fired) queue.events.emplace_back(1.0);
        fired = true;
        return queue;
      },
      "Start");
  std::vector<std::string> seen;
  std::optional<EventSource> once;
  int tick = 0;
  subscribe(context, start.impl(), [&](const ScriptingValue&) {
    once.emplace(createEventSource(
        context,
        [fired = false]() mutable {
          EventQueue queue;
          if (!fired) queue.events.emplace_back(2.0);
          fired = true;
          queue.completed = true;
          return queue;
        },
        "Once"));
    subscribe(context, once->impl(),
              [&](const ScriptingValue&) { seen.push_back("once@" + std::to_string(tick)); });
  });
  for (tick = 1; tick <= 3; ++tick) context.tick();
  EXPECT_EQ(seen, (std::vector<std::string>{"once@2"}));
  EXPECT_EQ(context.subscriptionCount(), 1u) << "the completed one left";
}

TEST(ReactiveGraphTest, RemovalsDuringATickWaitForItsEndInOrder) {
  testsupport::SoftErrorRecorder softErrors;
  ReactiveContext context;
  std::vector<double> seen;
  auto sink = createScalarSink(
      context, [&](double v) { seen.push_back(v); }, "Sink");
  {
    Signal<Scalar> source = createScalarSignal(
        context, [] { return 2.0; }, "Source");
    sink.connect(source.impl());
  }
  EXPECT_EQ(childCount(context), 2u);

  // Dropped from a callback: still in the graph until the tick ends, then gone.
  std::optional<details::ScalarInput> held(std::move(sink));
  EventSource trigger = createEventSource(
      context,
      [] {
        return EventQueue{{ScriptingValue(1.0)}, false};
      },
      "Trigger");
  size_t childrenDuringCallback = 0;
  subscribe(context, trigger.impl(), [&](const ScriptingValue&) {
    held.reset();
    childrenDuringCallback = childCount(context);
  });
  context.tick();
  EXPECT_EQ(childrenDuringCallback, 4u);  // sink, source, trigger, subscription sink
  EXPECT_FALSE(hasChild(context, "Sink"));
  EXPECT_FALSE(hasChild(context, "Source"));
  EXPECT_EQ(seen, std::vector<double>{2.0});
  EXPECT_EQ(softErrors.count(), 0u);
}

TEST(ReactiveGraphTest, UnlockAppliesQueuedRemovalsInAskedOrder) {
  testsupport::SoftErrorRecorder softErrors;
  auto root = std::make_shared<composer::Component>(std::vector<composer::PortType>{},
                                                    std::vector<composer::PortType>{}, "root");
  details::ReactiveGraph graph(root);
  auto a = std::make_shared<composer::Component>(details::scalarPortTypes(),
                                                 details::scalarPortTypes(), "a");
  auto b = std::make_shared<composer::Component>(details::scalarPortTypes(),
                                                 details::scalarPortTypes(), "b");
  graph.addComponent(a);
  graph.addComponent(b);
  graph.connect(a->getOutput(0), b->getInput(0));
  graph.doLockStructure();
  graph.removeComponent(b);
  graph.removeComponent(a);
  EXPECT_EQ(root->getChildren().size(), 2u);
  graph.doUnlockStructure();
  EXPECT_TRUE(root->getChildren().empty());
  EXPECT_TRUE(root->getConnections().empty());
  EXPECT_EQ(softErrors.count(), 0u);

  graph.doUnlockStructure();
  graph.doLockStructure();
  graph.doLockStructure();
  EXPECT_EQ(softErrors.count(), 2u);
  for (const auto& report : softErrors.reports()) {
    EXPECT_EQ(report.file, "effects-framework/fx/reactive/ReactiveComponentDetails");
  }
}

// A component whose action owns the last signal of another: removing the first at the end of a
// tick releases the second, whose removal must not be lost or land in a list being cleared.
TEST(ReactiveGraphTest, RemovalCascadingFromAReleasedComponentIsApplied) {
  testsupport::SoftErrorRecorder softErrors;
  ReactiveContext context;
  auto owned = std::make_shared<std::optional<Signal<Scalar>>>(createScalarSignal(
      context, [] { return 1.0; }, "Owned"));
  std::optional<details::ScalarInput> sink(createScalarSink(
      context, [owned](double) {}, "Owner"));
  sink->connect(owned->value().impl());
  owned.reset();  // only the sink's function holds the signal now
  EventSource trigger = createEventSource(
      context,
      [] {
        return EventQueue{{ScriptingValue(true)}, false};
      },
      "Trigger");
  subscribe(context, trigger.impl(), [&](const ScriptingValue&) { sink.reset(); });
  context.tick();
  EXPECT_FALSE(hasChild(context, "Owner"));
  EXPECT_FALSE(hasChild(context, "Owned"));
  EXPECT_FALSE(context.graph()->isLocked());
  context.tick();
  EXPECT_EQ(softErrors.count(), 0u);
}

// A throwing callback leaves the queue before it runs: the calls behind it and the sweep of
// completed sources still run in the same tick, and the exception goes to the error callback
// (or, without one, leaves the tick once everything else has run).
TEST(ReactiveGraphTest, AThrowingCallbackNeitherBlocksTheQueueNorTheSweep) {
  testsupport::SoftErrorRecorder softErrors;
  ReactiveContext context;
  int emitted = 0;
  EventSource source = createEventSource(
      context,
      [&] {
        EventQueue queue;
        if (emitted == 0) queue.events = {ScriptingValue(1.0), ScriptingValue(2.0)};
        if (emitted == 2) queue.events = {ScriptingValue(3.0), ScriptingValue(4.0)};
        queue.completed = emitted == 2;
        ++emitted;
        return queue;
      },
      "Source");
  std::vector<double> received;
  subscribe(context, source.impl(), [&](const ScriptingValue& event) {
    const double value = std::get<double>(event);
    if (value == 1.0 || value == 3.0) throw std::runtime_error("callback failed");
    received.push_back(value);
  });
  EXPECT_THROW(context.tick(), std::runtime_error);
  EXPECT_FALSE(context.graph()->isLocked());
  EXPECT_EQ(context.pendingCallbackCount(), 0u);
  EXPECT_EQ(received, (std::vector<double>{2.0}));

  std::vector<std::string> reported;
  context.setErrorCallback([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      reported.push_back(e.what());
    }
  });
  context.tick();
  EXPECT_EQ(context.subscriptionCount(), 1u);
  context.tick();
  EXPECT_EQ(received, (std::vector<double>{2.0, 4.0}));
  EXPECT_EQ(reported, (std::vector<std::string>{"callback failed"}));
  // The source completed in the tick whose callback threw: swept all the same.
  EXPECT_EQ(context.subscriptionCount(), 0u);
  EXPECT_EQ(softErrors.count(), 0u);
}

TEST(ReactiveGraphTest, ACycleLeavesTheTickWithTheGraphUnlocked) {
  ReactiveContext context;
  auto action = details::makeAction<details::ScalarMapAction>([](double v) { return v; });
  auto first = details::addScalarMapComponent(context.graph(), std::move(action), "First");
  auto second = details::addScalarMapComponent(
      context.graph(), details::makeAction<details::ScalarMapAction>([](double v) { return v; }),
      "Second");
  first->holder()->connect(0, {second->holder(), 0});
  second->holder()->connect(0, {first->holder(), 0});
  try {
    context.tick();
    FAIL() << "expected a composer exception";
  } catch (const composer::Exception& error) {
    EXPECT_STREQ(error.what(), "cycle in connected components aren't supported");
  }
  EXPECT_FALSE(context.graph()->isLocked());
  // Break the cycle so the holders can go.
  first->holder()->connect(0, {createScalarSignal(
                                   context, [] { return 0.0; }, "Zero")
                                   .impl()
                                   ->getSignal(context.graph())});
}

TEST(ReactiveGraphTest, ComponentCreatedInACallbackRunsFromTheNextTick) {
  ReactiveContext context;
  EventSource trigger = createEventSource(
      context,
      [] {
        return EventQueue{{ScriptingValue(true)}, false};
      },
      "Trigger");
  std::optional<Signal<Scalar>> late;
  std::optional<details::ScalarInput> sink;
  std::vector<double> seen;
  int ticks = 0;
  subscribe(context, trigger.impl(), [&](const ScriptingValue&) {
    if (late) return;
    late.emplace(createScalarSignal(
        context, [&] { return ticks * 1.0; }, "Late"));
    sink.emplace(createScalarSink(
        context, [&](double v) { seen.push_back(v); }, "LateSink"));
    sink->connect(late->impl());
  });
  for (ticks = 1; ticks <= 3; ++ticks) context.tick();
  EXPECT_EQ(seen, (std::vector<double>{2.0, 3.0}));
}

TEST(ReactiveGraphTest, DestroyingTheContextDropsQueuedCallbacksAndSubscriptionSinks) {
  auto context = std::make_unique<ReactiveContext>();
  EventSource source = createEventSource(
      *context,
      [] {
        return EventQueue{{ScriptingValue(true)}, false};
      },
      "Source");
  int calls = 0;
  subscribe(*context, source.impl(), [&](const ScriptingValue&) { ++calls; });
  EXPECT_EQ(context->graph()->root()->getChildren().size(), 2u);
  const auto graph = context->graph();
  context.reset();
  // The graph lives on with the source still held here; the subscription sink is gone.
  EXPECT_EQ(graph->root()->getChildren().size(), 1u);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace plimo::fx::reactive
