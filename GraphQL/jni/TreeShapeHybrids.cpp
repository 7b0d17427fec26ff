#include "GraphQL/jni/TreeShapeHybrids.h"

#include <algorithm>
#include <utility>

#include "GraphQL/jni/SchemaHybrids.h"
#include "GraphQL/schema/FlatBufferSchema.h"

namespace velkor::graphservice_jni {

using mobile::graphstore::TreeShape;
using mobile::graphstore::util::StringPiece;

TreeShapeHybrid::Resolver::Resolver(std::shared_ptr<TreeShape::Resolver> resolver)
    : resolver_(std::move(resolver)) {}
TreeShapeHybrid::Resolver::~Resolver() = default;

TreeShapeResolverByNamedFieldsHybrid::TreeShapeResolverByNamedFieldsHybrid(
    const mobile::graphstore::generated::GeneratedGraphSchema* schema,
    std::shared_ptr<const NamedFieldSetTable> table)
    : schema_(schema), table_(std::move(table)) {}
TreeShapeResolverByNamedFieldsHybrid::~TreeShapeResolverByNamedFieldsHybrid() = default;

std::shared_ptr<TreeShape::Resolver> TreeShapeResolverByNamedFieldsHybrid::resolverFor(
    const std::string& name) const {
  const StringPiece wanted(name);
  const auto* begin = table_->entries;
  const auto* end = begin + table_->count();
  const auto* found = std::lower_bound(begin, end, wanted,
                                       [](const NamedFieldSetTable::Entry& entry, StringPiece key) {
                                         return StringPiece(entry.name).compare(key) < 0;
                                       });
  if (found == end || StringPiece(found->name) != wanted || found->fieldSet == nullptr) {
    jni::throwNewJavaException("java/lang/IllegalArgumentException", "Unknown query: %s",
                               name.c_str());
  }
  return mobile::graphql::makeFieldSetResolver(found->fieldSet, *schema_, nullptr);
}

namespace {

jobject initHybridData(JNIEnv* env, jclass, jobject schema) {
  return jni::runNative(env, [&]() -> jobject {
    auto* peer = FlatBufferGraphSchemaHybrid::nativePeer(schema);
    return jni::makeHybridData(std::make_unique<TreeShapeResolverByNamedFieldsHybrid>(
                                   peer->generatedSchema(), namedFieldSetTableOf(peer->bytes())))
        .release();
  });
}

jobject get(JNIEnv* env, jobject self, jstring queryName) {
  return jni::runNative(env, [&]() -> jobject {
    std::string name = jni::stringArgument(queryName);
    auto resolver = TreeShapeResolverByNamedFieldsHybrid::nativePeer(self)->resolverFor(name);
    return TreeShapeHybrid::Resolver::newJavaObject(std::move(resolver)).release();
  });
}

}  // namespace

void TreeShapeResolverByNamedFieldsHybrid::registerNatives() {
  jni::cachedJavaClass<JavaPart>()->registerNatives({
      jni::nativeMethod("get", "(Ljava/lang/String;)Lcom/velkor/graphservice/TreeShape$Resolver;",
                        reinterpret_cast<void*>(&get)),
      jni::nativeMethod(
          "initHybridData",
          "(Lcom/velkor/graphservice/FlatBufferGraphSchema;)Lcom/velkor/jni/HybridData;",
          reinterpret_cast<void*>(&initHybridData)),
  });
}

}  // namespace velkor::graphservice_jni
