/*
 * Builds the two top-level objects Java asks the factory for: a consistency over a SQLite or empty
 * node store, and a service made of layers around the network service. The peer keeps the schema
 * by reference and one node factory, which the parser, the tree cache and the node store all
 * share. A service is stacked from the inside out, and each optional layer is added only when Java
 * passes the object it needs. A consistency must therefore be made before the service that is to
 * use it.
 */
#include "GraphQL/provider/GraphQLServiceFactoryHybrid.h"

#include <typeinfo>
#include <utility>

#include <ferlan/FerlanServiceHolder.h>
#include <omnil/SoftError.h>
#include <packvault/StoreHybrids.h>
#include <taskline/AndroidSerialExecutor.h>

#include "GraphQL/DiskCacheGraphQLService/DiskCacheGraphQLService.h"
#include "GraphQL/jni/SchemaHybrids.h"
#include "GraphQL/jni/ServiceHybrids.h"
#include "GraphQL/network/FerlanGraphQLService.h"
#include "GraphQL/parser/GraphStoreGraphQLFactory.h"
#include "GraphQL/provider/GraphQLConsistencyHybrid.h"
#include "GraphQL/sqlstore/SqliteNodeStore.h"
#include "GraphQL/util/CancelledCallbacksSuppressor.h"
#include "GraphQL/util/ConsistencyManager.h"
#include "GraphStore/NodeStore/EmptyNodeStore.h"
#include "GraphStore/treecache/PKVSTreeCache.h"

