/*
 * Runs source, map and sink components inside a ReactiveContext and checks what reaches the sinks
 * and what a signal reads back. Each test makes its components in a context of its own, connects
 * inputs to a signal's output and calls tick(), which performs the connected chain. The lambdas
 * capture local counters, flags and vectors by reference, so changing such a local between ticks
 * steers what a source yields next. The later tests go below the create functions and bind ports
 * by index through the details helpers, which check the value type of the port.
 */
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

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
  EXPECT_EQ(source.value(), 1.5);
  EXPECT_EQ(calls, 1) << "read before the first tick";
  std::vector<double> seen;
  auto sink = createScalarSink(
      context, [&](double v) { seen.push_back(v); }, "startProgress");
  sink.connect(source.impl());
  context.tick();
  EXPECT_EQ(source.value(), 1.5);
  context.tick();
  // The read before the first tick makes one call and the two ticks one each, so 3. The read
  // between the ticks adds none, because the source has already run in that tick.
  EXPECT_EQ(calls, 3);
  // Two entries, not three: the early read performed the source alone and did not push a value
  // into the sink.
  EXPECT_EQ(seen, (std::vector<double>{1.5, 1.5}));
}

TEST(NativeSourcesTest, EventsAreVisibleForTheirOneTick) {
  ReactiveContext context;
  int tick = 0;
  EventSource source = createEventSource(
      context,
      [&] {
        EventQueue queue;
        // Naming the string alternative keeps a char pointer from being left to the variant's own
        // choice of conversion, which can pick bool.
        if (tick == 1) queue.events.emplace_back(std::in_place_type<std::string>, "tap");
        return queue;
      },
      "EventEmitter");
  std::vector<size_t> sizes;
  auto sink = createEventSink(
      context, [&](EventQueue q) { sizes.push_back(q.events.size()); }, "Events");
  sink.connect(source.impl());
  // The loop counter is the variable the source captured, so it has to be set before each tick;
  // only tick 1 yields an event.
  for (tick = 1; tick <= 3; ++tick) context.tick();
  // The sink is also called in ticks without events, with an empty queue. A queue that stayed in
  // the output would give 1, 1, 1 here.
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
  // This sink's input is never connected, so the tick below also has to get through a consumer
  // with no source.
  auto flagSink = createEventSink(
      context, [](EventQueue) {}, "Unused");
  EXPECT_TRUE(live.value()) << "read before any tick";
  context.tick();
  EXPECT_EQ(doubled.value(), 6.0);
  EXPECT_TRUE(live.value()) << "current though nothing is connected to it";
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
  // The fail flag is still set, yet this read neither throws nor runs the function again: the 4.0
  // of the first tick is still in the output.
  EXPECT_EQ(source.value(), 4.0);
  // A lock left behind by the exception would make later removals wait in the queue instead of
  // being applied.
  EXPECT_FALSE(context.graph()->isLocked());

  // Unconnected now, the service source is still performed: it must not fail meanwhile.
  fail = false;
  // An empty std::function is accepted on creation; it throws bad_function_call only when the tick
  // calls it.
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
  // A map is assembled by hand here: wrap the function in an action, add a component with one
  // event input and one event output, bind input 0 to the source, then wrap output 0 as an
  // EventSource that can be subscribed to.
  auto action = details::makeAction<details::EventMapAction>([](const EventQueue& in) {
    EventQueue out{{}, true};
    // std::get throws if an event holds something other than a double, so this map only suits
    // sources that emit doubles: 1.0 and 2.0 become 10 and 20.
    for (const auto& event : in.events) out.events.emplace_back(std::get<double>(event) * 10);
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
  // Both events arrive one by one and in order, although the same queue is marked completed: the
  // subscription ends only after its last events are delivered.
  EXPECT_EQ(received, (std::vector<double>{10.0, 20.0}));
  EXPECT_EQ(context.subscriptionCount(), 0u);  // the mapped queue carried the completed flag
}

}  // namespace
}  // namespace plimo::fx::reactive

