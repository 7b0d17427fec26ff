/*
 * Checks how TraceRecorder turns spans, thread records and field events into messages for a sink.
 * A span sends BEGIN when it is made and END when its last reference goes, so the tests control
 * the END by resetting references and then read the events back from a CapturingTraceSink. Levels
 * and the force flag decide whether a span exists at all. The recorder does not own the sink, and
 * several cases drop it early to see what is left working.
 */
#include "client/base/trace.h"

#include <thread>

#include <gtest/gtest.h>

#include "client/base/tests/test_support.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using testing::CapturingTraceSink;
using testing::ScopedLogCapture;

constexpr char kLogPath[] = "client/base/tests/trace_test";

Location Site(int line = 77) { return Location("TraceSomething", kLogPath, line); }

// Burns a little CPU so that the thread CPU clock moves.
void Spin() {
  // volatile keeps the compiler from removing a loop whose result is not used.
  volatile uint64_t x = 0;
  for (int i = 0; i < 2000000; ++i) x = x + i;
}

TEST(TraceRecorderTest, AboveTheMinimumLevelNothingIsMade) {
  auto sink = std::make_shared<CapturingTraceSink>();
  // The recorder asks for level 3 and the events below come at level 0, so they yield null instead
  // of a span.
  TraceRecorder recorder(sink, 3, false);
  EXPECT_EQ(recorder.BeginEvent(0, Site(), "span", {}), nullptr);
  EXPECT_EQ(BeginTrace(0, &recorder, Site(), "span"), nullptr);
  // A null recorder is accepted too, so call sites need no check of their own.
  EXPECT_EQ(BeginTrace(0, nullptr, Site(), "span"), nullptr);
  EXPECT_EQ(recorder.BeginFieldEvent(0, Site(), 2, {}), nullptr);
  EXPECT_TRUE(sink->events().empty());
}

TEST(TraceRecorderTest, SpanSendsBeginWithArgumentsAndEndWithTheSameId) {
  auto sink = std::make_shared<CapturingTraceSink>();
  testing::FakeClock clock;
  TraceRecorder recorder(sink, 0, false, &clock);
  clock.AdvanceMillis(5);
  TraceSpanRef span = BeginTrace(0, &recorder, Site(), "Fetch", {{"query", "q1"}, {"page", "2"}});
  ASSERT_NE(span, nullptr);
  clock.AdvanceMillis(3);
  TraceSpanRef second_reference = span;
  // Clears the caller's reference and no more; the END has to wait for second_reference.
  EndTraceSpan(&span);
  EXPECT_EQ(span, nullptr);
  ASSERT_EQ(sink->events().size(), 1u);  // still held by the second reference
  second_reference.reset();

  std::vector<TraceEvent> events = sink->events();
  ASSERT_EQ(events.size(), 2u);
  const TraceEvent& begin = events[0];
  EXPECT_EQ(begin.phase(), TraceEvent::BEGIN);
  EXPECT_EQ(begin.name(), "Fetch");
  EXPECT_EQ(begin.thread_id(), static_cast<int64_t>(GetCurrentThreadId()));
  // The clock started at 0 and was moved 5 ms, which is 5000 microseconds; 3 ms later the END
  // reads 8000.
  EXPECT_EQ(begin.wall_time_micros(), 5000);
  // The last component of the path in kLogPath.
  EXPECT_EQ(begin.location().file_name(), "trace_test");
  EXPECT_EQ(begin.location().function_name(), "TraceSomething");
  EXPECT_EQ(begin.location().line_number(), 77);
  ASSERT_EQ(begin.argument_size(), 2);
  EXPECT_EQ(begin.argument(0).name(), "query");
  EXPECT_EQ(begin.argument(0).value(), "q1");
  EXPECT_EQ(begin.argument(1).name(), "page");

  const TraceEvent& end = events[1];
  EXPECT_EQ(end.phase(), TraceEvent::END);
  EXPECT_EQ(end.id(), begin.id());
  EXPECT_EQ(end.wall_time_micros(), 8000);
  // An END carries neither name, location nor arguments; the shared id is what ties it to its
  // BEGIN.
  EXPECT_FALSE(end.has_name());
  EXPECT_FALSE(end.has_location());
  EXPECT_EQ(end.argument_size(), 0);
  EXPECT_GE(end.cpu_time_micros(), begin.cpu_time_micros());
}

