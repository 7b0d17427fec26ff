// The load hook of the graph bindings: registers the natives of every Java class the library
// backs, in a fixed order, once per process. A failed step ends the registration.
#include "GraphQL/jni/OnLoad.h"

#include <jni.h>
#include <taskline/AndroidSerialExecutor.h>
#include <zxjni/Hybrid.h>
#include <zxjni/Initialize.h>

#include "GraphQL/jni/SchemaHybrids.h"
#include "GraphQL/jni/ServiceHybrids.h"
#include "GraphQL/jni/TreeBuilderHybrid.h"
#include "GraphQL/jni/TreeHybrid.h"
#include "GraphQL/jni/TreeShapeHybrids.h"

namespace velkor::graphservice_jni {

namespace {

struct Registration {
  const char* descriptor;
  void (*registerNatives)();
};

template <class T>
constexpr Registration registrationOf() {
  return {T::kJavaDescriptor, &T::registerNatives};
}

const Registration kRegistrations[] = {
    registrationOf<FlatBufferGraphSchemaHybrid>(),
    registrationOf<GraphQLQueryHybrid>(),
    registrationOf<GraphQLQueryBuilderHybrid>(),
    registrationOf<GraphQLServiceHybrid>(),
    registrationOf<GraphQLServiceTokenHybrid>(),
    registrationOf<TreeHybrid>(),
    registrationOf<TreeBuilderHybrid>(),
    registrationOf<TreeShapeResolverByNamedFieldsHybrid>(),
};

}  // namespace

void registerGraphNatives() {
  // The executors this library hands to the stack drain through Java runnables.
  taskline::AndroidSerialExecutor::registerNatives();
  for (const auto& registration : kRegistrations) registration.registerNatives();
}

std::vector<std::string> registrationOrder() {
  std::vector<std::string> names;
  for (const auto& registration : kRegistrations) {
    names.push_back(jni::classNameOf(registration.descriptor));
  }
  return names;
}

}  // namespace velkor::graphservice_jni

extern "C" GRAPHJNI_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  return velkor::omnil::initialize(vm, &velkor::graphservice_jni::registerGraphNatives);
}

extern "C" GRAPHJNI_EXPORT jint JNI_OnLoad_Weak(JavaVM* vm, void* reserved)
    __attribute__((alias("JNI_OnLoad")));
