// Records every soft error reported while it is alive, in place of the Android log.
#pragma once

#include <mutex>
#include <vector>

#include <omnil/SoftError.h>

namespace testsupport {

class SoftErrorRecorder {
 public:
  SoftErrorRecorder();
  ~SoftErrorRecorder();
  SoftErrorRecorder(const SoftErrorRecorder&) = delete;
  SoftErrorRecorder& operator=(const SoftErrorRecorder&) = delete;

  std::vector<velkor::omnil::softerror::SoftErrorReport> reports() const;
  size_t count() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<velkor::omnil::softerror::SoftErrorReport> reports_;
  velkor::omnil::softerror::SoftErrorSink previous_;
};

}  // namespace testsupport
