// The client log's sink on Android: each line goes to the Android log under the tag "Brannic".
#pragma once

#include "client/FileSyncExport.h"
#include "client/base/logging.h"

namespace brannic {

class FILESYNC_EXPORT AndroidLogSink : public LogSink {
 public:
  // Priority 3 for FINE, 6 for ERROR, 4 otherwise.
  void Write(int32_t level, std::unique_ptr<char[]> text) override;
};

}  // namespace brannic
