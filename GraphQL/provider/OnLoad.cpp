// The provider's load hook: the consistency object's natives, then the factory's.
#include <jni.h>
#include <taskline/AndroidSerialExecutor.h>
#include <zxjni/Initialize.h>

#include "GraphQL/provider/GraphProviderJniExport.h"
#include "GraphQL/provider/GraphQLConsistencyHybrid.h"
#include "GraphQL/provider/GraphQLServiceFactoryHybrid.h"

namespace {

// The serial executor's natives are registered as well, since the consistency and the services run
// their work on such executors.
void registerProviderNatives() {
  velkor::taskline::AndroidSerialExecutor::registerNatives();
  velkor::graphservice_jni::provider::GraphQLConsistencyHybrid::registerNatives();
  velkor::graphservice_jni::provider::GraphQLServiceFactoryHybrid::registerNatives();
}

}  // namespace

// The JVM calls this when it loads the library and takes the result as the JNI version needed.
extern "C" GRAPHPROVIDERJNI_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  return velkor::omnil::initialize(vm, &registerProviderNatives);
}

// A second exported name for the same function. An alias needs its target defined in this file
// under its unmangled name, hence extern "C" on both.
extern "C" GRAPHPROVIDERJNI_EXPORT jint JNI_OnLoad_Weak(JavaVM* vm, void* reserved)
    __attribute__((alias("JNI_OnLoad")));
