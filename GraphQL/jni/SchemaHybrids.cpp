/*
 * Connects the Java schema, query and query builder objects to their native counterparts. A schema
 * is made from a byte array; a builder takes that schema, a shape resolver and three strings,
 * gathers parameters and then produces query objects. The builder and its queries refer to the
 * schema by bare address, so the schema must outlive them. The native functions run inside
 * jni::runNative, and each class's registerNatives ties them to Java method names and signatures.
 */
#include "GraphQL/jni/SchemaHybrids.h"

#include <cstring>
#include <utility>

#include <tessel/NativeMap.h>

#include "GraphQL/jni/TreeShapeHybrids.h"
#include "GraphQL/schema/FlatBufferSchema.h"

namespace velkor::graphservice_jni {

using jni::alias_ref;
using jni::global_ref;

GraphSchemaHybrid::~GraphSchemaHybrid() = default;

// `bytes` must be the buffer that `schema` was read from, since the schema keeps referring into
// it.
FlatBufferGraphSchemaHybrid::FlatBufferGraphSchemaHybrid(
    const mobile::graphstore::generated::GeneratedGraphSchema* schema, const uint8_t* bytes)
    : schema_(schema), bytes_(bytes) {}
FlatBufferGraphSchemaHybrid::~FlatBufferGraphSchemaHybrid() = default;

GraphQLQueryHybrid::GraphQLQueryHybrid(std::shared_ptr<graphql::GraphQLQuery> query,
                                       std::string queryName, global_ref<jni::JClass> treeClass,
                                       wemble::Optional<std::string> resultFieldName)
    : query(std::move(query)),
      queryName(std::move(queryName)),
      treeClass(std::move(treeClass)),
      resultFieldName(std::move(resultFieldName)) {}
GraphQLQueryHybrid::~GraphQLQueryHybrid() = default;

GraphQLQueryBuilderHybrid::GraphQLQueryBuilderHybrid(
    const mobile::graphstore::GraphSchema* schema, std::string first, std::string second,
    std::string third, std::shared_ptr<mobile::graphstore::TreeShape::Resolver> resolver,
    global_ref<jni::JClass> treeClass, wemble::Optional<std::string> resultFieldName)
    : schema_(schema),
      first_(std::move(first)),
      second_(std::move(second)),
      third_(std::move(third)),
      resolver_(std::move(resolver)),
      treeClass_(std::move(treeClass)),
      resultFieldName_(std::move(resultFieldName)) {}
GraphQLQueryBuilderHybrid::~GraphQLQueryBuilderHybrid() = default;

// Merges into the parameters already set: a name given again is replaced, others stay. After {a:
// 1}, passing {a: 2, b: 3} leaves a as 2 and b as 3. Anything but an object throws.
void GraphQLQueryBuilderHybrid::setParameters(const wemble::dynamic& parameters) {
  if (!parameters.isObject()) throw wemble::TypeError("object", parameters.type());
  // Every key is converted before anything changes.
  std::map<std::string, wemble::dynamic> converted;
  // A key that cannot become a string throws here, while parameters_ is still untouched.
  for (const auto& [key, value] : parameters.items()) converted[key.asString()] = value;
  for (auto& [key, value] : converted) parameters_[key] = std::move(value);
}

// The strings do not go in by their own order: second_ leads and first_ follows the parameters,
// while third_ takes no part. The builder is left unchanged and can make further queries.
std::shared_ptr<graphql::SimpleGraphQLQuery> GraphQLQueryBuilderHybrid::makeQuery() const {
  return std::make_shared<graphql::SimpleGraphQLQuery>(second_, "", parameters_, first_, schema_,
                                                       resolver_);
}

namespace {

jobject schemaInitHybridData(JNIEnv* env, jclass, jbyteArray bytes) {
  return jni::runNative(env, [&]() -> jobject {
    // The code below relies on throwNewJavaException not returning, as it goes on to use `bytes`.
    if (bytes == nullptr) {
      jni::throwNewJavaException("java/lang/NullPointerException",
                                 "java.lang.NullPointerException");
    }
    JNIEnv* current = jni::Environment::current();
    const jsize length = current->GetArrayLength(bytes);
    // Never freed: the schema refers into the buffer for the life of the process.
    auto* buffer = new uint8_t[length == 0 ? 1 : length]();
    current->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(buffer));
    jni::throwPendingJniExceptionAsCppException();
    std::unique_ptr<mobile::graphstore::generated::GeneratedGraphSchema> schema;
    try {
      schema =
          graphql::generated::schemaFromLeakedFlatbufferData(buffer, static_cast<size_t>(length));
    } catch (const graphql::generated::SchemaDataError& e) {
      // The one path that gives the buffer back: the data was rejected, so no schema exists that
      // refers into it.
      delete[] buffer;
      jni::throwNewJavaException("java/lang/IllegalArgumentException", "%s", e.what());
    }
    return jni::makeHybridData(
               std::make_unique<FlatBufferGraphSchemaHybrid>(schema.release(), buffer))
        .release();
  });
}

// Keeps a null string apart from an empty one: null gives an optional without a value.
wemble::Optional<std::string> optionalString(jstring text) {
  if (text == nullptr) return wemble::Optional<std::string>();
  return wemble::Optional<std::string>(jni::stringArgument(text));
}

jobject builderInitHybridData(JNIEnv* env, jclass, jobject schema, jstring first, jstring second,
                              jstring third, jobject resolver, jclass treeClass,
                              jstring resultField) {
  return jni::runNative(env, [&]() -> jobject {
    // Only these two are checked, because their native peers are read next. The tree class and the
    // result field may be null and are then left unset.
    if (schema == nullptr || resolver == nullptr) {
      jni::throwNewJavaException("java/lang/NullPointerException",
                                 "java.lang.NullPointerException");
    }
    // The schema is passed on by address, whereas the resolver comes as a shared pointer that the
    // builder keeps.
    const auto& graphSchema = GraphSchemaHybrid::nativePeer(schema)->schema();
    auto shared = TreeShapeHybrid::Resolver::nativePeer(resolver)->resolver();
    std::string a = jni::stringArgument(first);
    std::string b = jni::stringArgument(second);
    std::string c = jni::stringArgument(third);
    auto resultFieldName = optionalString(resultField);
    global_ref<jni::JClass> type;
    // The argument is a local reference that ends with this native call, so the builder needs a
    // global one to keep the class.
    if (treeClass != nullptr) type = jni::make_global(alias_ref<jni::JClass>(treeClass));
    return jni::makeHybridData(std::make_unique<GraphQLQueryBuilderHybrid>(
                                   &graphSchema, std::move(a), std::move(b), std::move(c),
                                   std::move(shared), std::move(type), std::move(resultFieldName)))
        .release();
  });
}

jobject builderGetResult(JNIEnv* env, jobject self) {
  return jni::runNative(env, [&]() -> jobject {
    auto* peer = GraphQLQueryBuilderHybrid::nativePeer(self);
    global_ref<jni::JClass> type;
    // The query object gets a global reference of its own; the builder keeps the one it has for
    // later results.
    if (peer->treeClass()) type = jni::make_global(peer->treeClass());
    return GraphQLQueryHybrid::newJavaObject(peer->makeQuery(), peer->queryName(), std::move(type),
                                             peer->resultFieldName())
        .release();
  });
}

jobject builderSetNativeParamMap(JNIEnv* env, jobject self, jobject map) {
  return jni::runNative(env, [&]() -> jobject {
    auto parameters = tessel::NativeMap::consume(alias_ref<tessel::JReadableNativeMap>(map));
    GraphQLQueryBuilderHybrid::nativePeer(self)->setParameters(parameters);
    // Returns the builder itself, so Java calls can be chained.
    return self;
  });
}

jstring nativeQueryName(JNIEnv* env, jobject self) {
  return jni::runNative(env, [&]() -> jstring {
    return jni::make_jstring(GraphQLQueryHybrid::nativePeer(self)->queryName).release();
  });
}

}  // namespace

