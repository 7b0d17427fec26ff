// What the SQLite store needs of its host: a metrics delegate that hears failed checks, and the
// platform delegate that hashes and compares local titles. Each has a do-nothing form so the store
// runs without a host.
#pragma once

#include <cstdint>
#include <string>

#include "client/FileSyncExport.h"
#include "client/base/logging.h"
#include "client/proto/item.pb.h"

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
  // Whether two local titles name the same file; bytewise unless the platform folds them.
  virtual bool LocalTitlesEqual(const std::string& a, const std::string& b) { return a == b; }
  // The key under which titles count as equal.
  virtual std::string LocalTitleKey(const std::string& title) { return title; }
  // The local title an item gets with `number` appended to tell it from its siblings.
  virtual std::string MakeLocalTitle(const fenwel::ds::Item& /*item*/, int /*number*/) {
    return std::string();
  }
  virtual bool IsValidLocalTitle(const std::string& /*title*/) { return true; }
};

}  // namespace brannic
