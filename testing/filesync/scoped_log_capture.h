// Log capture for the sync client's tests: a sink that keeps every line, installed for one
// test's lifetime, so a test can check what the code logged and at which level.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/base/logging.h"

namespace brannic::testing {

struct CapturedLine {
  int32_t level;
  std::string text;
};

class CapturingLogSink : public LogSink {
 public:
  void Write(int32_t level, std::unique_ptr<char[]> text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({level, text.get()});
  }
  std::vector<CapturedLine> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool Contains(const std::string& fragment) {
    for (const CapturedLine& line : lines()) {
      if (line.text.find(fragment) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<CapturedLine> lines_;
};

// Installs a capturing sink for the test's lifetime and sets the logger's level.
class ScopedLogCapture {
 public:
  explicit ScopedLogCapture(int32_t level = INFO) : sink_(std::make_shared<CapturingLogSink>()) {
    Logger::SetSink(sink_);
    Logger::Get()->SetLevel(level);
  }
  ~ScopedLogCapture() {
    Logger::SetSink(std::weak_ptr<LogSink>());
    Logger::Get()->SetLevel(INFO);
  }
  CapturingLogSink& sink() { return *sink_; }

 private:
  std::shared_ptr<CapturingLogSink> sink_;
};

}  // namespace brannic::testing
