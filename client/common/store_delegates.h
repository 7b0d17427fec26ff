// What the SQLite store needs of its host: a metrics delegate that hears failed checks, and the
// platform delegate that hashes and compares local titles. Each has a do-nothing form so the store
// runs without a host.
#pragma once

#include <cstdint>
#include <string>

#include "client/FileSyncExport.h"
#include "client/base/logging.h"

namespace brannic {

class FILESYNC_EXPORT MetricsDelegate {
 public:
  virtual ~MetricsDelegate() = default;
  virtual void Attach(const Location& /*location*/) {}
  virtual void ReportAssertionFailure(const Location& /*location*/) {}
};

class FILESYNC_EXPORT PlatformDelegate {
 public:
  virtual ~PlatformDelegate() = default;
  virtual uint64_t TitleHash(const std::string& /*title*/) { return 0; }
  // True when local titles compare exactly, without the case-insensitive collation.
  virtual bool LocalTitlesCaseSensitive() { return true; }
};

}  // namespace brannic