TEST(TraceRecorderTest, SpanIdsGrowByOneAcrossRecordersAndThreadRecords) {
  auto sink = std::make_shared<CapturingTraceSink>();
  TraceRecorder first(sink, 0, false);
  TraceRecorder second(sink, 0, false);
  // The spans stay referenced until the events have been counted, so no END is among them.
  TraceSpanRef a = first.BeginEvent(0, Site(), "a", {});
  TraceSpanRef b = second.BeginEvent(0, Site(), "b", {});
  second.RecordCurrentThread("worker");  // two records: "Brannic", then this thread
  TraceSpanRef c = first.BeginEvent(0, Site(), "c", {});
  // Ids come from one counter shared by the recorders, and thread records use it as well. If a
  // gets 10, b gets 11, the two thread records 12 and 13, and c 14.
  EXPECT_EQ(b->id(), a->id() + 1);
  EXPECT_EQ(c->id(), a->id() + 4);
  std::vector<TraceEvent> events = sink->events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[2].phase(), TraceEvent::NEW_THREAD);
  EXPECT_EQ(events[2].name(), "Brannic");
  EXPECT_EQ(events[2].id(), static_cast<int64_t>(a->id() + 2));
  EXPECT_EQ(events[3].name(), "worker");
  EXPECT_EQ(events[3].id(), static_cast<int64_t>(a->id() + 3));
}

TEST(TraceRecorderTest, FirstThreadRecordAnnouncesTheRecordersOwnThread) {
  auto sink = std::make_shared<CapturingTraceSink>();
  testing::FakeClock clock;
  // Built on the test's thread, which makes this the thread announced as "Brannic".
  auto recorder = std::make_unique<TraceRecorder>(sink, 0, false, &clock);
  int64_t start_wall = clock.WallMicros();
  uint64_t owner = GetCurrentThreadId();
  clock.AdvanceMillis(10);
  uint64_t worker_id = 0;
  std::thread worker([&] {
    worker_id = GetCurrentThreadId();
    // The first call sends two records, the owner's and then the worker's; the second call sends
    // just its own.
    recorder->RecordCurrentThread("AsyncLocalStore");
    recorder->RecordCurrentThread("again");
  });
  worker.join();
  std::vector<TraceEvent> events = sink->events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name(), "Brannic");
  EXPECT_EQ(events[0].thread_id(), static_cast<int64_t>(owner));
  // The owner's record carries the time the recorder was built, not the time of the call 10 ms
  // later that caused it to be sent.
  EXPECT_EQ(events[0].wall_time_micros(), start_wall);
  EXPECT_EQ(events[1].name(), "AsyncLocalStore");
  EXPECT_EQ(events[1].thread_id(), static_cast<int64_t>(worker_id));
  EXPECT_EQ(events[1].wall_time_micros(), start_wall + 10000);
  EXPECT_EQ(events[2].name(), "again");
}

TEST(TraceRecorderTest, ForcedFieldEventsNotifyTheSinkBelowTheMinimumLevel) {
  auto sink = std::make_shared<CapturingTraceSink>();
  // The last argument is the force flag: field events get a span even though level 0 is under the
  // minimum of 3.
  TraceRecorder recorder(sink, 3, true);
  TraceSpanRef span = BeginTraceWithType(0, &recorder, Site(), VESPERA_FILES_GET);
  ASSERT_NE(span, nullptr);
  EXPECT_EQ(span->name(), FieldEvent_Name(VESPERA_FILES_GET));
  SetTraceSpanError(span, true);
  // Read while the span exists; the reset below ends it.
  uint64_t id = span->id();
  span.reset();
  EXPECT_TRUE(sink->events().empty());  // the level test still holds for the messages
  auto calls = sink->field_events();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].begin);
  EXPECT_EQ(calls[0].field_event, VESPERA_FILES_GET);
  EXPECT_EQ(calls[0].span_id, id);
  EXPECT_FALSE(calls[1].begin);
  // The error set on the span reaches the sink with the end call, as the begin call has already
  // gone out.
  EXPECT_TRUE(calls[1].error);
  EXPECT_EQ(calls[1].span_id, id);
}

