#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "effects-framework/fx/reactive/NativeSinks.h"
#include "effects-framework/fx/reactive/NativeSources.h"

namespace plimo::fx::reactive {
namespace {

TEST(NativeSourcesTest, ASourceIsPerformedOnceConnectedAndEveryTick) {
  ReactiveContext context;
  int calls = 0;
  Signal<Scalar> source = createScalarSignal(
      context,
      [&] {
        ++calls;
        return 1.5;
      },
      "PlaybackTime");
  EXPECT_EQ(source.value(), 0.0);
  std::vector<double> seen;
  auto sink = createScalarSink(
      context, [&](double v) { seen.push_back(v); }, "startProgress");
  sink.connect(source.impl());
  context.tick();
  EXPECT_EQ(source.value(), 1.5);
  context.tick();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen, (std::vector<double>{1.5, 1.5}));
}

TEST(NativeSourcesTest, EventsAreVisibleForTheirOneTick) {
  ReactiveContext context;
  int tick = 0;
  EventSource source = createEventSource(
      context,
      [&] {
        EventQueue queue;
        if (tick == 1) queue.events.emplace_back(std::in_place_type<std::string>, "tap");
        return queue;
      },
      "EventEmitter");
  std::vector<size_t> sizes;
  auto sink = createEventSink(
      context, [&](EventQueue q) { sizes.push_back(q.events.size()); }, "Events");
  sink.connect(source.impl());
  for (tick = 1; tick <= 3; ++tick) context.tick();
  EXPECT_EQ(sizes, (std::vector<size_t>{1, 0, 0}));
  EXPECT_TRUE(source.value().events.empty());
}

TEST(NativeSourcesTest, BooleanSourceAndScalarMap) {
  ReactiveContext context;
  Signal<Boolean> live = createBooleanSignal(
      context, [] { return true; }, "IsLive");
  Signal<Scalar> three = createScalarSignal(
      context, [] { return 3.0; }, "Three");
  Signal<Scalar> doubled = createScalarMapSignal(
      context, three.impl(), [](double x) { return x * 2; }, "Double");
  auto sink = createScalarSink(
      context, [](double) {}, "Sink");
  sink.connect(doubled.impl());
  auto flagSink = createEventSink(
      context, [](EventQueue) {}, "Unused");
  EXPECT_FALSE(live.value());
  context.tick();
  EXPECT_EQ(doubled.value(), 6.0);
  EXPECT_FALSE(live.value());  // nothing connected to it
}

TEST(NativeSourcesTest, AFailingFunctionLeavesTheTickAndKeepsTheOutput) {
  ReactiveContext context;
  bool fail = false;
  Signal<Scalar> source = createScalarSignal(
      context,
      [&] {
        if (fail) throw std::runtime_error("service gone");
        return 4.0;
      },
      "Service");
  auto sink = createScalarSink(
      context, [](double) {}, "Sink");
  sink.connect(source.impl());
  context.tick();
  fail = true;
  EXPECT_THROW(context.tick(), std::runtime_error);
  EXPECT_EQ(source.value(), 4.0);
  EXPECT_FALSE(context.graph()->isLocked());

  Signal<Scalar> empty = createScalarSignal(context, std::function<double()>(), "Empty");
  sink.connect(empty.impl());
  EXPECT_THROW(context.tick(), std::bad_function_call);
}

TEST(NativeSourcesTest, EventMapTurnsOneSourceIntoAnother) {
  ReactiveContext context;
  EventSource source = createEventSource(
      context,
      [] {
        return EventQueue{{ScriptingValue(1.0), ScriptingValue(2.0)}, false};
      },
      "Source");
  auto action = details::makeAction<details::EventMapAction>([](const EventQueue& in) {
    EventQueue out{{}, true};
    for (const auto& event : in.events) out.events.push_back(std::get<double>(event) * 10);
    return out;
  });
  auto map = details::addComponent<Inputs<EventQueue>, Outputs<EventQueue>>(
      context.graph(), std::move(action), "Stream");
  details::checkedEventInput(map->holder(), 0).connect(source.impl());
  EventSource mapped(details::makeEventSource(map->holder(), 0));
  std::vector<double> received;
  subscribe(context, mapped.impl(),
            [&](const ScriptingValue& v) { received.push_back(std::get<double>(v)); });
  context.tick();
  EXPECT_EQ(received, (std::vector<double>{10.0, 20.0}));
  EXPECT_EQ(context.subscriptionCount(), 0u);  // the mapped queue carried the completed flag
}

}  // namespace
}  // namespace plimo::fx::reactive
