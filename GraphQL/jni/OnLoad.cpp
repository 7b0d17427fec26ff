// The load hook of the graph bindings: registers the natives of every Java class the library
// backs, in a fixed order, once per process.
#include <jni.h>
#include <zxjni/Initialize.h>

#include "GraphQL/jni/GraphJniExport.h"
#include "GraphQL/jni/TreeBuilderHybrid.h"
#include "GraphQL/jni/TreeHybrid.h"

namespace {

void registerGraphNatives() {
  velkor::graphservice_jni::TreeHybrid::registerNatives();
  velkor::graphservice_jni::TreeBuilderHybrid::registerNatives();
}

}  // namespace

extern "C" GRAPHJNI_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  return velkor::omnil::initialize(vm, &registerGraphNatives);
}

extern "C" GRAPHJNI_EXPORT jint JNI_OnLoad_Weak(JavaVM* vm, void* reserved)
    __attribute__((alias("JNI_OnLoad")));