TEST(TraceRecorderTest, SettersNeedALiveSink) {
  auto sink = std::make_shared<CapturingTraceSink>();
  TraceRecorder recorder(sink, 3, false);
  recorder.SetMinLevel(0);
  recorder.SetForce(true);
  EXPECT_EQ(recorder.min_level(), 0);
  EXPECT_TRUE(recorder.force());
  // This was the last strong reference, so from here on the recorder has no sink.
  sink.reset();
  recorder.SetMinLevel(0);
  recorder.SetForce(true);
  // With the sink gone the setters do not take the new values; the getters give 3 and false, as
  // the recorder was built.
  EXPECT_EQ(recorder.min_level(), 3);
  EXPECT_FALSE(recorder.force());
}

TEST(TraceRecorderTest, WithoutSinkSpansStillWorkAndLogErrors) {
  ScopedLogCapture capture;
  auto sink = std::make_shared<CapturingTraceSink>();
  TraceRecorder recorder(sink, 0, false);
  sink.reset();
  TraceSpanRef span = recorder.BeginEvent(0, Site(), "orphan", {});
  // Callers still get a usable span without a sink; the loss shows up in the log, once for each
  // kind of call.
  ASSERT_NE(span, nullptr);
  span.reset();
  recorder.RecordCurrentThread("late");
  EXPECT_TRUE(capture.sink().Contains("Beginning trace events beyond trace recorder's lifetime."));
  EXPECT_TRUE(capture.sink().Contains("Ending trace events beyond trace recorder's lifetime."));
  EXPECT_TRUE(capture.sink().Contains("Recording new thread beyond trace recorder's lifetime."));
}

TEST(TraceRecorderTest, FineSitesAlsoLogTheirSpans) {
  // Has to come before fine_site, since a Location picks up the log level when it is built.
  ScopedLogCapture capture(FINE);
  auto sink = std::make_shared<CapturingTraceSink>();
  TraceRecorder recorder(sink, 0, false);
  Location fine_site("Traced", kLogPath, 5);  // built while the level is FINE
  TraceSpanRef span = recorder.BeginEvent(0, fine_site, "Work", {{"k", "v"}});
  std::string id = std::to_string(span->id());
  span.reset();
  EXPECT_TRUE(capture.sink().Contains("trace_test:5:Traced > Work[" + id + "]"));
  EXPECT_TRUE(capture.sink().Contains("trace_test:5:Traced : k = v"));
  // Matches just the fixed parts of the line, as the times in it vary from run to run.
  EXPECT_TRUE(capture.sink().Contains(":trace_end < Work[" + id + "] "));
  EXPECT_TRUE(capture.sink().Contains("(wall) "));
}

TEST(TraceRecorderTest, SpanEndedOnAnotherThreadRecordsNoCpuTime) {
  auto sink = std::make_shared<CapturingTraceSink>();
  TraceRecorder recorder(sink, 0, false);
  TraceSpanRef span = recorder.BeginEvent(0, Site(), "handed over", {});
  std::thread other([&span] {
    // Burns CPU on the other thread before ending the span. CPU clocks are per thread, so a
    // difference between the two readings would mean nothing.
    Spin();
    span.reset();
  });
  other.join();
  std::vector<TraceEvent> events = sink->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].phase(), TraceEvent::END);
  // The span's CPU time is zero: its end carries its begin's CPU reading.
  EXPECT_EQ(events[1].cpu_time_micros(), events[0].cpu_time_micros());

  // The counterpart: begun and ended on one thread, the same Spin must show up as CPU time.
  TraceSpanRef same_thread = recorder.BeginEvent(0, Site(), "same thread", {});
  Spin();
  same_thread.reset();
  events = sink->events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_GT(events[3].cpu_time_micros(), events[2].cpu_time_micros());
}

}  // namespace
}  // namespace brannic
