// Tree getters called from a Java loop, beside the same loop over a native that does nothing:
// the ratio is the getters' cost over the JNI floor.
#include <memory>

#include <benchmark/benchmark.h>

#include "GraphQL/jni/TreeHybrid.h"
#include "GraphStore/tests/GraphFixture.h"
#include "testing/jvm/Jvm.h"
#include "zxjni/Hybrid.h"

namespace {

using namespace velkor::jni;
constexpr int kCallsPerIteration = 1000;

jint empty(JNIEnv*, jclass, jstring) { return 1; }

struct Bench {
  Bench() {
    env = testsupport::Jvm::shared().env();
    jclass system = env->FindClass("java/lang/System");
    jmethodID load = env->GetStaticMethodID(system, "load", "(Ljava/lang/String;)V");
    env->CallStaticVoidMethod(system, load, env->NewStringUTF(GRAPHJNI_LIBRARY));
    testsupport::Jvm::takeException(env);
    ThreadScope scope(env, internal::CacheEnvTag());
    type = findClassStatic("com/velkor/graphservice/bench/TreeBench");
    type->registerNatives(
        {nativeMethod("empty", "(Ljava/lang/String;)I", reinterpret_cast<void*>(&empty))});
    graphtest::Graph graph;
    auto user = graph.user("1", "Ann", 33);
    auto tree = std::make_shared<velkor::mobile::graphstore::Tree>(
        user, graphtest::sourceOf({user}),
        graphtest::shapeOf({graphtest::scalar("name"), graphtest::scalar("age")}));
    auto object = velkor::graphservice_jni::TreeHybrid::fromNativeTree(
        tree, findClassStatic("com/velkor/graphservice/Tree"));
    javaTree = make_global(object);
  }
  JNIEnv* env;
  alias_ref<JClass> type;
  global_ref<JObject> javaTree;
};

Bench& bench() {
  static Bench instance;
  return instance;
}

void runLoop(benchmark::State& state, const char* method, bool withTree) {
  Bench& b = bench();
  ThreadScope scope(b.env, internal::CacheEnvTag());
  const char* descriptor = withTree ? "(Lcom/velkor/graphservice/Tree;I)J" : "(I)J";
  jmethodID id = b.type->getStaticMethod(method, descriptor);
  for (auto _ : state) {
    jlong sum = withTree ? b.env->CallStaticLongMethod(b.type.get(), id, b.javaTree.get(),
                                                       kCallsPerIteration)
                         : b.env->CallStaticLongMethod(b.type.get(), id, kCallsPerIteration);
    if (b.env->ExceptionCheck()) {
      state.SkipWithError(testsupport::Jvm::takeException(b.env).c_str());
      break;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_EmptyNativeFloor(benchmark::State& state) { runLoop(state, "floor", false); }
void BM_GetIntValue(benchmark::State& state) { runLoop(state, "ints", true); }
void BM_GetString(benchmark::State& state) { runLoop(state, "strings", true); }

BENCHMARK(BM_EmptyNativeFloor);
BENCHMARK(BM_GetIntValue);
BENCHMARK(BM_GetString);

}  // namespace
