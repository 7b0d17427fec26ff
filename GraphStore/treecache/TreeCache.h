// The tree cache: trees of GraphQL results stored under a string key with a buffer of extra
// bytes, fetched back with the time they were stored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GraphStore/Tree.h"
#include "GraphStore/TreeShape.h"
#include "GraphStore/futures/Future.h"
#include "GraphStore/treecache/TreeCacheExport.h"

namespace velkor::mobile::graphstore {

class TREECACHE_EXPORT TreeCache {
 public:
  struct Input {
    std::vector<std::shared_ptr<Tree>> trees;
    std::vector<uint8_t> extra;
  };
  struct Result {
    // Nanoseconds since the epoch.
    int64_t storedAt = 0;
    std::vector<std::shared_ptr<Tree>> trees;
    std::vector<uint8_t> extra;
  };

  virtual ~TreeCache();
  virtual wemble::Future<wemble::Unit> store(const std::string& key, Input&& input) = 0;
  // A null result when nothing is stored under the key.
  virtual wemble::Future<std::unique_ptr<Result>> fetch(
      const std::string& key, const std::shared_ptr<TreeShape::Resolver>& resolver) = 0;
};

}  // namespace velkor::mobile::graphstore