namespace velkor::graphservice_jni::provider {

using jni::alias_ref;
using mobile::graphstore::NodeFactory;
using mobile::graphstore::NodeStore;
using mobile::graphstore::parser::GraphStoreGraphQLFactory;

namespace {

// Only names the Java class, so that its static factory method can be found.
struct JExecutors : jni::JObject {
  static constexpr const char* kJavaDescriptor = "Ljava/util/concurrent/Executors;";
};
// Serves to read the native pointer out of the Java holder; the peer's real C++ type is checked
// separately.
struct JFerlanServiceHolder : jni::JObject {
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/ferlan/iface/FerlanServiceHolder;";
};

// Every executor asked for runs on a Java single-thread scheduled executor of its own.
class ExecutorFactory : public mobile::omnil::executor::SerialAsyncExecutorFactory {
 public:
  // The name goes to the native executor only; the Java thread behind it is not given it.
  std::unique_ptr<mobile::omnil::executor::SerialExecutor> makeExecutor(
      const std::string& name) override {
    // Native code asks for executors, perhaps on a thread the JVM has not seen, so the thread is
    // attached before the first JNI call.
    jni::ThreadScope scope;
    static const jmethodID make = jni::cachedJavaClass<JExecutors>()->getStaticMethod(
        "newSingleThreadScheduledExecutor", "()Ljava/util/concurrent/ScheduledExecutorService;");
    jobject service = jni::Environment::current()->CallStaticObjectMethod(
        jni::cachedJavaClass<JExecutors>().get(), make);
    jni::throwPendingJniExceptionAsCppException();
    auto owned = jni::adopt_local<taskline::JScheduledExecutorService>(service);
    return std::make_unique<taskline::AndroidSerialAsyncExecutor>(name, owned);
  }
};

// What the network service's base refers to without owning: the ferlan service, the GraphQL
// factory and the node factory it stands on. A base of its own, named first, so it is made
// before the service and goes after it.
struct ServiceCollaborators {
  std::shared_ptr<ferlan::FerlanService> ferlan;
  std::shared_ptr<GraphStoreGraphQLFactory> factory;
  std::shared_ptr<NodeFactory> nodes;
};

// The network service, keeping its collaborators alive as long as it lives.
class ServiceHandle : private ServiceCollaborators, public graphql::FerlanGraphQLService {
 public:
  // ferlan and factory must not be null, since the base receives them dereferenced. The base keeps
  // no share of its own in them, which is why the copies go into the first base.
  ServiceHandle(const std::shared_ptr<ferlan::FerlanService>& ferlan,
                const std::shared_ptr<GraphStoreGraphQLFactory>& factory,
                const std::shared_ptr<ExecutorFactory>& executors,
                const std::shared_ptr<NodeFactory>& nodes)
      : ServiceCollaborators{ferlan, factory, nodes},
        FerlanGraphQLService(*ferlan, *factory, executors, "") {}
};

// Falls back to the empty store when there is no directory or the file cannot be opened, so the
// consistency still works, only without persistence. It runs when the asynchronous store builds
// its stack, not when Java asks for the consistency, so a bad directory is reported only then.
std::shared_ptr<NodeStore> makeNodeStore(
    const std::shared_ptr<mobile::omnil::packvault::UnmanagedStore>& store,
    const std::shared_ptr<NodeFactory>& nodes) {
  if (!store) return mobile::graphstore::nodestore::EmptyNodeStore::instance();
  // The constant brings its own slash: a directory of /data/db gives /data/db/GraphStore.sqlite3.
  const std::string path = store->directoryPath() + GraphQLServiceFactoryHybrid::kNodeStoreFile;
  try {
    return std::make_shared<mobile::graphstore::sqlite::SqliteNodeStore>(path, *nodes);
  } catch (const std::exception& e) {
    // typeid on the caught reference gives the dynamic type, so the report names the actual
    // exception class and not std::exception.
    omnil::softerror::printSoftError(
        __FILE__, __func__, __LINE__, omnil::softerror::Severity::Warning, "app",
        "Error creating sqlite node store at %s: %s: %s", path.c_str(), typeid(e).name(), e.what());
  } catch (...) {
    // Something not derived from std::exception carries no text to read, so the report has only
    // the path.
    omnil::softerror::printSoftError(__FILE__, __func__, __LINE__,
                                     omnil::softerror::Severity::Warning, "app",
                                     "Error creating sqlite node store at %s.", path.c_str());
  }
  return mobile::graphstore::nodestore::EmptyNodeStore::instance();
}

GraphQLServiceFactoryHybrid* peerOf(jobject self) {
  return GraphQLServiceFactoryHybrid::nativePeer(self);
}

// A static native, so its second argument is the class. Java keeps the returned hybrid data, which
// owns the new peer.
jobject initHybridData(JNIEnv* env, jclass, jobject schema) {
  return jni::runNative(env, [&]() -> jobject {
    const auto& graphSchema = GraphSchemaHybrid::nativePeer(schema)->schema();
    return jni::makeHybridData(std::make_unique<GraphQLServiceFactoryHybrid>(graphSchema))
        .release();
  });
}

// A null store is allowed and gives a consistency over the empty node store.
jobject newGraphQLConsistency(JNIEnv* env, jobject self, jobject executor, jobject store) {
  return jni::runNative(env, [&]() -> jobject {
    std::shared_ptr<mobile::omnil::packvault::UnmanagedStore> unmanaged;
    if (store != nullptr)
      unmanaged = packvault_jni::UnmanagedStoreHybrid::nativePeer(store)->store();
    auto* factory = peerOf(self);
    auto nodes = factory->nodeFactory;
    // Captures its own shares of the store and the node factory, not the factory peer, which Java
    // may let go of before the maker runs.
    auto maker = [unmanaged, nodes] { return makeNodeStore(unmanaged, nodes); };
    return GraphQLConsistencyHybrid::create(std::move(maker), nodes,
                                            alias_ref<taskline::JExecutorService>(executor))
        .release();
  });
}

// The holder is required; a null key-value store or consistency leaves out its layer, which gives
// four possible stacks. With only a key-value store, for example, a query passes the suppressor,
// then the disk cache, then the network service.
jobject newGraphQLService(JNIEnv* env, jobject self, jobject holder, jobject keyValueStore,
                          jobject consistencyObject) {
  return jni::runNative(env, [&]() -> jobject {
    if (holder == nullptr) {
      jni::throwNewJavaException("java/lang/NullPointerException",
                                 "Must pass non-null FerlanHolder to newGraphQLService");
    }
    // The pointer comes back as the common hybrid base. A peer of another class makes the cast
    // give null and is refused, instead of being used as the wrong type.
    auto* holderPeer = dynamic_cast<ferlan::FerlanServiceHolder*>(
        jni::detail::nativePointerOf<JFerlanServiceHolder>(holder));
    if (holderPeer == nullptr) jni::detail::incorrectHybridType();
    std::shared_ptr<mobile::omnil::packvault::PersistentKeyValueStore> kv;
    if (keyValueStore != nullptr) {
      kv = packvault_jni::PersistentKeyValueStoreHybrid::nativePeer(keyValueStore)->store();
    }
    std::shared_ptr<graphql::GraphQLConsistency> consistency;
    if (consistencyObject != nullptr) {
      // Takes a share of the consistency itself, so the service does not depend on the Java
      // consistency object staying alive.
      consistency = GraphQLConsistencyHybrid::nativePeer(consistencyObject)->consistency;
    }
    auto* factory = peerOf(self);
    auto executors = std::make_shared<ExecutorFactory>();
    auto ferlanService = holderPeer->getFerlanService();
    auto graphqlFactory = std::make_shared<GraphStoreGraphQLFactory>(
        *factory->nodeFactory, mobile::graphstore::parser::StandardSchemaMapping::instance());
    // Each step below wraps the current service and takes its place, so the order of the steps is
    // the order of the layers.
    std::shared_ptr<graphql::GraphQLService> current = std::make_shared<ServiceHandle>(
        ferlanService, graphqlFactory, executors, factory->nodeFactory);
    if (kv) {
      auto cache = std::make_shared<mobile::graphstore::PKVSTreeCache>(kv, *factory->nodeFactory);
      current = std::make_shared<graphql::DiskCacheGraphQLService>(current, cache);
    }
    // Placed above the disk cache, so an answer from the cache also passes through the consistency
    // and comes out in the version held there.
    if (consistency) current = std::make_shared<graphql::ConsistencyManager>(current, consistency);
    auto top = std::make_shared<graphql::CancelledCallbacksSuppressor>(current);
    return GraphQLServiceHybrid::newJavaObject(std::move(top), nullptr).release();
  });
}

}  // namespace

GraphQLServiceFactoryHybrid::GraphQLServiceFactoryHybrid(const mobile::graphstore::GraphSchema& s)
    : schema(s),
      nodeFactory(std::make_shared<mobile::graphstore::nodefactory::SchemaNodeFactory>(s)) {}

GraphQLServiceFactoryHybrid::~GraphQLServiceFactoryHybrid() = default;

// initHybridData is static in Java and the other two are instance methods. Registration matches
// only name and descriptor, so the second parameter of each function, class or object, must be
// kept right by hand.
void GraphQLServiceFactoryHybrid::registerNatives() {
  jni::cachedJavaClass<JavaPart>()->registerNatives({
      jni::nativeMethod("initHybridData",
                        "(Lcom/velkor/graphservice/GraphSchema;)Lcom/velkor/jni/HybridData;",
                        reinterpret_cast<void*>(&initHybridData)),
      jni::nativeMethod("newGraphQLConsistency",
                        "(Ljava/util/concurrent/ExecutorService;Lcom/velkor/packvault/"
                        "UnmanagedStore;)Lcom/velkor/graphservice/provider/GraphQLConsistencyJNI;",
                        reinterpret_cast<void*>(&newGraphQLConsistency)),
      jni::nativeMethod("newGraphQLService",
                        "(Lcom/velkor/ferlan/iface/FerlanServiceHolder;Lcom/velkor/packvault/"
                        "PersistentKeyValueStore;Lcom/velkor/graphservice/provider/"
                        "GraphQLConsistencyJNI;)Lcom/velkor/graphservice/GraphQLServiceJNI;",
                        reinterpret_cast<void*>(&newGraphQLService)),
  });
}

}  // namespace velkor::graphservice_jni::provider
