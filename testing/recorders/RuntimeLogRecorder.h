// Records the message runtime's own log records (level, source file, text) while alive, in
// place of the runtime's default handler. Header-only: tests that use it link the runtime.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "messageruntime/stubs/common.h"

namespace testsupport {

struct RuntimeLogRecord {
  morrin::protobuf::LogLevel level;
  std::string file;
  std::string text;
};

class RuntimeLogRecorder {
 public:
  RuntimeLogRecorder() {
    previous_ = morrin::protobuf::SetLogHandler(&Handle);
    Active() = this;
  }
  ~RuntimeLogRecorder() {
    Active() = nullptr;
    morrin::protobuf::SetLogHandler(previous_);
  }
  RuntimeLogRecorder(const RuntimeLogRecorder&) = delete;
  RuntimeLogRecorder& operator=(const RuntimeLogRecorder&) = delete;

  std::vector<RuntimeLogRecord> records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
  }

 private:
  static RuntimeLogRecorder*& Active() {
    static RuntimeLogRecorder* active = nullptr;
    return active;
  }
  static void Handle(morrin::protobuf::LogLevel level, const char* file, int,
                     const std::string& text) {
    RuntimeLogRecorder* self = Active();
    if (self == nullptr) return;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->records_.push_back({level, file, text});
  }

  mutable std::mutex mutex_;
  std::vector<RuntimeLogRecord> records_;
  morrin::protobuf::LogHandler* previous_;
};

}  // namespace testsupport
