/*
 * Binds a Java object to a stack of graph stores and moves trees and plain Java maps in and out of
 * it. The constructor hands the asynchronous store a maker; when that runs, it leaves the
 * key-mapping store and the graph store in a mutex-guarded Stores shared with the peer. Lookups,
 * publishes and subscriptions go through the consistency over the asynchronous store, and the
 * first two answer with Java futures that native callbacks complete. Map publishing does not use
 * that queue: it writes to the shared graph store on the calling thread, so the maker has to have
 * run before it.
 */
#include "GraphQL/provider/GraphQLConsistencyHybrid.h"

#include <exception>
#include <utility>
#include <vector>

#include <jotlog/Logging.h>

#include "GraphQL/jni/ServiceHybrids.h"
#include "GraphQL/jni/TreeHybrid.h"
#include "GraphQL/service/Seconds.h"
#include "GraphStore/NodeStore/NodeSourceBuilder.h"
#include "GraphStore/Record.h"
#include "GraphStore/SimpleGraphStore.h"
#include "GraphStore/SimpleMutationAwareGraphStore.h"
#include "GraphStore/TypeProxy.h"
#include "GraphStore/consistency/AsyncGraphStoreConsistency.h"

namespace velkor::graphservice_jni::provider {

using jni::alias_ref;
using jni::cachedJavaClass;
using jni::Environment;
using mobile::graphstore::Tree;

namespace {

struct JSettableFuture : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/morrin/common/util/concurrent/SettableFuture;";
};

// Takes ownership of the local reference the static Java factory returns. The pending exception is
// converted before the null check, so the Java cause is what gets thrown and not a generic
// failure.
jni::local_ref<jni::JObject> newFuture() {
  // A jmethodID stays valid while its class is loaded, so the first call looks it up and later
  // calls reuse it.
  static const jmethodID create = cachedJavaClass<JSettableFuture>()->getStaticMethod(
      "create", "()Lcom/morrin/common/util/concurrent/SettableFuture;");
  jobject made = Environment::current()->CallStaticObjectMethod(
      cachedJavaClass<JSettableFuture>().get(), create);
  jni::throwPendingJniExceptionAsCppException();
  jni::throwCppExceptionIf(made == nullptr);
  return jni::adopt_local<jni::JObject>(made);
}

// Completes a Java future from whatever thread the native future completes on.
void setFuture(const jni::global_ref<jni::JObject>& future, alias_ref<jni::JObject> value) {
  static const jmethodID set =
      cachedJavaClass<JSettableFuture>()->getMethod("set", "(Ljava/lang/Object;)Z");
  // The boolean that set returns is dropped; only a thrown Java exception counts as a failure
  // here.
  Environment::current()->CallBooleanMethod(future.get(), set, value.get());
  jni::throwPendingJniExceptionAsCppException();
}

// A null Java tree becomes a null peer and is left to TreeHybrid::tree to deal with, which is
// given the operation's name for that. The result is a reference and not a copy of the shared
// pointer.
const std::shared_ptr<Tree>& treeArgument(jobject tree, const char* operation) {
  const TreeHybrid* peer = tree == nullptr ? nullptr : TreeHybrid::nativePeer(tree);
  return TreeHybrid::tree(peer, operation);
}

GraphQLConsistencyHybrid* peerOf(jobject self) {
  return GraphQLConsistencyHybrid::nativePeer(self);
}

// Returns the Java future at once and completes it later, when the consistency's own future is
// done. A found tree is wrapped for the given class. A failed lookup, or a failure while wrapping,
// is logged and completes the future with null, so Java gets a null result and not an exception.
jobject lookup(JNIEnv* env, jobject self, jobject tree, jclass type) {
  return jni::runNative(env, [&]() -> jobject {
    auto future = newFuture();
    const auto& native = treeArgument(tree, "lookup");
    // A local reference ends with this native call, but the continuation may run later and on
    // another thread, so it needs global references. Behind shared pointers, copies of the lambda
    // share one global reference.
    auto held = std::make_shared<jni::global_ref<jni::JObject>>(jni::make_global(future));
    // A null class is accepted and travels on as an empty global reference.
    auto heldType = std::make_shared<jni::global_ref<jni::JClass>>(
        type ? jni::make_global(alias_ref<jni::JClass>(type)) : jni::global_ref<jni::JClass>());
    peerOf(self)->consistency->lookup(native).then(
        [held, heldType](wemble::Try<std::shared_ptr<Tree>>&& found) {
          // The completing thread may be one the JVM does not know yet. The scope attaches it and
          // is declared first, so it outlives the Java references made in the try block.
          jni::ThreadScope scope;
          try {
            // Thrown again here so that a failed lookup and a failed conversion end in the same
            // handler below.
            if (!found.hasValue()) throw std::runtime_error(found.exception().what());
            setFuture(*held, TreeHybrid::fromNativeTree(found.value(), *heldType));
          } catch (const std::exception& e) {
            LOG(ERROR) << "Consistency lookup failed: " << e.what();
            // Completing with null calls into Java as well and can throw; the inner try keeps that
            // from leaving the continuation.
            try {
              setFuture(*held, nullptr);
            } catch (const std::exception& again) {
              LOG(ERROR) << "Could not complete a lookup future: " << again.what();
            }
          }
        });
    // Gives the raw local reference to Java. Without release the wrapper would delete it on the
    // way out.
    return future.release();
  });
}

// Completes its future with null after success and failure alike, so Java can wait for the end of
// a publish, while the error text goes to the log.
jobject publish(JNIEnv* env, jobject self, jobject tree) {
  return jni::runNative(env, [&]() -> jobject {
    auto future = newFuture();
    const auto& native = treeArgument(tree, "publish");
    auto held = std::make_shared<jni::global_ref<jni::JObject>>(jni::make_global(future));
    peerOf(self)->consistency->publish(native).then([held](wemble::Try<wemble::Unit>&& done) {
      if (done.hasException())
        LOG(ERROR) << "Consistency publish failed: " << done.exception().what();
      jni::ThreadScope scope;
      try {
        setFuture(*held, nullptr);
      } catch (const std::exception& e) {
        LOG(ERROR) << "Could not complete a publish future: " << e.what();
      }
    });
    return future.release();
  });
}

// Answers with a token in place of a future. The data arrives through the callbacks, which the
// consistency is told to run on a serial executor over the given Java executor.
jobject subscribe(JNIEnv* env, jobject self, jobject tree, jobject callbacks, jobject executor,
                  jclass type) {
  return jni::runNative(env, [&]() -> jobject {
    const auto& native = treeArgument(tree, "subscribe");
    if (callbacks == nullptr) {
      jni::throwNewJavaException("java/lang/NullPointerException",
                                 "java.lang.NullPointerException");
    }
    // The adapter belongs to the consistency once it is moved into subscribe below.
    auto dataCallbacks = std::make_unique<GraphQLServiceDataCallbacks>(
        alias_ref<jni::JObject>(callbacks), alias_ref<jni::JClass>(type),
        wemble::Optional<std::string>());
    // Made anew for each call, so two subscriptions that pass the same Java executor do not share
    // a serial executor.
    auto serial =
        std::make_shared<taskline::AndroidSerialExecutor>(alias_ref<taskline::JExecutor>(executor));
    auto token = peerOf(self)->consistency->subscribe(native, std::move(dataCallbacks), serial);
    return GraphQLServiceTokenHybrid::newJavaObject(std::move(token)).release();
  });
}

// The Java method returns the object type Void, whose only value is null.
jobject nativePublishImmediately(JNIEnv* env, jobject self, jobject map) {
  return jni::runNative(env, [&]() -> jobject {
    peerOf(self)->publishImmediately(alias_ref<jni::JMap>(map));
    return nullptr;
  });
}

}  // namespace

