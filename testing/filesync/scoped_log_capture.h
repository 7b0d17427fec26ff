// Log capture for the sync client's tests: a sink that keeps every line, installed for one
// test's lifetime, so a test can check what the code logged and at which level.
#pragma once

#include <cstdint>
#include <fstream>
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

// A failed internal check logs this and goes on; no normal run may log it.
constexpr char kSoftAssertion[] = "Assertion failed: (";

// The lines of `lines` that report a soft assertion.
inline std::vector<std::string> SoftAssertions(const std::vector<CapturedLine>& lines) {
  std::vector<std::string> failed;
  for (const CapturedLine& line : lines) {
    if (line.text.find(kSoftAssertion) != std::string::npos) failed.push_back(line.text);
  }
  return failed;
}

// A thread check that failed logs one of these and goes on: code ran off the thread that owns it.
constexpr const char* kThreadCheckBreaches[] = {"Current thread-ID:",
                                                "Running on construction thread"};

inline bool IsThreadCheckBreach(const std::string& line) {
  for (const char* breach : kThreadCheckBreaches) {
    if (line.find(breach) != std::string::npos) return true;
  }
  return false;
}

// The lines of `lines` that report a failed thread check.
inline std::vector<std::string> ThreadCheckBreaches(const std::vector<CapturedLine>& lines) {
  std::vector<std::string> breaches;
  for (const CapturedLine& line : lines) {
    if (IsThreadCheckBreach(line.text)) breaches.push_back(line.text);
  }
  return breaches;
}

// The lines of the log file at `path` (another process's) that report a soft assertion.
inline std::vector<std::string> SoftAssertionsInFile(const std::string& path) {
  std::ifstream lines(path);
  std::vector<std::string> failed;
  for (std::string entry; std::getline(lines, entry);) {
    if (entry.find(kSoftAssertion) != std::string::npos) failed.push_back(entry);
  }
  return failed;
}

// The lines of the log file at `path` (another process's) that report a failed thread check.
inline std::vector<std::string> ThreadCheckBreachesInFile(const std::string& path) {
  std::ifstream lines(path);
  std::vector<std::string> breaches;
  for (std::string entry; std::getline(lines, entry);) {
    if (IsThreadCheckBreach(entry)) breaches.push_back(entry);
  }
  return breaches;
}

}  // namespace brannic::testing
