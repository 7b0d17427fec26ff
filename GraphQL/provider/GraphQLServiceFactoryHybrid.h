// Java's factory of the graph data client's top-level objects: the consistency over a
// persistent, asynchronous store ("GraphStore.sqlite3" under the store's directory), and the
// service stack over the network service: the suppressor, then the consistency manager and the
// disk cache when their collaborators are given.
#pragma once

#include <memory>

#include <zxjni/Hybrid.h>

#include "GraphQL/provider/GraphProviderJniExport.h"
#include "GraphStore/GraphSchema.h"
#include "GraphStore/NodeFactory.h"

namespace velkor::graphservice_jni::provider {

class GRAPHPROVIDERJNI_EXPORT GraphQLServiceFactoryHybrid
    : public jni::HybridClass<GraphQLServiceFactoryHybrid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/graphservice/provider/GraphQLServiceFactory;";
  static constexpr const char* kNodeStoreFile = "/GraphStore.sqlite3";

  // Requires: the schema outlives the factory and all it makes (schemas are never freed).
  explicit GraphQLServiceFactoryHybrid(const mobile::graphstore::GraphSchema& schema);
  ~GraphQLServiceFactoryHybrid() override;

  const mobile::graphstore::GraphSchema& schema;
  std::shared_ptr<mobile::graphstore::NodeFactory> nodeFactory;

  static void registerNatives();
};

}  // namespace velkor::graphservice_jni::provider