// Wires the stack but opens no node store itself: that happens when the asynchronous store runs
// the maker. Until then both pointers in Stores are null.
GraphQLConsistencyHybrid::GraphQLConsistencyHybrid(
    NodeStoreMaker maker, std::shared_ptr<mobile::graphstore::NodeFactory> factory,
    alias_ref<taskline::JExecutorService> executor)
    : nodeFactory(std::move(factory)), stores(std::make_shared<Stores>()) {
  auto serial = std::make_shared<taskline::AndroidSerialExecutor>(executor);
  // The capture copies the member pointer into the lambda. Naming the member without it would
  // capture this, which may be gone by the time the maker runs.
  auto makeStore =
      [stores = stores,
       maker = std::move(maker)]() -> std::shared_ptr<mobile::graphstore::MutationAwareGraphStore> {
    std::shared_ptr<mobile::graphstore::NodeStore> nodes = maker();
    // Both paths end at the same node store: the simple store reaches it through the key mapping,
    // and the mutation-aware store is also given it directly.
    auto mapping = std::make_shared<detail::PrimaryKeyMappingNodeStore>(nodes);
    auto simple = std::make_shared<mobile::graphstore::SimpleGraphStore>(mapping);
    auto graphStore = mobile::graphstore::SimpleMutationAwareGraphStore::make(simple, nodes);
    // Locked after the stores are built, and both pointers are set under the one lock, so
    // publishImmediately sees neither store or both.
    std::lock_guard<std::mutex> lock(stores->mutex);
    stores->primaryKeyStore = mapping;
    stores->graphStore = graphStore;
    return graphStore;
  };
  asyncStore = mobile::graphstore::ComplicatedAsyncMutationAwareGraphStore::make(
      serial, std::move(makeStore), nullptr, {});
  consistency = std::make_shared<graphql::AsyncGraphStoreConsistency>(asyncStore);
}

