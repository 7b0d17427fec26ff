// The tree cache over the persistent key-value store: each entry is one blob of a version byte
// (1), a 32-bit tree count, the trees, a 64-bit length and that many extra bytes.
#pragma once

#include <memory>
#include <string>

#include <packvault/PersistentKeyValueStore.h>

#include "GraphStore/NodeFactory.h"
#include "GraphStore/treecache/TreeCache.h"
#include "GraphStore/treecache/TreeCacheExport.h"

namespace velkor::mobile::graphstore {

class TREECACHE_EXPORT PKVSTreeCache : public TreeCache {
 public:
  // `factory` rebuilds the records and must outlive the cache.
  PKVSTreeCache(std::shared_ptr<omnil::packvault::PersistentKeyValueStore> store,
                const NodeFactory& factory);
  ~PKVSTreeCache() override;

  wemble::Future<wemble::Unit> store(const std::string& key, Input&& input) override;
  wemble::Future<std::unique_ptr<Result>> fetch(
      const std::string& key, const std::shared_ptr<TreeShape::Resolver>& resolver) override;

  static constexpr uint8_t kVersion = 1;

 private:
  std::shared_ptr<omnil::packvault::PersistentKeyValueStore> store_;
  const NodeFactory& factory_;
};

}  // namespace velkor::mobile::graphstore
