// A content cache over real files for tests: each stream is a file, read with pread on a thread
// of the cache's own. Reads can be told to fail from a given offset on.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "client/base/thread.h"
#include "client/sync/content_cache.h"

namespace brannic::testing {

class FileInputStream : public ContentInputStream {
 public:
  explicit FileInputStream(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class FileContentCache : public ContentCache {
 public:
  FileContentCache();
  ~FileContentCache() override;

  void ReadStream(ContentInputStream* input, int64_t offset, int64_t length, bool flag,
                  ReadCallback callback) override;
  void GetStreamSize(ContentInputStream* input, SizeCallback callback) override;

  // Reads that reach `offset` or beyond answer `status` with no bytes.
  void FailReadsFrom(int64_t offset, Status status);
  int reads() const { return reads_.load(); }

 private:
  std::unique_ptr<Thread> thread_;
  std::atomic<int64_t> fail_from_{-1};
  std::atomic<int> fail_status_{SUCCESS};
  std::atomic<int> reads_{0};
};

}  // namespace brannic::testing