GraphQLConsistencyHybrid::~GraphQLConsistencyHybrid() = default;

// The native peer is built first and passed to the Java constructor inside its hybrid data, so the
// Java object starts out with its native half. The executor service goes to Java as well.
jni::local_ref<jni::JObject> GraphQLConsistencyHybrid::create(
    NodeStoreMaker maker, std::shared_ptr<mobile::graphstore::NodeFactory> factory,
    alias_ref<taskline::JExecutorService> executor) {
  auto data = jni::makeHybridData(
      std::make_unique<GraphQLConsistencyHybrid>(std::move(maker), std::move(factory), executor));
  static const jmethodID constructor = cachedJavaClass<JavaPart>()->getMethod(
      "<init>", "(Lcom/velkor/jni/HybridData;Ljava/util/concurrent/ExecutorService;)V");
  jobject made = Environment::current()->NewObject(cachedJavaClass<JavaPart>().get(), constructor,
                                                   data.get(), executor.get());
  jni::throwPendingJniExceptionAsCppException();
  jni::throwCppExceptionIf(made == nullptr);
  return jni::adopt_local<jni::JObject>(made);
}

// Collects a record for each known key, then publishes them together on the calling thread. The
// checks that throw all run during collection, so a bad last entry also stops the good ones before
// it. For example, {"1": {"age": 34}} with key 1 known as a User creates a User node, sets its
// primary key to "1" and its int field age to 34.
void GraphQLConsistencyHybrid::publishImmediately(alias_ref<jni::JMap> records) {
  if (!records) {
    jni::throwNewJavaException("java/lang/NullPointerException", "java.lang.NullPointerException");
  }
  std::shared_ptr<detail::PrimaryKeyMappingNodeStore> keys;
  std::shared_ptr<mobile::graphstore::MutationAwareGraphStore> graphStore;
  {
    // Copies both pointers and lets go of the lock, so it is not held during the JNI calls and the
    // flush. The copies keep the stores alive until the method ends.
    std::lock_guard<std::mutex> lock(stores->mutex);
    keys = stores->primaryKeyStore;
    graphStore = stores->graphStore;
  }
  if (!keys || !graphStore) {
    jni::throwNewJavaException("java/lang/IllegalStateException",
                               "The graph store is not built yet");
  }
  JNIEnv* env = Environment::current();
  alias_ref<jni::JClass> stringClass = cachedJavaClass<jni::JString>();
  alias_ref<jni::JClass> integerClass = cachedJavaClass<jni::JInteger>();
  alias_ref<jni::JClass> doubleClass = cachedJavaClass<jni::JDouble>();
  alias_ref<jni::JClass> booleanClass = cachedJavaClass<jni::JBoolean>();
  alias_ref<jni::JClass> longClass = cachedJavaClass<jni::JLong>();

  std::vector<std::shared_ptr<const mobile::graphstore::Record>> made;
  using Outer = jni::MapCursor<jni::JString, jni::JMap>;
  for (auto entry = Outer::begin(records); entry != Outer::end(); ++entry) {
    if (!entry.key()) {
      jni::throwNewJavaException("java/lang/NullPointerException", "Null primary key");
    }
    const std::string key = entry.key()->toStdString();
    const int type = keys->typeForKey(key);
    // The map does not say what type a key has, so the key-mapping store supplies it, and 0 means
    // it knows none. Such an entry is skipped, not refused, and its field map is not looked at.
    if (type == 0) {
      LOG(WARNING) << "publishImmediately skips the unknown primary key " << key;
      continue;
    }
    auto record = nodeFactory->createNode(type);
    if (!record) {
      jni::throwNewJavaException("java/lang/IllegalArgumentException",
                                 "Unknown type in factory: %d", type);
    }
    record->primaryKeyProxy()->set(key);
    if (!entry.value()) {
      jni::throwNewJavaException("java/lang/NullPointerException", "Null field map for %s",
                                 key.c_str());
    }
    using Fields = jni::MapCursor<jni::JString, jni::JObject>;
    for (auto field = Fields::begin(entry.value()); field != Fields::end(); ++field) {
      // A null value is refused, so a map cannot be used to clear a field.
      if (!field.key() || !field.value()) {
        jni::throwNewJavaException("java/lang/NullPointerException", "Null field in map for %s",
                                   key.c_str());
      }
      const std::string name = field.key()->toStdString();
      alias_ref<jni::JObject> value = field.value();
      auto valueClass = value->getClass();
      // Comparing exact classes is enough because String, Integer, Double, Boolean and Long are
      // final in Java. Other boxes, such as Float or Short, fall through to the last branch and
      // are refused.
      auto is = [&](alias_ref<jni::JClass> type) {
        return env->IsSameObject(valueClass.get(), type.get()) != JNI_FALSE;
      };
      using namespace mobile::graphstore;
      // The letter given to fieldByChar has to agree with the proxy type in the cast, since
      // static_cast checks nothing at run time: s for strings, i for int, d for double, b for
      // bool, c for time points. A new kind of field needs both changed together.
      if (is(stringClass)) {
        static_cast<ScalarProxy<FancyString>*>(record->fieldByChar(name, 's'))
            ->set(jni::static_ref_cast<jni::JString>(value)->toStdString());
      } else if (is(integerClass)) {
        static_cast<ScalarProxy<int>*>(record->fieldByChar(name, 'i'))
            ->set(jni::unbox(jni::static_ref_cast<jni::JInteger>(value)));
      } else if (is(doubleClass)) {
        static_cast<ScalarProxy<double>*>(record->fieldByChar(name, 'd'))
            ->set(jni::unbox(jni::static_ref_cast<jni::JDouble>(value)));
      } else if (is(booleanClass)) {
        static_cast<ScalarProxy<bool>*>(record->fieldByChar(name, 'b'))
            ->set(jni::unbox(jni::static_ref_cast<jni::JBoolean>(value)));
      } else if (is(longClass)) {
        // Seconds to the nanoseconds the time field stores; seconds beyond them are refused.
        const int64_t seconds = jni::unbox(jni::static_ref_cast<jni::JLong>(value));
        // A Java Long means a time in seconds here, not a plain number. 7 becomes 7000000000 ns,
        // while 10000000000 s would need 10^19 ns, more than a signed 64-bit count can hold (about
        // 9.22 * 10^18), and gives no value.
        auto nanos = graphql::nanosOfSeconds(seconds);
        if (!nanos) {
          // int64_t is long on some platforms and long long on others, so the cast makes the
          // argument match %lld.
          jni::throwNewJavaException("java/lang/IllegalArgumentException",
                                     "Time of %lld seconds is out of range",
                                     static_cast<long long>(seconds));
        }
        static_cast<ScalarProxy<TimePoint>*>(record->fieldByChar(name, 'c'))
            ->set(TimePoint(std::chrono::nanoseconds(*nanos)));
      } else {
        std::string className = jni::objectToString(valueClass);
        jni::throwNewJavaException("java/lang/IllegalArgumentException",
                                   "Unknown object type in map: %s", className.c_str());
      }
    }
    made.push_back(std::move(record));
  }
  // Reached with nothing collected when the map is empty or holds only unknown keys; there is then
  // no publish and no flush.
  if (made.empty()) return;
  auto source = mobile::graphstore::nodestore::NodeSourceBuilderBase::make(std::move(made));
  graphStore->publish(*source,
                      mobile::graphstore::PublishOptions{"ConsistencyQueue", false, false});
  // Written through to the node store now, as the asynchronous store does after its publishes.
  graphStore->flush();
}

