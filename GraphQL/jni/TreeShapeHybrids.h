// Tree-shape resolvers for Java: the peer of TreeShape$Resolver, which shares a native
// resolver, and the peer of TreeShapeResolverByNamedFields, which finds a named query's field
// set in the schema's table and makes a resolver for it.
#pragma once

#include <memory>

#include <zxjni/Hybrid.h>

#include "GraphQL/jni/GraphJniExport.h"
#include "GraphQL/schema/FieldSetResolver.h"
#include "GraphStore/GraphSchema.h"
#include "GraphStore/TreeShape.h"

namespace velkor::graphservice_jni {

struct TreeShapeHybrid {
  class GRAPHJNI_EXPORT Resolver : public jni::HybridClass<Resolver> {
   public:
    static constexpr const char* kJavaDescriptor = "Lcom/velkor/graphservice/TreeShape$Resolver;";
    explicit Resolver(std::shared_ptr<mobile::graphstore::TreeShape::Resolver> resolver);
    ~Resolver() override;
    const std::shared_ptr<mobile::graphstore::TreeShape::Resolver>& resolver() const {
      return resolver_;
    }

   private:
    std::shared_ptr<mobile::graphstore::TreeShape::Resolver> resolver_;
  };
};

class GRAPHJNI_EXPORT TreeShapeResolverByNamedFieldsHybrid
    : public jni::HybridClass<TreeShapeResolverByNamedFieldsHybrid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/graphservice/TreeShapeResolverByNamedFields;";
  // Requires: the schema and the table outlive the peer (schema data is never freed).
  TreeShapeResolverByNamedFieldsHybrid(
      const mobile::graphstore::generated::GeneratedGraphSchema* schema,
      std::shared_ptr<const NamedFieldSetTable> table);
  ~TreeShapeResolverByNamedFieldsHybrid() override;

  // The resolver of the query; java/lang/IllegalArgumentException "Unknown query: %s" for a
  // name the table lacks or holds without a field set.
  std::shared_ptr<mobile::graphstore::TreeShape::Resolver> resolverFor(
      const std::string& name) const;

  static void registerNatives();

 private:
  const mobile::graphstore::generated::GeneratedGraphSchema* schema_;
  std::shared_ptr<const NamedFieldSetTable> table_;
};

}  // namespace velkor::graphservice_jni
