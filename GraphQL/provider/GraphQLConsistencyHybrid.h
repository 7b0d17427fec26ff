// Java's handle on the graph-store consistency: the persistent store stack (node store, primary
// key mapping, simple and mutation-aware stores, the asynchronous store on a serial executor
// over a Java executor service, the consistency on top), and the natives that look up,
// subscribe, publish and publish plain Java maps of records.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <taskline/AndroidSerialExecutor.h>
#include <zxjni/Hybrid.h>

#include "GraphQL/provider/GraphProviderJniExport.h"
#include "GraphQL/providerdetail/PrimaryKeyMappingNodeStore.h"
#include "GraphQL/service/GraphQLService.h"
#include "GraphStore/MutationAwareGraphStore.h"
#include "GraphStore/NodeFactory.h"
#include "GraphStore/async/ComplicatedAsyncMutationAwareGraphStore.h"

namespace velkor::graphservice_jni::provider {

class GRAPHPROVIDERJNI_EXPORT GraphQLConsistencyHybrid
    : public jni::HybridClass<GraphQLConsistencyHybrid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/graphservice/provider/GraphQLConsistencyJNI;";
  using NodeStoreMaker = std::function<std::shared_ptr<mobile::graphstore::NodeStore>()>;

  // The stores the asynchronous store builds on its executor; empty until it has. Shared with
  // the maker, which may run after this peer is gone.
  struct Stores {
    std::mutex mutex;
    std::shared_ptr<detail::PrimaryKeyMappingNodeStore> primaryKeyStore;
    std::shared_ptr<mobile::graphstore::MutationAwareGraphStore> graphStore;
  };

  GraphQLConsistencyHybrid(NodeStoreMaker maker,
                           std::shared_ptr<mobile::graphstore::NodeFactory> nodeFactory,
                           jni::alias_ref<taskline::JExecutorService> executor);
  ~GraphQLConsistencyHybrid() override;

  // A new Java GraphQLConsistencyJNI over a new peer.
  static jni::local_ref<jni::JObject> create(
      NodeStoreMaker maker, std::shared_ptr<mobile::graphstore::NodeFactory> nodeFactory,
      jni::alias_ref<taskline::JExecutorService> executor);

  // Requires: called where it cannot overlap the store's work. Throws
  // java/lang/IllegalStateException before the store stack exists; publishes nothing when any
  // entry fails.
  void publishImmediately(jni::alias_ref<jni::JMap> records);

  static void registerNatives();

  std::shared_ptr<graphql::GraphQLConsistency> consistency;
  std::shared_ptr<mobile::graphstore::NodeFactory> nodeFactory;
  std::shared_ptr<Stores> stores;
  std::shared_ptr<mobile::graphstore::ComplicatedAsyncMutationAwareGraphStore> asyncStore;
};

}  // namespace velkor::graphservice_jni::provider
