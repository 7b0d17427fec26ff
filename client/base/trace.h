// The trace recorder: spans with a begin and an end, per-thread records and field events, turned
// into TraceEvent messages for a platform TraceSink. A span is held by shared reference and ends
// when its last reference goes; at FINE logging spans are also written to the client log.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/logging.h"
#include "client/proto/status.pb.h"
#include "client/proto/trace_event.pb.h"
#include "syncbase/clock.h"

namespace brannic {

using TraceArguments = std::vector<std::pair<std::string, std::string>>;

// Receives trace messages and field-event notifications from several threads.
class FILESYNC_EXPORT TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void RecordEvent(const TraceEvent& event) = 0;
  virtual void OnFieldEventBegin(int32_t field_event, uint64_t span_id) = 0;
  virtual void OnFieldEventEnd(int32_t field_event, bool error, uint64_t span_id) = 0;
};

class TraceRecorder;

class FILESYNC_EXPORT TraceSpan {
 public:
  uint64_t id() const { return id_; }
  const std::string& name() const { return name_; }
  void set_error(bool error) { error_ = error; }

 private:
  friend class TraceRecorder;
  friend struct TraceSpanEnder;
  TraceSpan(int32_t level, const Location& location, std::string name, TraceArguments arguments,
            TraceRecorder* recorder, int32_t field_event);
  void Begin();
  void End();

  int32_t level_;
  Location location_;
  std::string name_;
  TraceArguments arguments_;
  uint64_t id_;
  TraceRecorder* recorder_;
  int32_t field_event_;
  int64_t start_cpu_usec_;
  ElapsedTimer start_time_;
  uint64_t start_thread_id_;
  bool error_ = false;
  bool recorded_ = false;
};

using TraceSpanRef = std::shared_ptr<TraceSpan>;

class FILESYNC_EXPORT TraceRecorder {
 public:
  // Starts now on the calling thread: its CPU time, the time and its thread id are the origins.
  TraceRecorder(std::weak_ptr<TraceSink> sink, int32_t min_level, bool force,
                Clock* clock = Clock::System());

  // An empty reference when level < minimum level.
  TraceSpanRef BeginEvent(int32_t level, const Location& location, std::string name,
                          TraceArguments arguments);
  // Named by FieldEvent_Name(code); made whatever the level when the force flag is set.
  TraceSpanRef BeginFieldEvent(int32_t level, const Location& location, int32_t field_event,
                               TraceArguments arguments);

  // Store the value when the sink is reachable, else 3 / false.
  void SetMinLevel(int32_t level);
  void SetForce(bool force);
  int32_t min_level() const { return min_level_.load(); }
  bool force() const { return force_.load(); }

  // The sink in use, and its replacement (a facade puts a forwarding sink in front of it).
  std::shared_ptr<TraceSink> sink() const;
  void SetSink(std::weak_ptr<TraceSink> sink);

  void RecordNewThread(const std::string& name, uint64_t thread_id, int64_t time_usec);
  void RecordCurrentThread(const std::string& name);

 private:
  friend class TraceSpan;
  TraceSpanRef MakeSpan(int32_t level, const Location& location, std::string name,
                        TraceArguments arguments, int32_t field_event);

  Clock* clock_;
  int64_t start_cpu_usec_;
  ElapsedTimer start_time_;
  int64_t start_wall_usec_;  // the time of the recorder's own thread record
  uint64_t owner_thread_id_;
  mutable std::mutex sink_mutex_;  // the sink may be replaced while other threads trace
  std::weak_ptr<TraceSink> sink_;
  std::atomic<int32_t> min_level_;
  std::atomic<bool> force_;
  std::mutex mutex_;
  bool own_thread_announced_ = false;
};

// Call-site forms: empty when `recorder` is null.
FILESYNC_EXPORT TraceSpanRef BeginTrace(int32_t level, TraceRecorder* recorder,
                                        const Location& location, std::string name,
                                        TraceArguments arguments = {});
FILESYNC_EXPORT TraceSpanRef BeginTraceWithType(int32_t level, TraceRecorder* recorder,
                                                const Location& location, int32_t field_event,
                                                TraceArguments arguments = {});
// Drops the caller's reference; the span ends when it was the last.
FILESYNC_EXPORT void EndTraceSpan(TraceSpanRef* span);
FILESYNC_EXPORT void SetTraceSpanError(const TraceSpanRef& span, bool error);

}  // namespace brannic
