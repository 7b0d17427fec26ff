// The native peer of the Java TreeBuilder: one tree builder whose record, of the fixed class
// "TreeBuilderType" keyed by "id", the setters fill one named field at a time. A builder gives
// one result; afterwards every call throws IllegalStateException.
#pragma once

#include <memory>

#include <zxjni/Hybrid.h>

#include "GraphQL/jni/GraphJniExport.h"
#include "GraphStore/NodeKey.h"
#include "GraphStore/TreeBuilder.h"

namespace velkor::graphservice_jni {

// The class of every record built through the Java TreeBuilder.
GRAPHJNI_EXPORT extern const mobile::graphstore::ClassMetadata kTreeBuilderClassMetadata;

class GRAPHJNI_EXPORT TreeBuilderHybrid : public jni::HybridClass<TreeBuilderHybrid> {
 public:
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/graphservice/TreeBuilder;";

  TreeBuilderHybrid();
  ~TreeBuilderHybrid() override;

  // The builder; throws java/lang/IllegalStateException once the result was taken.
  mobile::graphstore::TreeBuilder& builder();
  // Takes the result; the builder is used up.
  std::shared_ptr<mobile::graphstore::Tree> takeResult();

  static void registerNatives();

 private:
  std::unique_ptr<mobile::graphstore::TreeBuilder> builder_;
};

}  // namespace velkor::graphservice_jni
