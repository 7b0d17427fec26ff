// Records every jotlog line written while it is alive, in place of the Android log.
// FATAL lines still abort the process.
#pragma once

#include <mutex>
#include <vector>

#include <jotlog/Logging.h>

namespace testsupport {

class JotlogRecorder {
 public:
  JotlogRecorder();
  ~JotlogRecorder();
  JotlogRecorder(const JotlogRecorder&) = delete;
  JotlogRecorder& operator=(const JotlogRecorder&) = delete;

  std::vector<jotlog::LogRecord> records() const;

 private:
  mutable std::mutex mutex_;
  std::vector<jotlog::LogRecord> records_;
  jotlog::LogSink previous_;
};

}  // namespace testsupport
