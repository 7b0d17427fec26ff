/*
 * Records timed spans and thread announcements and sends them to a sink that the recorder refers
 * to only weakly. MakeSpan creates a span and calls Begin; dropping the last reference calls End,
 * so callers close a span by letting go of it. Each operation first locks the sink, and Begin, End
 * and RecordNewThread log an error and give up if it is gone. Spans use the recorder through a
 * plain pointer, so it must outlive them.
 */
#include "client/base/trace.h"

namespace brannic {

namespace {

constexpr char kLogPath[] = "client/base/trace";
// Stored as the minimum level when there is no live sink, so events below it are turned away
// before a span is built.
constexpr int32_t kTracingOff = 3;

// Shared by all recorders and also used for thread announcements, so ids do not repeat between
// spans and announcements.
std::atomic<uint64_t> next_span_id{1};

}  // namespace

// Ends a span when the last shared reference goes, on whichever thread drops it.
struct TraceSpanEnder {
  void operator()(TraceSpan* span) const {
    // Must come before the delete, as End still reads the span's start times, name and flags.
    span->End();
    delete span;
  }
};

// Reads the recorder's clock, so the recorder must not be null. The CPU reading belongs to the
// constructing thread, whose id is kept for End to compare.
TraceSpan::TraceSpan(int32_t level, const Location& location, std::string name,
                     TraceArguments arguments, TraceRecorder* recorder, int32_t field_event)
    : level_(level),
      location_(location),
      name_(std::move(name)),
      arguments_(std::move(arguments)),
      id_(next_span_id.fetch_add(1)),
      recorder_(recorder),
      field_event_(field_event),
      start_cpu_usec_(GetThreadCpuTimeUsec()),
      start_time_(recorder->clock_),
      start_thread_id_(GetCurrentThreadId()) {}

void TraceSpan::Begin() {
  // Holding the shared pointer keeps the sink alive until Begin returns, even if its owner drops
  // it meanwhile.
  std::shared_ptr<TraceSink> sink = recorder_->sink();
  if (!sink) {
    BRANNIC_LOG_SITE(ERROR, kLogPath, "Begin", __LINE__,
                     "Beginning trace events beyond trace recorder's lifetime.");
    return;
  }
  // The text log depends on the call site's threshold alone, not on the recorder's minimum level.
  if (location_.threshold < INFO) {
    unsigned long long id = id_;
    LogPrintf(FINE, &location_, "> %s[%llu]", name_.c_str(), id);
    for (const auto& [name, value] : arguments_) {
      LogPrintf(FINE, &location_, ": %s = %s", name.c_str(), value.c_str());
    }
  }
  // An id of 0 means that the span has no field event; plain spans are made with it.
  if (recorder_->force() && field_event_ != 0) sink->OnFieldEventBegin(field_event_, id_);
  // Tested again because force lets field events through at any level: such a span informs the
  // sink above but records no event here.
  if (level_ >= recorder_->min_level()) {
    TraceEvent event;
    event.set_phase(TraceEvent::BEGIN);
    event.set_id(static_cast<int64_t>(id_));
    event.set_name(name_);
    event.set_thread_id(static_cast<int64_t>(GetCurrentThreadId()));
    // Times are offsets from the recorder's start: a recorder made at 5000000 and a span at
    // 5002500 give 2500.
    event.set_wall_time_micros(start_time_.GetResetTimeUsec() -
                               recorder_->start_time_.GetResetTimeUsec());
    event.set_cpu_time_micros(start_cpu_usec_ - recorder_->start_cpu_usec_);
    TraceLocation* location = event.mutable_location();
    location->set_file_name(location_.base_name);
    location->set_function_name(location_.function);
    location->set_line_number(location_.line);
    for (const auto& [name, value] : arguments_) {
      TraceEventArgument* argument = event.add_argument();
      argument->set_name(name);
      argument->set_value(value);
    }
    sink->RecordEvent(event);
    // End relies on this flag and not on the level, so a recorded BEGIN gets its END even if the
    // minimum level changes in between.
    recorded_ = true;
  }
}

void TraceSpan::End() {
  std::shared_ptr<TraceSink> sink = recorder_->sink();
  if (!sink) {
    BRANNIC_LOG_SITE(ERROR, kLogPath, "End", __LINE__,
                     "Ending trace events beyond trace recorder's lifetime.");
    return;
  }
  uint64_t thread_id = GetCurrentThreadId();
  int64_t wall = start_time_.GetElapsedUsecTimeSinceReset();
  // Another thread's CPU clock says nothing about this span.
  int64_t cpu = thread_id == start_thread_id_ ? GetThreadCpuTimeUsec() - start_cpu_usec_ : 0;
  if (location_.threshold < INFO) {
    // A site of its own, made here, so the end line names no file.
    Location end_site("trace_end", "", 0);
    if (end_site.threshold <= FINE) {
      unsigned long long id = id_;
      // Microseconds divided by 1000.0 print as milliseconds with one decimal, so 1500 shows as
      // 1.5.
      LogPrintf(FINE, &end_site, "< %s[%llu] %.01f(wall) %.01f(cpu)", name_.c_str(), id,
                wall / 1000.0, cpu / 1000.0);
    }
  }
  if (recorder_->force() && field_event_ != 0) sink->OnFieldEventEnd(field_event_, error_, id_);
  if (recorded_) {
    TraceEvent event;
    event.set_phase(TraceEvent::END);
    event.set_id(static_cast<int64_t>(id_));
    event.set_thread_id(static_cast<int64_t>(thread_id));
    // Start plus elapsed time, less the recorder's start: a span begun at offset 2500 that took
    // 1000 ends at 3500.
    event.set_wall_time_micros(start_time_.GetResetTimeUsec() + wall -
                               recorder_->start_time_.GetResetTimeUsec());
    event.set_cpu_time_micros(start_cpu_usec_ + cpu - recorder_->start_cpu_usec_);
    sink->RecordEvent(event);
  }
}

TraceRecorder::TraceRecorder(std::weak_ptr<TraceSink> sink, int32_t min_level, bool force,
                             Clock* clock)
    : clock_(clock),
      start_cpu_usec_(GetThreadCpuTimeUsec()),
      start_time_(clock),
      start_wall_usec_(clock->WallMicros()),
      owner_thread_id_(GetCurrentThreadId()),
      sink_(std::move(sink)),
      min_level_(min_level),
      force_(force) {}

// The reference owns the span before Begin runs, so from then on the span is always ended through
// TraceSpanEnder.
TraceSpanRef TraceRecorder::MakeSpan(int32_t level, const Location& location, std::string name,
                                     TraceArguments arguments, int32_t field_event) {
  TraceSpanRef span(
      new TraceSpan(level, location, std::move(name), std::move(arguments), this, field_event),
      TraceSpanEnder());
  span->Begin();
  return span;
}

TraceSpanRef TraceRecorder::BeginEvent(int32_t level, const Location& location, std::string name,
                                       TraceArguments arguments) {
  // Null stands for a span that is not traced; EndTraceSpan and SetTraceSpanError both accept it,
  // so callers need no test of their own.
  if (level < min_level()) return nullptr;
  return MakeSpan(level, location, std::move(name), std::move(arguments), 0);
}

TraceSpanRef TraceRecorder::BeginFieldEvent(int32_t level, const Location& location,
                                            int32_t field_event, TraceArguments arguments) {
  if (!force() && level < min_level()) return nullptr;
  return MakeSpan(level, location, FieldEvent_Name(static_cast<FieldEvent>(field_event)),
                  std::move(arguments), field_event);
}

std::shared_ptr<TraceSink> TraceRecorder::sink() const {
  // SetSink may replace the weak pointer from another thread, so reading it needs the same mutex.
  std::lock_guard<std::mutex> lock(sink_mutex_);
  return sink_.lock();
}

void TraceRecorder::SetSink(std::weak_ptr<TraceSink> sink) {
  std::lock_guard<std::mutex> lock(sink_mutex_);
  sink_ = std::move(sink);
}

// Without a live sink the requested level is ignored, so the sink has to be set before the level;
// SetForce follows the same order.
void TraceRecorder::SetMinLevel(int32_t level) { min_level_.store(sink() ? level : kTracingOff); }

void TraceRecorder::SetForce(bool force) { force_.store(sink() ? force : false); }

// Thread id 0 stands for the thread that made the recorder. That thread is announced once, ahead
// of the first other thread, unless a call with 0 came earlier.
void TraceRecorder::RecordNewThread(const std::string& name, uint64_t thread_id,
                                    int64_t time_usec) {
  std::shared_ptr<TraceSink> sink = this->sink();
  if (!sink) {
    BRANNIC_LOG_SITE(ERROR, kLogPath, "RecordNewThread", __LINE__,
                     "Recording new thread beyond trace recorder's lifetime.");
    return;
  }
  bool announced;
  {
    // The lock covers only the flag: the nested call below takes the same mutex and would deadlock
    // if it were still held.
    std::lock_guard<std::mutex> lock(mutex_);
    announced = own_thread_announced_;
    own_thread_announced_ = true;
  }
  if (thread_id == 0) {
    thread_id = owner_thread_id_;
  } else if (!announced) {
    // Passing 0 takes the first branch in the nested call, so the recursion goes one level deep.
    RecordNewThread("Brannic", 0, start_wall_usec_);
  }
  TraceEvent event;
  event.set_phase(TraceEvent::NEW_THREAD);
  event.set_id(static_cast<int64_t>(next_span_id.fetch_add(1)));
  event.set_thread_id(static_cast<int64_t>(thread_id));
  // Stored as given, and the calls here pass time of day, unlike the span events with their
  // offsets from the recorder's start.
  event.set_wall_time_micros(time_usec);
  event.set_name(name);
  sink->RecordEvent(event);
}

void TraceRecorder::RecordCurrentThread(const std::string& name) {
  RecordNewThread(name, GetCurrentThreadId(), clock_->WallMicros());
}

TraceSpanRef BeginTrace(int32_t level, TraceRecorder* recorder, const Location& location,
                        std::string name, TraceArguments arguments) {
  if (recorder == nullptr) return nullptr;
  return recorder->BeginEvent(level, location, std::move(name), std::move(arguments));
}

TraceSpanRef BeginTraceWithType(int32_t level, TraceRecorder* recorder, const Location& location,
                                int32_t field_event, TraceArguments arguments) {
  if (recorder == nullptr) return nullptr;
  return recorder->BeginFieldEvent(level, location, field_event, std::move(arguments));
}

// Drops one reference; the span ends here only if no copy is held elsewhere.
void EndTraceSpan(TraceSpanRef* span) { span->reset(); }

void SetTraceSpanError(const TraceSpanRef& span, bool error) {
  // Has to happen before the last reference goes, because End passes the error on with the field
  // event.
  if (span) span->set_error(error);
}

}  // namespace brannic