namespace plimo::fx::reactive {
namespace {

// String, Transform and action-event components, read through typed inputs of a consumer.
TEST(NativeSourcesTest, StringTransformAndActionEventComponentsFeedTypedInputs) {
  ReactiveContext context;
  int text = 0;
  Signal<String> label = createStringSignal(
      context, [&] { return "tick " + std::to_string(++text); }, "Label");
  glm::mat4 moved(1.0f);
  // glm indexes the column first, so this sets the x translation; the consumer reads the same
  // element back as 4.
  moved[3][0] = 4;
  Signal<TransformMatrix> transform = createTransformSignal(
      context, [&] { return moved; }, "T");
  // Emits each incoming event twice, the whole list followed by the whole list again, so one event
  // becomes two.
  auto doubled = std::make_shared<details::EventMapFunction>([](const EventQueue& in) {
    EventQueue out;
    for (const ScriptingValue& event : in.events) out.events.push_back(event);
    out.events.insert(out.events.end(), in.events.begin(), in.events.end());
    // The flag has to be copied by hand, since a new queue starts as not completed; without this
    // the "c" in the expected text would be missing.
    out.completed = in.completed;
    return out;
  });
  auto ticks = std::make_shared<details::EventSourceFunction>([] {
    return EventQueue{{ScriptingValue(1.0)}, true};
  });
  auto source = createActionEventSource(context, ticks, "Ticks");
  auto twice = createActionEventSource(context, doubled, "Twice");
  details::checkedEventInput(twice, 0).connect(details::makeEventSource(source, 0));

  std::vector<std::string> seen;
  using Consumer = ComposerActionAdapter_<Inputs<String, TransformMatrix, EventQueue>, Outputs<>>;
  // The port types are listed in the order of the consumer's Inputs, which is also the order of
  // the function's parameters: String is input 0, the matrix 1, the events 2. The bindings below
  // rely on these indices.
  auto consumer = details::makeComponentHolder(
      context.graph(), details::portTypes<String, TransformMatrix, EventQueue>(),
      details::emptyPortTypes(),
      std::make_shared<Consumer>(std::make_shared<Consumer::FunctionType>(
          [&](const std::string& s, const glm::mat4& m, const EventQueue& q) {
            seen.push_back(s + "/" + std::to_string(static_cast<int>(m[3][0])) + "/" +
                           std::to_string(q.events.size()) + (q.completed ? "c" : ""));
          })),
      "Consumer");
  details::checkedStringInput(consumer, 0).connect(label.impl());
  details::checkedTransformInput(consumer, 1).connect(transform.impl());
  details::checkedEventInput(consumer, 2).connect(details::makeEventSource(twice, 0));
  context.tick();
  // One tick carries all three chains: the label's first run gives "tick 1", the matrix gives 4,
  // and one event doubled gives 2 with the completed flag as "c".
  EXPECT_EQ(seen, (std::vector<std::string>{"tick 1/4/2c"}));

  // Binders and output signals check the port's value type.
  const std::function<void()> binds[] = {[&] { details::checkedStringInput(consumer, 1); },
                                         [&] { details::checkedBooleanInput(consumer, 2); }};
  for (const auto& bind : binds) {
    try {
      bind();
      FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(),
                   "Can't create a sink from a a component input port of different type.");
    }
  }
  EXPECT_THROW(details::checkedTransformInput(consumer, 0), std::runtime_error);
  try {
    // Output 0 of this component is an event queue, so asking for a matrix or, further down, a
    // string must throw.
    details::makeTransformSignal(source, 0);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "Can't create a signal from a a component output port of different type.");
  }
  EXPECT_THROW(details::makeStringSignal(source, 0), std::runtime_error);
}

// Several outputs: the function's tuple goes to outputs 0, 1, 2 in order.
TEST(NativeSourcesTest, ATupleResultFillsTheOutputsInOrder) {
  ReactiveContext context;
  using Action = ComposerActionAdapter_<Inputs<>, Outputs<Scalar, String, Boolean>>;
  auto holder = details::makeComponentHolder(
      context.graph(), details::emptyPortTypes(), details::portTypes<Scalar, String, Boolean>(),
      std::make_shared<Action>(std::make_shared<Action::FunctionType>(
          [] { return std::make_tuple(2.5, std::string("b"), true); })),
      "Three");
  Signal<Scalar> first(details::makeScalarSignal(holder, 0));
  Signal<String> second(details::makeStringSignal(holder, 1));
  Signal<Boolean> third(details::makeBooleanSignal(holder, 2));
  auto sink = createScalarSink(
      context, [](double) {}, "Sink");
  // Only output 0 gets a consumer. One run of the action fills all three outputs, so the other two
  // can be read after the tick as well.
  sink.connect(first.impl());
  context.tick();
  EXPECT_EQ(first.value(), 2.5);
  EXPECT_EQ(second.value(), "b");
  EXPECT_TRUE(third.value());
}

}  // namespace
}  // namespace plimo::fx::reactive
