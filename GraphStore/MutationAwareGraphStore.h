// A graph store that can also show optimistic mutations: data changed locally before the server
// confirms it, later committed with the confirmed data or rolled back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "GraphStore/GraphCoreExport.h"
#include "GraphStore/GraphStore.h"

namespace velkor::mobile::graphstore {

struct MutationOptions : PublishOptions {
  // Identifies the optimistic mutation; unique among pending mutations.
  std::string mutationId;
};

// A root key with the data of the fragment it roots.
struct Fragment {
  NodeKey key;
  std::shared_ptr<const NodeSource> data;
};

class GRAPHCORE_EXPORT MutationAwareGraphStore : public GraphStore {
 public:
  // Acts once; destroying it neither commits nor rolls back.
  class GRAPHCORE_EXPORT MutationHandle {
   public:
    virtual ~MutationHandle();
    virtual Stats commit(const std::shared_ptr<const NodeSource>& confirmed) = 0;
    virtual Stats rollback() = 0;
  };

  // `mutator` receives the current fragment of `key` and returns the optimistic one.
  virtual std::pair<Stats, std::unique_ptr<MutationHandle>> applyOptimisticMutation(
      std::function<Fragment(Fragment)> mutator, const NodeKey& key,
      const std::shared_ptr<TreeShape>& shape, const MutationOptions& options) = 0;
};

}  // namespace velkor::mobile::graphstore