// The name and signature strings must match the Java declarations exactly, or registration fails.
void FlatBufferGraphSchemaHybrid::registerNatives() {
  jni::cachedJavaClass<JavaPart>()->registerNatives(
      {jni::nativeMethod("initHybridData", "([B)Lcom/velkor/jni/HybridData;",
                         reinterpret_cast<void*>(&schemaInitHybridData))});
}

void GraphQLQueryHybrid::registerNatives() {
  jni::cachedJavaClass<JavaPart>()->registerNatives({jni::nativeMethod(
      "queryName", "()Ljava/lang/String;", reinterpret_cast<void*>(&nativeQueryName))});
}

// initHybridData maps to a function that takes a jclass and so is static in Java; the other two
// receive the builder object. A change to a function's parameters has to be made in its signature
// too, in the same order.
void GraphQLQueryBuilderHybrid::registerNatives() {
  jni::cachedJavaClass<JavaPart>()->registerNatives({
      jni::nativeMethod("initHybridData",
                        "(Lcom/velkor/graphservice/GraphSchema;Ljava/lang/String;Ljava/lang/"
                        "String;Ljava/lang/String;Lcom/velkor/graphservice/TreeShape$Resolver;"
                        "Ljava/lang/Class;Ljava/lang/String;)Lcom/velkor/jni/HybridData;",
                        reinterpret_cast<void*>(&builderInitHybridData)),
      jni::nativeMethod("getResult", "()Lcom/velkor/graphservice/interfaces/GraphQLQuery;",
                        reinterpret_cast<void*>(&builderGetResult)),
      jni::nativeMethod("setNativeParamMap",
                        "(Lcom/velkor/tessel/bridge/ReadableNativeMap;)Lcom/velkor/graphservice/"
                        "GraphQLQueryBuilder;",
                        reinterpret_cast<void*>(&builderSetNativeParamMap)),
  });
}

}  // namespace velkor::graphservice_jni