// Names and descriptors must match the Java declarations exactly, or registration fails. The casts
// remove the compiler's check, so the parameters of each function after env and self have to be
// kept in step with its descriptor by hand.
void GraphQLConsistencyHybrid::registerNatives() {
  cachedJavaClass<JavaPart>()->registerNatives({
      jni::nativeMethod("lookup",
                        "(Lcom/velkor/graphservice/Tree;Ljava/lang/Class;)Lcom/morrin/common/"
                        "util/concurrent/ListenableFuture;",
                        reinterpret_cast<void*>(&lookup)),
      jni::nativeMethod("subscribe",
                        "(Lcom/velkor/graphservice/Tree;Lcom/velkor/graphservice/interfaces/"
                        "GraphQLService$DataCallbacks;Ljava/util/concurrent/Executor;Ljava/lang/"
                        "Class;)Lcom/velkor/graphservice/interfaces/GraphQLService$Token;",
                        reinterpret_cast<void*>(&subscribe)),
      jni::nativeMethod("publishImmediately", "(Ljava/util/Map;)Ljava/lang/Void;",
                        reinterpret_cast<void*>(&nativePublishImmediately)),
      jni::nativeMethod("publish",
                        "(Lcom/velkor/graphservice/Tree;)Lcom/morrin/common/util/concurrent/"
                        "ListenableFuture;",
                        reinterpret_cast<void*>(&publish)),
  });
}

}  // namespace velkor::graphservice_jni::provider
