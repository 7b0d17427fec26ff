// The quick performance logger: markers that start, gather text annotations and end with an
// action, keyed by a marker identifier and an instance key. Reporting code reads the identifiers
// from the two tables, so their numbers stay the logger library's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "perflogger/PerfLogBaseExport.h"

namespace velkor::mobile::perflogger {

class PERFLOGBASE_EXPORT QuickPerformanceLoggerBase {
 public:
  virtual ~QuickPerformanceLoggerBase();
  virtual bool isMarkerOn(int32_t markerId, int32_t instanceKey) = 0;
  virtual void markerStart(int32_t markerId, int32_t instanceKey, int64_t timestampMs) = 0;
  virtual void markerAnnotate(int32_t markerId, const std::string& key, const std::string& value,
                              int32_t instanceKey) = 0;
  virtual void markerEnd(int32_t markerId, int32_t instanceKey, int16_t actionId,
                         int64_t timestampMs) = 0;
};

inline constexpr size_t kEventMarkerCount = 192;
inline constexpr size_t kActionCount = 32;

PERFLOGBASE_EXPORT extern const int32_t PerfLoggeriOSEventMarkers[kEventMarkerCount];
PERFLOGBASE_EXPORT extern const int16_t PerfLoggerActions[kActionCount];

}  // namespace velkor::mobile::perflogger
