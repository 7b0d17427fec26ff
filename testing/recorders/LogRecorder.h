// Records every Android log line written while it is alive (the lines still reach stderr).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <android/log_sink.h>

namespace testsupport {

struct LogLine {
  int priority;
  std::string tag;
  std::string text;
};

class LogRecorder {
 public:
  LogRecorder();
  ~LogRecorder();
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  std::vector<LogLine> lines() const;
  // True when a recorded line with this tag holds `fragment` (any tag when `tag` is empty).
  bool contains(const std::string& tag, const std::string& fragment) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
  androidlayer::LogSink previous_;
};

}  // namespace testsupport
