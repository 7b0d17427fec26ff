/*
 * Tests how sinks and subscriptions receive values from a ticking ReactiveContext. Plain sinks run
 * while the graph is evaluated, whereas subscription callbacks are queued and run after it, and
 * much of what is checked here follows from that order: what a callback may subscribe or
 * unsubscribe, and when it shows. Most event tests load an Emitter, call tick() and inspect what
 * was logged. The rest cover refused arguments and exceptions that leave a tick.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/reactive/NativeSinks.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx::reactive {
namespace {

// An event source that emits what the test queues for the next tick.
struct Emitter {
  // The lambda captures this, so an Emitter must stay at its address while its source can still be
  // evaluated.
  explicit Emitter(ReactiveContext& context)
      : source(createEventSource(
            context,
            [this] {
              EventQueue queue = std::move(next);
              // A moved-from queue is not promised to be empty, so it is replaced; each loaded
              // queue is thus emitted in one tick only.
              next = EventQueue();
              return queue;
            },
            "EventEmitter")) {}
  EventQueue next;
  EventSource source;
};

double number(const ScriptingValue& value) { return std::get<double>(value); }

TEST(NativeSinksTest, AnUnconnectedSinkIsNeverCalled) {
  ReactiveContext context;
  int calls = 0;
  auto sink = createScalarSink(
      context, [&](double) { ++calls; }, "endProgress");
  context.tick();
  EXPECT_EQ(calls, 0);
}

TEST(NativeSinksTest, CallbacksRunAfterTheWholeGraphInEmissionOrder) {
  ReactiveContext context;
  std::vector<std::string> log;
  Emitter emitter(context);
  emitter.next.events = {ScriptingValue(1.0), ScriptingValue(2.0), ScriptingValue(3.0)};
  const SubscriptionHandle first = subscribe(context, emitter.source.impl(), [&](const auto& v) {
    log.push_back("a" + std::to_string(static_cast<int>(number(v))));
  });
  const SubscriptionHandle second = subscribe(context, emitter.source.impl(), [&](const auto& v) {
    log.push_back("b" + std::to_string(static_cast<int>(number(v))));
  });
  // Handles are handed out in sequence.
  EXPECT_EQ(second, first + 1);
  // A sink performed in the same tick logs before any callback.
  Signal<Scalar> one = createScalarSignal(
      context, [] { return 1.0; }, "One");
  auto sink = createScalarSink(
      context, [&](double) { log.push_back("sink"); }, "Sink");
  sink.connect(one.impl());
  context.tick();
  // One sink entry, plus three events for each of the two subscriptions.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0], "sink");
  std::vector<std::string> a, b;
  // Split by subscription because only the order within each one is checked, not how the two
  // interleave.
  for (size_t i = 1; i < log.size(); ++i) (log[i][0] == 'a' ? a : b).push_back(log[i]);
  EXPECT_EQ(a, (std::vector<std::string>{"a1", "a2", "a3"}));
  EXPECT_EQ(b, (std::vector<std::string>{"b1", "b2", "b3"}));
  context.tick();
  EXPECT_EQ(log.size(), 8u);  // only the sink again: events last one tick
}

TEST(NativeSinksTest, SubscribingFromACallbackReceivesFromTheNextTick) {
  ReactiveContext context;
  Emitter emitter(context);
  std::vector<double> late;
  bool subscribed = false;
  subscribe(context, emitter.source.impl(), [&](const ScriptingValue&) {
    // The outer callback runs again in the second tick; without this guard it would add another
    // subscription.
    if (subscribed) return;
    subscribed = true;
    subscribe(context, emitter.source.impl(),
              [&](const ScriptingValue& v) { late.push_back(number(v)); });
  });
  emitter.next.events = {ScriptingValue(1.0)};
  context.tick();
  // The inner subscription was made after the graph had been evaluated, so it missed event 1.
  EXPECT_TRUE(late.empty());
  emitter.next.events = {ScriptingValue(2.0)};
  context.tick();
  EXPECT_EQ(late, std::vector<double>{2.0});
}

TEST(NativeSinksTest, UnsubscribingFromACallbackStopsLaterTicksOnly) {
  ReactiveContext context;
  Emitter emitter(context);
  std::vector<double> seen;
  // Declared apart from the call because the callback refers to it; by the time the callback runs
  // in a tick, subscribe() has returned and the handle is set.
  SubscriptionHandle handle = 0;
  handle = subscribe(context, emitter.source.impl(), [&](const ScriptingValue& v) {
    seen.push_back(number(v));
    context.unsubscribe(handle);
  });
  emitter.next.events = {ScriptingValue(1.0), ScriptingValue(2.0)};
  context.tick();
  // Both calls were queued before the first ran, so unsubscribing during event 1 does not withdraw
  // event 2. That second call also unsubscribes a handle already gone.
  EXPECT_EQ(seen, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(context.subscriptionCount(), 0u);
  emitter.next.events = {ScriptingValue(3.0)};
  context.tick();
  EXPECT_EQ(seen.size(), 2u);
  context.unsubscribe(handle);  // gone already: nothing happens
  context.unsubscribe(12345);
}

TEST(NativeSinksTest, AOneShotSourceCallsOnceAndDropsItsSubscription) {
  ReactiveContext context;
  int tick = 0;
  EventSource once = createEventSource(
      context,
      [&] {
        // Carries an event and completion together: the event must still be delivered before the
        // subscription is dropped.
        if (tick == 2) return EventQueue{{ScriptingValue(true)}, true};
        return EventQueue();
      },
      "Once");
  int calls = 0;
  const SubscriptionHandle handle =
      subscribe(context, once.impl(), [&](const ScriptingValue&) { ++calls; });
  EXPECT_EQ(handle, 1u);
  const size_t children = context.graph()->root()->getChildren().size();
  // The source reads tick by reference, so it completes in the second of four rounds and the last
  // two show that nothing more arrives.
  for (tick = 1; tick <= 4; ++tick) context.tick();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(context.subscriptionCount(), 0u);
  // Only the subscription's sink leaves; the source stays because once still holds it.
  EXPECT_EQ(context.graph()->root()->getChildren().size(), children - 1);
  context.unsubscribe(handle);
}

TEST(NativeSinksTest, AnEmptyCallbackIsRefusedBeforeAnythingIsMade) {
  ReactiveContext context;
  Emitter emitter(context);
  const size_t children = context.graph()->root()->getChildren().size();
  try {
    subscribe(context, emitter.source.impl(), nullptr);
    FAIL();
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "Precondition violation: null callback_");
  }
  // An unchanged count shows that the refusal came before any sink was added.
  EXPECT_EQ(context.graph()->root()->getChildren().size(), children);
  EXPECT_EQ(context.subscriptionCount(), 0u);
}

TEST(NativeSinksTest, AnEmptySourceIsRefusedInsteadOfKeptInTheTable) {
  testsupport::SoftErrorRecorder softErrors;
  ReactiveContext context;
  Emitter emitter(context);
  // Moving the handle out leaves emitter.source empty while the component itself lives on in
  // moved.
  EventSource moved(std::move(emitter.source));
  try {
    subscribe(context, emitter.source.impl(), [](const ScriptingValue&) {});
    FAIL();
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "Precondition violation: null source_");
  }
  EXPECT_GE(softErrors.count(), 1u);
  EXPECT_EQ(context.subscriptionCount(), 0u);
  // The refused call must leave the context usable, so a plain tick still has to succeed.
  context.tick();
}

TEST(NativeSinksTest, EventSinksReceiveEveryTickAndEmptyFunctionsFailThere) {
  ReactiveContext context;
  Emitter emitter(context);
  std::vector<EventQueue> received;
  auto sink = createEventSink(
      context, [&](EventQueue q) { received.push_back(std::move(q)); }, "Events");
  sink.connect(emitter.source.impl());
  emitter.next = EventQueue{{ScriptingValue(std::string("x"))}, true};
  context.tick();
  context.tick();
  // The first queue was marked completed, yet the sink is called again with an empty one:
  // completion drops entries of the subscription table, not sinks made directly.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(received[0].completed);
  EXPECT_EQ(std::get<std::string>(received[0].events.at(0)), "x");
  EXPECT_TRUE(received[1].events.empty());

  // Unlike subscribe(), making a sink accepts an empty function; the failure appears once a
  // connected sink is evaluated.
  auto broken = createScalarSink(context, nullptr, "Broken");
  Signal<Scalar> one = createScalarSignal(
      context, [] { return 1.0; }, "One");
  broken.connect(one.impl());
  EXPECT_THROW(context.tick(), std::bad_function_call);
}

TEST(NativeSinksTest, ASourceThatIsNotAnEventSourceFailsTheTick) {
  ReactiveContext context;
  Signal<Scalar> scalar = createScalarSignal(
      context, [] { return 1.0; }, "Scalar");
  // A signal of the wrong type is accepted here, and the mismatch surfaces only when a tick reads
  // its value as an event queue.
  subscribe(context, scalar.impl(), [](const ScriptingValue&) {});
  EXPECT_THROW(context.tick(), boost::bad_get);
  // The exception leaves through tick(), whose scoped lock must still have released the graph.
  EXPECT_FALSE(context.graph()->isLocked());
}

}  // namespace
}  // namespace plimo::fx::reactive
