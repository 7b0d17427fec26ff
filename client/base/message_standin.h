// Temporary stand-in for the generated sync messages that the client base reads: the status and
// field-event enumerations and the trace, back-off and initialisation option messages. Only the
// accessors the base uses exist here; the generated classes replace this file whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brannic {

enum Status : int {
  SUCCESS = 1,
  GENERIC_ERROR = 3,
  UNSUPPORTED = 5,
  CANCELLED = 8,
  UNAVAILABLE_RESOURCE = 11,
  INVALID_ARGUMENT = 14,
  FILE_EXISTS = 15,
  TOO_MANY_OPEN_FILES = 21,
  PERMISSION_DENIED = 26,
  MISSING_ATTRIBUTE = 27,
  INTERRUPTED = 30,
};

inline const std::string& Status_Name(Status status) {
  static const std::string kInvalid = "<invalid Status>";
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names(32, kInvalid);
    names[SUCCESS - 1] = "SUCCESS";
    names[GENERIC_ERROR - 1] = "GENERIC_ERROR";
    names[UNSUPPORTED - 1] = "UNSUPPORTED";
    names[CANCELLED - 1] = "CANCELLED";
    names[UNAVAILABLE_RESOURCE - 1] = "UNAVAILABLE_RESOURCE";
    names[INVALID_ARGUMENT - 1] = "INVALID_ARGUMENT";
    names[FILE_EXISTS - 1] = "FILE_EXISTS";
    names[TOO_MANY_OPEN_FILES - 1] = "TOO_MANY_OPEN_FILES";
    names[PERMISSION_DENIED - 1] = "PERMISSION_DENIED";
    names[MISSING_ATTRIBUTE - 1] = "MISSING_ATTRIBUTE";
    names[INTERRUPTED - 1] = "INTERRUPTED";
    return names;
  }();
  unsigned index = static_cast<unsigned>(status) - 1;
  return index < kNames.size() ? kNames[index] : kInvalid;
}

enum FieldEvent : int { UNKNOWN_FIELD_EVENT = 1, VESPERA_FILES_GET = 2 };

inline const std::string& FieldEvent_Name(FieldEvent event) {
  static const std::string kInvalid = "<invalid FieldEvent>";
  static const std::string kNames[] = {"UNKNOWN_FIELD_EVENT", "VESPERA_FILES_GET"};
  unsigned index = static_cast<unsigned>(event) - 1;
  return index < 2 ? kNames[index] : kInvalid;
}

enum TracePhase : int { NEW_THREAD = 1, BEGIN = 2, END = 3 };

class TraceLocation {
 public:
  const std::string& file_name() const { return file_name_; }
  const std::string& function_name() const { return function_name_; }
  int32_t line_number() const { return line_number_; }
  bool has_file_name() const { return has_file_name_; }
  void set_file_name(const std::string& v) { file_name_ = v, has_file_name_ = true; }
  void set_function_name(const std::string& v) { function_name_ = v; }
  void set_line_number(int32_t v) { line_number_ = v; }

 private:
  std::string file_name_, function_name_;
  int32_t line_number_ = 0;
  bool has_file_name_ = false;
};

class TraceEventArgument {
 public:
  const std::string& name() const { return name_; }
  const std::string& value() const { return value_; }
  void set_name(const std::string& v) { name_ = v; }
  void set_value(const std::string& v) { value_ = v; }

 private:
  std::string name_, value_;
};

class TraceEvent {
 public:
  TracePhase phase() const { return phase_; }
  int64_t id() const { return id_; }
  int64_t thread_id() const { return thread_id_; }
  int64_t wall_time_micros() const { return wall_time_micros_; }
  int64_t cpu_time_micros() const { return cpu_time_micros_; }
  const std::string& name() const { return name_; }
  bool has_name() const { return has_name_; }
  bool has_location() const { return has_location_; }
  bool has_cpu_time_micros() const { return has_cpu_time_micros_; }
  const TraceLocation& location() const { return location_; }
  int argument_size() const { return static_cast<int>(argument_.size()); }
  const TraceEventArgument& argument(int i) const { return argument_[i]; }
  void set_phase(TracePhase v) { phase_ = v; }
  void set_id(int64_t v) { id_ = v; }
  void set_thread_id(int64_t v) { thread_id_ = v; }
  void set_wall_time_micros(int64_t v) { wall_time_micros_ = v; }
  void set_cpu_time_micros(int64_t v) { cpu_time_micros_ = v, has_cpu_time_micros_ = true; }
  void set_name(const std::string& v) { name_ = v, has_name_ = true; }
  TraceLocation* mutable_location() { return has_location_ = true, &location_; }
  TraceEventArgument* add_argument() { return &argument_.emplace_back(); }

 private:
  TracePhase phase_ = NEW_THREAD;
  int64_t id_ = 0, thread_id_ = 0, wall_time_micros_ = 0, cpu_time_micros_ = 0;
  std::string name_;
  bool has_name_ = false, has_location_ = false, has_cpu_time_micros_ = false;
  TraceLocation location_;
  std::vector<TraceEventArgument> argument_;
};

namespace options {

class ExponentialBackoffOptions {
 public:
  int32_t initial_delay_ms() const { return initial_delay_ms_; }
  int32_t max_delay_ms() const { return max_delay_ms_; }
  int32_t multiplier() const { return multiplier_; }
  void set_initial_delay_ms(int32_t v) { initial_delay_ms_ = v; }
  void set_max_delay_ms(int32_t v) { max_delay_ms_ = v; }
  void set_multiplier(int32_t v) { multiplier_ = v; }

 private:
  int32_t initial_delay_ms_ = 200, max_delay_ms_ = 3600000, multiplier_ = 2;
};

class InitializeOptions {
 public:
  bool opaque_flag_9() const { return opaque_flag_9_; }
  void set_opaque_flag_9(bool v) { opaque_flag_9_ = v; }

 private:
  bool opaque_flag_9_ = false;
};

}  // namespace options
}  // namespace brannic
